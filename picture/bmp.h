// The BMP reader and writer: bytes <-> Surface, and the file layer with the
// exact messages the program shows.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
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

// Writes the surface as a BMP. A failure never destroys a file that was
// there before.
void SaveToFile(const Surface& surface, const std::string& path);
