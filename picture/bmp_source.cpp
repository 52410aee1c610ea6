#include "bmp_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::span<const std::uint8_t> MemorySource::read(std::uint64_t offset, std::size_t n) {
    if (offset >= bytes_.size()) return {};
    const std::size_t at = std::size_t(offset);
    return bytes_.subspan(at, std::min(n, bytes_.size() - at));
}

namespace {
constexpr std::size_t kWindow = 4096;
}  // namespace

std::span<const std::uint8_t> FileSource::read(std::uint64_t offset, std::size_t n) {
    if (offset >= windowStart_ && offset - windowStart_ <= window_.size() &&
        window_.size() - (offset - windowStart_) >= n)
        return std::span<const std::uint8_t>(window_).subspan(std::size_t(offset - windowStart_), n);
    window_.resize(std::max(n, kWindow));
    windowStart_ = offset;
    std::size_t got = 0;
    while (got < window_.size()) {
        const ssize_t r = ::pread(fd_, window_.data() + got, window_.size() - got, off_t(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            window_.clear();
            throw PictureError("Stream read error");
        }
        if (r == 0) break;
        got += std::size_t(r);
    }
    window_.resize(got);
    return std::span<const std::uint8_t>(window_).subspan(0, std::min(n, got));
}

std::uint64_t FileSource::size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw PictureError("Stream read error");
    return std::uint64_t(st.st_size);
}
