// The file module's failures, each with the exact message the program
// shows, as the program's one error type (shown_error.h).
#pragma once

#include <string>

#include "shown_error.h"

namespace files {

[[noreturn]] inline void CannotOpen(const std::string& path) {
    throw ShownError("Unable to open file \"" + path + "\"");
}
[[noreturn]] inline void CannotCreate(const std::string& path) {
    throw ShownError("Unable to create file \"" + path + "\"");
}
[[noreturn]] inline void ReadFailed() { throw ShownError("Stream read error"); }
[[noreturn]] inline void WriteFailed() { throw ShownError("Stream write error"); }

}  // namespace files
