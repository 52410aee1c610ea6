// Where a writer of a file format puts its bytes: a file being saved, or
// memory. The writer hands them over in order, a piece at a time.
#pragma once

#include <cstdint>
#include <span>

namespace files {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Appends all of `bytes` to what was written before; throws the sink's
    // write error.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace files
