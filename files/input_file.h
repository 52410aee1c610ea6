// A file opened for reading by a file format's reader: opened without ever
// waiting, and read without ever blocking for good. A regular file is read
// by position where its bytes lie; anything else (a character device, a
// pipe handed over open) is a stream, read in order, no further than asked,
// and failed after kStallLimit without a byte.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "byte_source.h"
#include "descriptor.h"
#include "waiting.h"

namespace files {

// What a reader takes: an open also reads character devices (such as
// /dev/null); a preview, which must know a file's length before its rows,
// only regular files.
enum class Readable { FilesAndDevices, FilesOnly };

class InputFile final : public ByteSource {
public:
    // Opens `path` without waiting: a FIFO (which would wait for a writer),
    // a socket and a folder are refused with "Unable to open file", and so
    // is whatever `what` does not take; so is a file that cannot be opened.
    explicit InputFile(const std::string& path, Readable what = Readable::FilesAndDevices,
                       std::chrono::milliseconds stall = kStallLimit);
    // Reads a descriptor that is already open (a pipe, say) as a stream,
    // or by position when it is a regular file.
    explicit InputFile(Descriptor fd, std::chrono::milliseconds stall = kStallLimit);

    // Throws "Stream read error" when a read fails or a stream gives no
    // byte for `stall`. A stream that failed once fails every later read,
    // since the bytes it lost cannot come again.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::optional<std::uint64_t> length() override;

    bool stream() const { return stream_; }

private:
    void readStreamUpTo(std::uint64_t end);

    Descriptor fd_;
    bool stream_ = false;
    std::chrono::milliseconds stall_;
    // A stream's bytes from its start, as far as they were asked for: a
    // reader may ask for them again, which the stream cannot give twice.
    std::vector<std::uint8_t> kept_;
    bool ended_ = false, failed_ = false;
};

}  // namespace files
