// A stream read in order, of which only the first bytes are kept.
#include "stream_source.h"

#include <algorithm>
#include <cstring>

#include "file_error.h"

namespace files {

std::size_t StreamSource::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (failed_) ReadFailed();
    try {
        return serve(offset, into);
    } catch (...) {
        failed_ = true;
        throw;
    }
}

std::optional<std::uint64_t> StreamSource::length() {
    return ended_ ? std::optional<std::uint64_t>(position_) : std::nullopt;
}

std::size_t StreamSource::serve(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    // From the kept bytes first. While the stream is inside them, every byte
    // it gives is kept.
    const std::uint64_t end = offset + into.size();
    keepUpTo(std::min<std::uint64_t>(end, kKeptBytes));
    if (offset < kept_.size()) {
        done = std::min<std::size_t>(into.size(), kept_.size() - std::size_t(offset));
        std::memcpy(into.data(), kept_.data() + offset, done);
    }
    if (done == into.size()) return done;
    // The rest lies past the kept bytes: the stream gives it only once.
    const std::uint64_t at = offset + done;
    if (at < position_) ReadFailed();
    skipTo(at, into.subspan(done));
    while (done < into.size() && !ended_) done += read(into.subspan(done));
    return done;
}

std::size_t StreamSource::read(std::span<std::uint8_t> into) {
    const std::size_t n = next_(into);
    position_ += n;
    ended_ = n == 0;
    return n;
}

void StreamSource::keepUpTo(std::uint64_t end) {
    while (!ended_ && position_ < end) {
        const std::size_t have = kept_.size();
        kept_.resize(std::size_t(end));
        kept_.resize(have + read(std::span(kept_).subspan(have)));
    }
}

void StreamSource::skipTo(std::uint64_t position, std::span<std::uint8_t> scratch) {
    while (!ended_ && position_ < position)
        read(scratch.first(std::size_t(std::min<std::uint64_t>(position - position_, scratch.size()))));
}

}  // namespace files
