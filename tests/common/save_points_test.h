// The test build's save points (files/save_points.h): a process whose
// environment names a point in GRAFEDIT_KILL_AT kills itself with SIGKILL
// there, and a test may run code of its own at every point, to make a
// condition real at an exact step of a save (a file that appears at the
// name before it is linked, say). Linked into the test suites only, never
// into the program or the package.
#pragma once

#include <functional>

namespace savepoints {

// Runs `hook` at every point until it is set again (empty: nothing).
void OnPoint(std::function<void(const char* point)> hook);

}  // namespace savepoints
