// Where a reader of a file format takes its bytes from: an open file, a
// device or stream, or bytes already in memory. The reader asks for bytes by
// their position and copies them into memory of its own, so it decides how
// much of a file it holds at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace files {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies the bytes from `offset` on into `into` and returns how many it
    // copied: fewer than into.size() only where the source ends there.
    // Throws the source's read error.
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
    // The source's length as far as it is known now; none for a stream,
    // whose end is known only once a read reaches it.
    virtual std::optional<std::uint64_t> length() = 0;
    // Whether readAt may be called from several threads at once, each for
    // bytes of its own, so that a reader can read parts of a file side by
    // side: a file read by position can, a stream cannot.
    virtual bool readsInParallel() const { return false; }
};

}  // namespace files
