// A file opened for reading by a file format's reader. Its open never waits
// for another program (a FIFO's writer); like a read, it waits for the file
// system. A regular file is read by position where its bytes lie; a read
// of one waits as long as its file system takes to answer (on a mount that
// stopped answering, until it answers), and an open, which reads on the
// window's thread, makes the window wait with it. Anything else (a
// character device, a pipe handed over open) is a stream (stream_source.h):
// read in order, no further than asked, without blocking, and failed after
// kStallLimit without a byte; only its first StreamSource::kKeptBytes are
// kept.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "byte_source.h"
#include "descriptor.h"
#include "stream_source.h"
#include "waiting.h"

namespace files {

// What a reader takes: an open also reads character devices (such as
// /dev/null); a preview, which must know a file's length before its rows,
// only regular files.
enum class Readable { FilesAndDevices, FilesOnly };

class InputFile final : public ByteSource {
public:
    // Opens `path` without waiting for another program: a FIFO (which would
    // wait for a writer), a socket and a folder are refused with "Unable to
    // open file", and so is whatever `what` does not take; so is a file that
    // cannot be opened.
    explicit InputFile(const std::string& path, Readable what = Readable::FilesAndDevices,
                       std::chrono::milliseconds stall = kStallLimit);
    // Reads a descriptor that is already open (a pipe, say) as a stream,
    // or by position when it is a regular file.
    explicit InputFile(Descriptor fd, std::chrono::milliseconds stall = kStallLimit);

    // Throws "Stream read error" when a read fails, a stream gives no byte
    // for `stall` or is asked for bytes it no longer has. A stream that
    // failed once fails every later read, since the bytes it lost cannot
    // come again.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::optional<std::uint64_t> length() override;
    // A regular file's reads are preads, which threads may make side by
    // side; each waits as long as the one read of a single pass would.
    bool readsInParallel() const override { return !stream_; }

private:
    Descriptor fd_;
    std::chrono::milliseconds stall_;
    std::optional<StreamSource> stream_;  // unless a regular file
    std::atomic<bool> failed_{false};  // of a regular file, read by several threads
};

}  // namespace files
