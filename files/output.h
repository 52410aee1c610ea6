// Where a save's content writes its bytes: the open file, taken in order.
// It counts them, passes a named point at each eighth of the announced size,
// and never waits for good on a file that is not a regular one: a FIFO or
// device is written without blocking, and fails with "Stream write error"
// once it has taken no byte for kStallLimit.
#pragma once

#include <chrono>
#include <cstdint>

#include "byte_sink.h"
#include "waiting.h"

namespace files {

class OutputSink final : public ByteSink {
public:
    // `fd` is non-blocking when it is no regular file.
    OutputSink(int fd, std::uint64_t size, std::chrono::milliseconds stall = kStallLimit)
        : fd_(fd), size_(size), stall_(stall) {}

    void write(std::span<const std::uint8_t> bytes) override;
    // Fails unless exactly the announced size was written.
    void finish();

private:
    std::uint64_t eighth(int k) const { return size_ / 8 * std::uint64_t(k) + size_ % 8 * std::uint64_t(k) / 8; }
    void writeAll(const std::uint8_t* p, std::size_t n);
    void passEighths();

    int fd_;
    std::uint64_t size_, written_ = 0;
    int eighthsPassed_ = 0;
    std::chrono::milliseconds stall_;
};

}  // namespace files
