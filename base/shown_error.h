// The one error type of every failure that the user is told of: the file
// module's, the BMP reader's and writer's, and the fill's. Its what() is
// the exact message that the error display shows (which adds the full stop).
#pragma once

#include <stdexcept>

class ShownError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
