// Opening for reading and reading by position or in order, so that no open
// or read of a special file can hold the window.
#include "input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_error.h"

namespace files {

namespace {

bool isStream(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) ReadFailed();
    return !S_ISREG(st.st_mode);
}

}  // namespace

InputFile::InputFile(const std::string& path, Readable what, std::chrono::milliseconds stall)
    : stall_(stall) {
    // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for
    // a writer; O_NOCTTY: a terminal never becomes ours.
    fd_ = Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0 ||
        !(S_ISREG(st.st_mode) || (what == Readable::FilesAndDevices && S_ISCHR(st.st_mode))))
        CannotOpen(path);
    stream_ = !S_ISREG(st.st_mode);
    // A device stays non-blocking: every wait for it goes through poll. A
    // regular file is read as usual.
    const int flags = stream_ ? 0 : ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || (!stream_ && ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0))
        CannotOpen(path);
}

InputFile::InputFile(Descriptor fd, std::chrono::milliseconds stall)
    : fd_(std::move(fd)), stall_(stall) {
    stream_ = isStream(fd_.get());
    if (stream_) {
        const int flags = ::fcntl(fd_.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK) != 0) ReadFailed();
    }
}

std::size_t InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (failed_) ReadFailed();
    if (stream_) {
        readStreamUpTo(offset + into.size());
        if (offset >= kept_.size()) return 0;
        const std::size_t n = std::min<std::uint64_t>(into.size(), kept_.size() - offset);
        std::memcpy(into.data(), kept_.data() + offset, n);
        return n;
    }
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = ::pread(fd_.get(), into.data() + got, into.size() - got, off_t(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            ReadFailed();
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    return got;
}

// Reads the stream on until `end` bytes are kept or it ends; never past
// `end`, so a device that never ends (/dev/zero) costs no more than what
// the reader asked for.
void InputFile::readStreamUpTo(std::uint64_t end) {
    while (!ended_ && kept_.size() < end) {
        const std::size_t have = kept_.size();
        const std::size_t want = std::size_t(std::min<std::uint64_t>(end - have, std::uint64_t(1) << 20));
        kept_.resize(have + want);
        const ssize_t n = ::read(fd_.get(), kept_.data() + have, want);
        kept_.resize(have + std::size_t(std::max<ssize_t>(n, 0)));
        if (n > 0) continue;
        if (n == 0) {
            ended_ = true;
            break;
        }
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(fd_.get(), POLLIN, stall_))
            continue;
        failed_ = true;
        ReadFailed();
    }
}

std::optional<std::uint64_t> InputFile::length() {
    if (stream_) return ended_ ? std::optional<std::uint64_t>(kept_.size()) : std::nullopt;
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) ReadFailed();
    return std::uint64_t(st.st_size);
}

}  // namespace files
