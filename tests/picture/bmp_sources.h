// Sources of a file's bytes for the reader's tests: a stream, whose length
// shows only at its end, and which may insist on being read in order.
#pragma once

#include <optional>
#include <span>

#include "bmp_source.h"

namespace bmptest {

class StreamSource final : public files::ByteSource {
public:
    // In order: a read that starts before the end of the last one fails
    // with "read backwards" (a pipe cannot give its bytes again).
    enum class Order { Any, Forward };
    explicit StreamSource(std::span<const std::uint8_t> bytes, Order order = Order::Any)
        : bytes_(bytes), order_(order) {}
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        if (order_ == Order::Forward && offset < next_) throw ShownError("read backwards");
        const std::size_t n = bytes_.readAt(offset, into);
        next_ = offset + n;
        return n;
    }
    std::optional<std::uint64_t> length() override { return std::nullopt; }

private:
    MemorySource bytes_;
    Order order_;
    std::uint64_t next_ = 0;
};

}  // namespace bmptest
