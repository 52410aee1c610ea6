// A stream as a byte source: bytes that come once, in order (a pipe, a
// character device), read no further than asked. It keeps the stream's
// first kKeptBytes, which a reader may ask for again, and no other byte:
// a position beyond those is served once, as the stream passes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "byte_source.h"

namespace files {

class StreamSource final : public ByteSource {
public:
    // The bytes kept from the stream's start: the headers of a file format
    // (a reader that goes back goes back into them).
    static constexpr std::size_t kKeptBytes = 4096;

    // Reads the stream's next bytes into its argument (never empty): how
    // many it read, fewer when fewer have come, 0 only at the stream's end;
    // throws the stream's read error.
    using Next = std::function<std::size_t(std::span<std::uint8_t>)>;
    explicit StreamSource(Next next) : next_(std::move(next)) {}

    // Positions from kKeptBytes on that the stream has passed are gone: a
    // read that asks for one throws "Stream read error". So does every read
    // after a failed one, since the bytes it lost cannot come again. Bytes
    // between the stream's position and `offset` are read into `into` and
    // dropped: the source holds no memory but the kept bytes.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    // Known once a read has reached the stream's end.
    std::optional<std::uint64_t> length() override;

private:
    std::size_t read(std::span<std::uint8_t> into);
    void keepUpTo(std::uint64_t end);
    // Reads the stream on to `position`, through `scratch` (not empty).
    void skipTo(std::uint64_t position, std::span<std::uint8_t> scratch);
    std::size_t serve(std::uint64_t offset, std::span<std::uint8_t> into);

    Next next_;
    std::vector<std::uint8_t> kept_;  // the stream's first bytes, up to kKeptBytes
    std::uint64_t position_ = 0;      // bytes taken from the stream
    bool ended_ = false, failed_ = false;
};

}  // namespace files
