// Loading and saving BMP pictures by full path, over the file module: it
// opens, reads, decides how to save and writes; here are only what a BMP
// needs of it and the messages the error display shows.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "bmp.h"
#include "bmp_source.h"
#include "file_error.h"
#include "input_file.h"
#include "save.h"

namespace {

[[noreturn]] void noMemoryToRead(const std::string& path) {
    throw PictureError("Not enough memory to read the file \"" + path + "\"");
}
[[noreturn]] void noMemoryToSave(const std::string& path) {
    throw PictureError("Not enough memory to save the file \"" + path + "\"");
}

// Runs `act`, giving the file module's errors as the picture's, with the
// same message.
template <class Act>
void asPictureError(Act act) {
    try {
        act();
    } catch (const files::FileError& e) {
        throw PictureError(e.what());
    }
}

// ---------------------------------------------------------------- reading

// The whole file's bytes. The buffer is not zeroed first: the read fills it.
struct FileBytes {
    MemoryBlock block;
    std::size_t size = 0;
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(block.data()); }
};

// A buffer for the file's bytes. Should memory run short while `spare` (the
// previous picture's memory, kept for the next one) is still held, the spare
// goes first.
MemoryBlock readBuffer(std::size_t bytes, MemoryBlock& spare, const std::string& path) {
    try {
        return MemoryBlock(bytes);
    } catch (const std::bad_alloc&) {
        if (spare.size() == 0) noMemoryToRead(path);
    }
    spare = MemoryBlock();
    try {
        return MemoryBlock(bytes);
    } catch (const std::bad_alloc&) {
        noMemoryToRead(path);
    }
}

// Reads until the end of the file (a regular file's length is only a hint,
// it may change while we read), or until `limit` bytes.
FileBytes readAll(files::InputFile& file, std::uint64_t lengthHint, std::uint64_t limit,
                  MemoryBlock& spare, const std::string& path) {
    FileBytes out;
    const std::uint64_t first = lengthHint > 0 ? lengthHint + 1 : 65536;
    out.block = readBuffer(std::size_t(std::min(first, limit)), spare, path);
    for (;;) {
        if (out.size == limit) return out;
        if (out.size == out.block.size()) {
            if (out.size > std::size_t(-1) / 2) noMemoryToRead(path);
            MemoryBlock bigger =
                readBuffer(std::size_t(std::min<std::uint64_t>(out.size * 2, limit)), spare, path);
            std::memcpy(bigger.data(), out.block.data(), out.size);
            out.block = std::move(bigger);
        }
        const std::span<std::uint8_t> into(static_cast<std::uint8_t*>(out.block.data()) + out.size,
                                           out.block.size() - out.size);
        const std::size_t got = file.readAt(out.size, into);
        out.size += got;
        if (got < into.size()) return out;
    }
}

// Run-length data of a stream, whose end is known only once it comes, is
// read no further than the most that a picture of the header's size can
// take: two bytes a pixel (runs of one), an end-of-line code a row and the
// end code, after at most 1 MiB of headers and colour table.
std::uint64_t runLengthReach(const BmpHeader& header) {
    const auto w = std::uint64_t(header.width()), h = std::uint64_t(header.height());
    return (std::uint64_t(1) << 20) + 2 * (w * h + h + 1);
}

// The bytes of the file that its decoding reads. Its headers are read and
// checked first, so a file that they refuse costs no more than its headers
// (a device that never ends, such as /dev/zero, included); uncompressed rows
// are read no further than they reach, since whatever follows them is
// ignored. Run-length data is read to the file's end, a stream's no further
// than runLengthReach.
FileBytes readPicture(files::InputFile& file, MemoryBlock& spare, const std::string& path) {
    FileSource window(file);
    if (window.read(0, 1).empty()) return {};
    const BmpHeader header(window);
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    if (const auto extent = header.extent())
        limit = *extent;
    else if (file.stream())
        limit = runLengthReach(header);
    return readAll(file, file.length().value_or(0), limit, spare, path);
}

void load(Surface& surface, const std::string& path) {
    files::InputFile file(path, files::Readable::FilesAndDevices);
    // The surface is emptied now; its memory waits for the next picture and
    // is freed if the file is refused.
    MemoryBlock previous = surface.takeMemory();
    const FileBytes bytes = readPicture(file, previous, path);
    if (bytes.size == 0) return;
    surface = DecodeBmp({bytes.data(), bytes.size}, std::move(previous));
}

// ---------------------------------------------------------------- writing

// The picture as the save's content: encoded when the save first asks its
// size, once the file is known to be creatable, and written in one piece.
class BmpContent final : public files::SaveContent {
public:
    explicit BmpContent(const Surface& surface) : surface_(surface) {}
    std::uint64_t size() override {
        bytes_ = EncodeBmp(surface_);
        return bytes_.size();
    }
    void writeTo(files::ByteSink& sink) override { sink.write(bytes_); }

private:
    const Surface& surface_;
    BmpBytes bytes_;
};

}  // namespace

void LoadFromFile(Surface& surface, const std::string& path) {
    try {
        asPictureError([&] { load(surface, path); });
    } catch (const std::bad_alloc&) {
        noMemoryToRead(path);
    }
}

// How the file is written, and what a failure or a kill can leave of the
// file that was there, is the file module's decision (files/save.h).
void SaveToFile(const Surface& surface, const std::string& path) {
    try {
        BmpContent content(surface);
        asPictureError([&] { files::Save(path, content); });
    } catch (const std::bad_alloc&) {
        noMemoryToSave(path);
    }
}
