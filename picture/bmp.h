// The BMP reader and writer: bytes <-> Surface, and the file layer with the
// exact messages the program shows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "memory_block.h"
#include "surface.h"

// The bytes of an encoded file.
using BmpBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// Every failure of reading or writing a picture: what() is the message that
// the error display shows (it adds the full stop itself).
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole surface as a BMP file: 24 bits per pixel, bottom-up, no colour
// table; 32 bits for a surface with alpha.
BmpBytes EncodeBmp(const Surface& surface);

// Decodes a whole BMP file held in memory; throws PictureError. The pixels
// go into `reuse` when it is large enough (Surface::uninitialized); it is
// freed when the file is refused.
Surface DecodeBmp(std::span<const std::uint8_t> file, MemoryBlock reuse = {});

// Reads the file into `surface`. A file that cannot be opened leaves the
// surface as it was; otherwise it is emptied first, so a read or decoding
// failure leaves it 0 x 0, and so does a file of 0 bytes (no error).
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
