// The BMP reader and writer: bytes <-> Surface, and the open and save of a
// picture file by full path (over the file module, files/) with the exact
// messages the program shows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "byte_sink.h"
#include "byte_source.h"
#include "memory_block.h"
#include "shown_error.h"
#include "surface.h"

// The bytes of an encoded file.
using BmpBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// Every failure of reading or writing a picture is a ShownError, whose
// what() is the message that the error display shows: the codec's own and
// the file module's alike.

// The whole surface as a BMP file: 24 bits per pixel, bottom-up, no colour
// table; 32 bits for a surface with alpha. The rows are encoded into a small
// buffer of the encoder's own (at most 2 MiB, whatever the picture),
// which it hands to a sink each time it is full, in the file's order.
class BmpEncoder {
public:
    // The buffer for a file: a write costs little beside the bytes it
    // moves. Less when the file is shorter; a buffer this large is a mapping
    // of its own (memory_block.h), given back when the encoder goes.
    static constexpr std::size_t kBufferBytes = MemoryBlock::kMappedBytes - 16;

    // Checks the size and takes the buffer, so that a save can learn both
    // before it changes a file: throws ShownError when the picture is too
    // large for the format ("Bitmap too large to save: W x H") or memory for
    // the buffer is short ("Not enough memory to save a bitmap of W x H
    // pixels"). The surface must outlive the encoder, unchanged. The
    // buffer takes `bufferBytes`, or the file's length when that is less.
    explicit BmpEncoder(const Surface& surface, std::size_t bufferBytes = kBufferBytes);
    // The length of the file.
    std::uint64_t size() const { return size_; }
    // Writes the whole file to `sink`, from its first byte, each time it is
    // called; the sink's errors pass through.
    void write(files::ByteSink& sink) const;

private:
    const Surface& surface_;
    std::uint64_t size_ = 0;
    mutable MemoryBlock buffer_;  // what write() fills
};

// The length of the file EncodeBmp writes, without taking the encoder's
// buffer (the in-memory EncodeBmp sizes its bytes by it); throws the
// encoder's ShownError for a picture too large to save.
std::uint64_t EncodedBmpSize(const Surface& surface);
// The same file in memory, encoded through a buffer small enough to stay in
// the caches.
BmpBytes EncodeBmp(const Surface& surface);

// Decodes a whole BMP file; throws ShownError. The file is read in order
// (back only to rows that start inside its headers, bmp_source.h) through a
// buffer of the reader's own of at most 2 MiB, so a larger file is never
// held whole (a smaller one may fit in it); the uncompressed rows of a
// picture of 4 MiB or more from a source that threads may read side by side
// go instead, given more than one core, in bands of about 2 MiB of the
// picture to up to 8 threads (no more than the cores or the bands), each
// with a buffer of up to 128 KiB cut from one block of the single pass's
// size (RowBands, bmp_source.h), all joined before it returns; a source
// that knows its length has it checked against the rows before the picture
// is allocated. The pixels go into `reuse` when it is large enough
// (Surface::uninitialized); it is freed when the file is refused.
Surface DecodeBmp(files::ByteSource& file, MemoryBlock reuse = {});
// The same for a file held in memory, read where it lies.
Surface DecodeBmp(std::span<const std::uint8_t> file, MemoryBlock reuse = {});

// The open of a picture file by full path into `surface`: the program's
// Open. Its two failures each throw a ShownError with the message to show:
//  - the file cannot be opened (no such file, no access, a folder, a FIFO,
//    a socket): "Unable to open file \"<path>\"", and `surface` stays as it
//    was;
//  - the file is refused (the read's and the decoding's refusals, and "Not
//    enough memory to read the file \"<path>\""): `surface` is left empty,
//    0 x 0, its memory freed.
// Otherwise `surface` is the file's picture, decoded into the memory its
// pixels were in when that is large enough (Surface::uninitialized); a file
// of 0 bytes gives 0 x 0, and no error.
void LoadFromFile(Surface& surface, const std::string& path);

// A BMP file's picture as an open would read it, sampled down for a preview
// without reading more of the file than the sample shows.
class BmpPreview {
public:
    // Opens the file as LoadFromFile does and reads its headers; throws the
    // message that an open gives for a file that cannot be opened, is no
    // regular file, or whose headers or length it refuses. A file of 0 bytes
    // is a picture of 0 x 0.
    explicit BmpPreview(const std::string& path);
    BmpPreview(BmpPreview&&) noexcept;
    ~BmpPreview();

    // The size of the picture that an open gives.
    int width() const;
    int height() const;

    // The picture sampled to sampleWidth x sampleHeight, each clamped to 1
    // and the picture's own: sample pixel (sx, sy) is picture pixel
    // (sx * W / sampleWidth, sy * H / sampleHeight), rounded down, as the
    // drawing area samples (NearestSampling). Throws the refusals that an
    // open gives for the rows. A sample of a 32-bit picture keeps its alpha
    // when one of its own pixels' alpha is not 0. Empty for a 0 x 0 picture,
    // and when `stop` is requested before the sample is complete.
    Surface sample(int sampleWidth, int sampleHeight, std::stop_token stop = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes the surface as a BMP. How the bytes reach the file is the file
// module's decision (files/save.h): a failure leaves the file that was there
// whole, except when an I/O error stops a write in place part-way.
void SaveToFile(const Surface& surface, const std::string& path);
