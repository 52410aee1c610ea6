// The one error type of the file module. Its what() is the exact message
// the program shows; a file format's code passes it on under its own type.
#pragma once

#include <stdexcept>
#include <string>

namespace files {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void CannotOpen(const std::string& path) {
    throw FileError("Unable to open file \"" + path + "\"");
}
[[noreturn]] inline void CannotCreate(const std::string& path) {
    throw FileError("Unable to create file \"" + path + "\"");
}
[[noreturn]] inline void ReadFailed() { throw FileError("Stream read error"); }
[[noreturn]] inline void WriteFailed() { throw FileError("Stream write error"); }

}  // namespace files
