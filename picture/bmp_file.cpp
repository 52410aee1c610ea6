// Loading and saving BMP pictures by full path, over the file module: it
// opens, reads, decides how to save and writes; here are only what a BMP
// needs of it and the messages the error display shows.
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "bmp.h"
#include "bmp_source.h"
#include "input_file.h"
#include "save.h"

namespace {

[[noreturn]] void noMemoryToRead(const std::string& path) {
    throw ShownError("Not enough memory to read the file \"" + path + "\"");
}
[[noreturn]] void noMemoryToSave(const std::string& path) {
    throw ShownError("Not enough memory to save the file \"" + path + "\"");
}

// An open in its two steps, each with its own way of failing: making an
// OpenedBmp opens the file, and throws "Unable to open file" when it
// cannot; read() then reads the whole file, and throws the read's and the
// decoding's refusals.
class OpenedBmp {
public:
    explicit OpenedBmp(const std::string& path);

    // The file's picture (0 x 0 for a file of 0 bytes, no error), decoded
    // into `reuse` when it is large enough, which is freed when the file
    // is refused.
    Surface read(MemoryBlock reuse);

private:
    std::string path_;
    std::unique_ptr<files::InputFile> file_;
};

// The picture as the save's content. The encoder is made when the save
// first asks the size, once the file is known to be creatable: it checks the
// size and takes its buffer before any byte of the file changes, then
// encodes the rows a buffer at a time as the save writes them.
class BmpContent final : public files::SaveContent {
public:
    explicit BmpContent(const Surface& surface) : surface_(surface) {}
    std::uint64_t size() override {
        encoder_.emplace(surface_);
        return encoder_->size();
    }
    void writeTo(files::ByteSink& sink) override { encoder_->write(sink); }

private:
    const Surface& surface_;
    std::optional<BmpEncoder> encoder_;
};

}  // namespace

OpenedBmp::OpenedBmp(const std::string& path) {
    try {
        path_ = path;
        file_ = std::make_unique<files::InputFile>(path, files::Readable::FilesAndDevices);
    } catch (const std::bad_alloc&) {
        noMemoryToRead(path);
    }
}

// Read in order through the reader's own buffer, of which a device keeps
// its first 4 KiB besides (the uncompressed rows of a large picture in a
// regular file in bands by several threads, bmp_source.h): a file that the
// headers refuse costs no more than its headers (a device that never ends,
// such as /dev/zero, included), uncompressed rows are read no further than
// they reach, and run-length data of a device no further than any coding of
// its picture takes.
Surface OpenedBmp::read(MemoryBlock reuse) {
    try {
        BmpInput input(*file_);
        if (input.view(0, 1).empty()) return Surface();
        return DecodeBmp(input, std::move(reuse));
    } catch (const std::bad_alloc&) {
        noMemoryToRead(path_);
    }
}

void LoadFromFile(Surface& surface, const std::string& path) {
    // Cannot be opened: throws here, the surface as it was.
    OpenedBmp file(path);
    // Refused: throws here, the surface emptied. Its memory waits for the
    // next picture and is freed with the refusal.
    surface = file.read(surface.takeMemory());
}

// How the file is written, and what a failure or a kill can leave of the
// file that was there, is the file module's decision (files/save.h).
void SaveToFile(const Surface& surface, const std::string& path) {
    try {
        BmpContent content(surface);
        files::Save(path, content);
    } catch (const std::bad_alloc&) {
        noMemoryToSave(path);
    }
}
