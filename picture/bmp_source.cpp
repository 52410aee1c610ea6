// The reader's window on a file: a buffer refilled from a byte source, or a
// view of bytes in memory; and bytes in memory as a source.
#include "bmp_source.h"

#include <algorithm>
#include <cstring>

std::size_t MemorySource::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    // An offset at or past the end reads nothing; returning here also keeps the subtraction below
    // from wrapping.
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min(into.size(), bytes_.size() - std::size_t(offset));
    std::memcpy(into.data(), bytes_.data() + offset, n);
    return n;
}

// The members are initialised in their declared order: most_ bounds buffer_, whose size then gives
// capacity_.
BmpInput::BmpInput(files::ByteSource& source, std::size_t bufferBytes)
    : source_(&source), most_(std::max(bufferBytes, kMinBufferBytes)),
      buffer_(std::min(most_, kHeaderBufferBytes)), capacity_(buffer_.size()) {}

BmpInput::BmpInput(files::ByteSource& source, std::span<std::uint8_t> buffer)
    : source_(&source), most_(buffer.size()), lent_(buffer.data()), capacity_(buffer.size()) {}

// The largest possible capacity makes view's clamp of `n` leave it unchanged.
BmpInput::BmpInput(std::span<const std::uint8_t> bytes)
    : memory_(bytes), capacity_(std::size_t(-1)) {}

void BmpInput::reserve(std::uint64_t bytes) {
    if (!source_) return;
    const std::size_t want = std::size_t(std::min<std::uint64_t>(bytes, most_));
    // A lent buffer always returns here, since its most_ equals its capacity_, so the copy below
    // only ever sees an owned buffer.
    if (want <= capacity_) return;
    MemoryBlock larger(want);
    std::memcpy(larger.data(), buffer_.data(), held_);
    buffer_ = std::move(larger);
    capacity_ = want;
}

std::span<const std::uint8_t> BmpInput::view(std::uint64_t offset, std::size_t n,
                                             std::size_t fill) {
    n = std::min(n, capacity_);
    if (!source_) {
        if (offset >= memory_.size()) return {};
        return memory_.subspan(std::size_t(offset), std::min(n, memory_.size() - std::size_t(offset)));
    }
    // An offset just past the held bytes counts as inside: nothing is kept, but ended_ still
    // holds, so a finished source isn't read again.
    if (offset >= start_ && offset - start_ <= held_) {
        const std::size_t at = std::size_t(offset - start_), have = held_ - at;
        if (have >= n || ended_) return {data() + at, std::min(have, n)};
        // Keep what is held from `offset` on, and read on after it.
        std::memmove(data(), data() + at, have);
        held_ = have;
    } else {
        held_ = 0;
        ended_ = false;
    }
    start_ = offset;
    // With a capacity of 4096, 100 bytes kept and n = 200, the default fill asks for 3996 bytes, a
    // fill of 0 for 100.
    const std::size_t asked = std::min(capacity_, std::max(n, fill)) - held_;
    const std::size_t got = source_->readAt(start_ + held_, {data() + held_, asked});
    held_ += got;
    // A short read is taken as the source's end, so readAt must return fewer bytes only there.
    ended_ = got < asked;
    reached_ = std::max(reached_, start_ + held_);
    return {data(), std::min(held_, n)};
}

std::size_t BmpInput::copy(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    // Ten bytes through a 4-byte buffer arrive as 4, 4 and 2.
    while (done < into.size()) {
        const auto bytes = view(offset + done, into.size() - done);
        if (bytes.empty()) break;
        std::memcpy(into.data() + done, bytes.data(), bytes.size());
        done += bytes.size();
    }
    return done;
}

std::optional<std::uint64_t> BmpInput::length() {
    if (!source_) return memory_.size();
    return source_->length();
}
