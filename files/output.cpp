// The one writer of a save's bytes, so that every way of saving counts them
// and passes its eighths the same way.
#include "output.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "file_error.h"
#include "save_points.h"

namespace files {

namespace {
constexpr const char* kEighths[] = {"1/8", "2/8", "3/8", "4/8", "5/8", "6/8", "7/8", "8/8"};
}  // namespace

void OutputSink::write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // Up to the next eighth, so that its point is passed right there.
        std::size_t piece = left;
        if (eighthsPassed_ < 8 && written_ < eighth(eighthsPassed_ + 1))
            piece = std::size_t(std::min<std::uint64_t>(left, eighth(eighthsPassed_ + 1) - written_));
        writeAll(p, piece);
        p += piece;
        left -= piece;
        written_ += piece;
        passEighths();
    }
}

void OutputSink::finish() {
    if (written_ != size_) WriteFailed();
    passEighths();
}

void OutputSink::passEighths() {
    while (eighthsPassed_ < 8 && written_ >= eighth(eighthsPassed_ + 1))
        PassPoint(kEighths[eighthsPassed_++]);
}

void OutputSink::writeAll(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd_, p, n);
        if (done > 0) {
            p += done;
            n -= std::size_t(done);
            continue;
        }
        if (done < 0 && errno == EINTR) continue;
        // A FIFO's reader that takes nothing more: wait, but not for good. A
        // reader that went away gives EPIPE (the program ignores SIGPIPE).
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitReady(fd_, POLLOUT, stall_))
            continue;
        WriteFailed();
    }
}

}  // namespace files
