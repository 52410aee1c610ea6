#include "bmp_source.h"

#include <algorithm>

#include "file_error.h"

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
    try {
        got = file_.readAt(offset, window_);
    } catch (const files::FileError& e) {
        window_.clear();
        throw PictureError(e.what());
    }
    window_.resize(got);
    return std::span<const std::uint8_t>(window_).subspan(0, std::min(n, got));
}

std::uint64_t FileSource::size() {
    try {
        return file_.length().value_or(windowStart_ + window_.size());
    } catch (const files::FileError& e) {
        throw PictureError(e.what());
    }
}
