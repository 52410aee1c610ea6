// Weak, so that a test build's own definition takes its place; the program
// has only this one.
#include "save_points.h"

namespace files {

[[gnu::weak]] void PassPoint(const char*) {}

}  // namespace files
