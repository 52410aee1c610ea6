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

// The next bytes of a stream that is non-blocking, waiting at most `stall`
// for each.
StreamSource streamOf(int fd, std::chrono::milliseconds stall) {
    return StreamSource([fd, stall](std::span<std::uint8_t> into) -> std::size_t {
        for (;;) {
            const ssize_t n = ::read(fd, into.data(), into.size());
            if (n >= 0) return std::size_t(n);
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(fd, POLLIN, stall)) continue;
            ReadFailed();
        }
    });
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
    // A device stays non-blocking: every wait for it goes through poll. A
    // regular file is read as usual.
    if (!S_ISREG(st.st_mode)) {
        stream_.emplace(streamOf(fd_.get(), stall_));
        return;
    }
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) CannotOpen(path);
}

InputFile::InputFile(Descriptor fd, std::chrono::milliseconds stall)
    : fd_(std::move(fd)), stall_(stall) {
    if (isStream(fd_.get())) {
        const int flags = ::fcntl(fd_.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK) != 0) ReadFailed();
        stream_.emplace(streamOf(fd_.get(), stall_));
    }
}

std::size_t InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (stream_) return stream_->readAt(offset, into);
    if (failed_) ReadFailed();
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

std::optional<std::uint64_t> InputFile::length() {
    if (stream_) return stream_->length();
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) ReadFailed();
    return std::uint64_t(st.st_size);
}

}  // namespace files
