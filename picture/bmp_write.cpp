// The BMP writer: the whole surface encoded into one buffer.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>

#include "bmp.h"
#include "bmp_rows.h"

static_assert(std::endian::native == std::endian::little,
              "pixel words are stored as their little-endian bytes");

namespace {

constexpr std::size_t kHeaderBytes = 54;

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFFu);
    put16(p + 2, v >> 16);
}

void writeHeader(std::uint8_t* o, int width, int height, int bitCount, std::uint32_t imageSize) {
    o[0] = 'B';
    o[1] = 'M';
    put32(o + 2, static_cast<std::uint32_t>(kHeaderBytes) + imageSize);
    put32(o + 6, 0);
    put32(o + 10, static_cast<std::uint32_t>(kHeaderBytes));
    put32(o + 14, 40);
    put32(o + 18, static_cast<std::uint32_t>(width));
    put32(o + 22, static_cast<std::uint32_t>(height));
    put16(o + 26, 1);
    put16(o + 28, static_cast<std::uint32_t>(bitCount));
    put32(o + 30, 0);
    put32(o + 34, imageSize);
    // 100 pixels per metre, not a screen resolution.
    put32(o + 38, 100);
    put32(o + 42, 100);
    put32(o + 46, 0);
    put32(o + 50, 0);
}

}  // namespace

BmpBytes EncodeBmp(const Surface& surface) {
    const int w = surface.width();
    const int h = surface.height();
    // A surface with alpha keeps it in 32-bit pixels (B, G, R, A: the words'
    // own little-endian bytes). A two-level surface is written as 24-bit, a
    // valid file that needs no colour table.
    const bool alpha = surface.form() == Surface::Form::Alpha;
    const std::size_t rowBytes =
        alpha ? std::size_t(w) * 4 : (std::size_t(w) * 3 + 3) & ~std::size_t(3);
    const std::size_t imageSize = rowBytes * std::size_t(h);
    if (imageSize > 0xFFFFFFFFu - kHeaderBytes)
        throw PictureError("Bitmap too large to save: " + std::to_string(w) + " x " +
                           std::to_string(h));

    BmpBytes out;
    try {
        out.resize(kHeaderBytes + imageSize);  // left unset: every byte is written below
    } catch (const std::bad_alloc&) {
        throw PictureError("Not enough memory to save a bitmap of " + std::to_string(w) + " x " +
                           std::to_string(h) + " pixels");
    }
    writeHeader(out.data(), w, h, alpha ? 32 : 24, static_cast<std::uint32_t>(imageSize));
    // A 24-bit row is packed in a small buffer that stays in the cache, then
    // copied out with its fill bytes.
    std::vector<std::uint8_t> row(alpha ? 0 : rowBytes + 16);
    // The surface is read in its own order, top row first, so that the
    // reads run straight through memory; the file's rows go bottom-up.
    for (int y = 0; y < h; ++y) {
        std::uint8_t* dst = out.data() + kHeaderBytes + std::size_t(h - 1 - y) * rowBytes;
        if (alpha) {
            std::memcpy(dst, surface.row(y), rowBytes);
        } else {
            bmp_rows::pack24(surface.row(y), w, row.data());
            std::fill(row.begin() + std::ptrdiff_t(w) * 3, row.begin() + std::ptrdiff_t(rowBytes), 0);
            std::memcpy(dst, row.data(), rowBytes);
        }
    }
    return out;
}
