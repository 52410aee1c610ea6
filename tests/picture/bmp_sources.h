// Sources of a file's bytes for the reader's tests: a stream, whose length
// shows only at its end.
#pragma once

#include <optional>
#include <span>

#include "bmp_source.h"

namespace bmptest {

class StreamSource final : public files::ByteSource {
public:
    explicit StreamSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return bytes_.readAt(offset, into);
    }
    std::optional<std::uint64_t> length() override { return std::nullopt; }

private:
    MemorySource bytes_;
};

}  // namespace bmptest
