// The project's own BMP inputs beside the peer harness's (peers/workloads.h,
// which stays as copied): the 1-bit, 4-bit, RLE4, 16-bit and 32-bit
// bit-field forms, built from the harness's picture P, palette and header
// helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workloads.h"

namespace wl {

// Index of the 4-bit picture: (x + y) mod 16, entries 0 to 15 of the palette.
inline uint8_t palette4_index(int x, int y) { return static_cast<uint8_t>((x + y) & 15); }
// Index of the 1-bit picture: a pattern of stripes that changes every 3 pixels
// across and shifts by one each row; entry 0 black, entry 1 white.
inline uint8_t bit_index(int x, int y) { return static_cast<uint8_t>(((x + y) / 3) & 1); }
// Index of the RLE4 picture: the RLE8 picture's, mod 16.
inline uint8_t rle4_index(int x, int y) { return static_cast<uint8_t>(rle_index(x, y) & 15); }
// The 16-bit pictures hold P with each channel cut to its top 5 (or, green
// of 5-6-5, 6) bits.
inline uint16_t pixel555(int x, int y) {
    const Rgb c = picture_rgb(x, y);
    return static_cast<uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
}
inline uint16_t pixel565(int x, int y) {
    const Rgb c = picture_rgb(x, y);
    return static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
}

namespace detail {
// The first `n` entries of the palette (the harness's palette(b) writes all 256).
inline void palette(std::vector<uint8_t>& b, int n) {
    for (int i = 0; i < n; ++i) {
        const Rgb c = palette_rgb(i);
        b.insert(b.end(), {c.b, c.g, c.r, 0});
    }
}
} // namespace detail

// 4-bit palette, uncompressed, 40-byte header, 16 colours (entries 0 to 15
// of the 256-entry palette), pixel data at offset 118, two pixels a byte
// (high half first), rows padded to 4 bytes, bottom-up.
inline std::vector<uint8_t> bmp4_palette_file(int w, int h) {
    std::vector<uint8_t> b;
    detail::headers(b, 40, w, h, 4, 0, 16);
    detail::palette(b, 16);
    const int row = ((w + 1) / 2 + 3) & ~3;
    for (int y = h - 1; y >= 0; --y) {
        const size_t start = b.size();
        b.resize(start + size_t(row), 0);
        for (int x = 0; x < w; ++x)
            b[start + size_t(x / 2)] |= uint8_t(palette4_index(x, y) << (x % 2 ? 0 : 4));
    }
    detail::finish(b, 118);
    return b;
}

// 1-bit, uncompressed, 40-byte header, 2 colours (black, white), pixel data
// at offset 62, eight pixels a byte (high bit first), rows padded to 4
// bytes, bottom-up.
inline std::vector<uint8_t> bmp1_file(int w, int h) {
    std::vector<uint8_t> b;
    detail::headers(b, 40, w, h, 1, 0, 2);
    b.insert(b.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    const int row = ((w + 7) / 8 + 3) & ~3;
    for (int y = h - 1; y >= 0; --y) {
        const size_t start = b.size();
        b.resize(start + size_t(row), 0);
        for (int x = 0; x < w; ++x) b[start + size_t(x / 8)] |= uint8_t(bit_index(x, y) << (7 - x % 8));
    }
    detail::finish(b, 62);
    return b;
}

// 16-bit, 40-byte header: compression 0 for 5-5-5, compression 3 with the
// masks F800, 07E0, 001F after the header for 5-6-5; pixel data right after
// (offset 54 or 66), rows padded to 4 bytes, bottom-up.
inline std::vector<uint8_t> bmp16_file(int w, int h, bool rgb565) {
    std::vector<uint8_t> b;
    detail::headers(b, 40, w, h, 16, rgb565 ? 3 : 0, 0);
    if (rgb565) {
        detail::put32(b, 0xF800);
        detail::put32(b, 0x07E0);
        detail::put32(b, 0x001F);
    }
    const size_t offset = b.size();
    detail::patch32(b, 10, uint32_t(offset));
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) detail::put16(b, rgb565 ? pixel565(x, y) : pixel555(x, y));
        if (w % 2) detail::put16(b, 0);
    }
    detail::finish(b, offset);
    return b;
}
inline std::vector<uint8_t> bmp16_555_file(int w, int h) { return bmp16_file(w, h, false); }
inline std::vector<uint8_t> bmp16_565_file(int w, int h) { return bmp16_file(w, h, true); }

// 32-bit with bit fields in the byte order red, green, blue, alpha: 40-byte
// header, compression 3, masks R 0x000000FF, G 0x0000FF00, B 0x00FF0000
// after the header (the top byte is then alpha), pixel data at offset 66.
inline std::vector<uint8_t> bmp32_bitfields_file(int w, int h) {
    std::vector<uint8_t> b;
    detail::headers(b, 40, w, h, 32, 3, 0);
    detail::put32(b, 0x000000FFu);
    detail::put32(b, 0x0000FF00u);
    detail::put32(b, 0x00FF0000u);
    detail::patch32(b, 10, 66);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = picture_rgb(x, y);
            b.insert(b.end(), {c.r, c.g, c.b, picture_alpha(x, y)});
        }
    detail::finish(b, 66);
    return b;
}

// RLE4 (compression 2, 4 bits, 16 colours, pixel data at offset 118): each
// row of rle4_index is coded by the same greedy rule as the harness's
// bmp8_rle_file, a run's index repeated in both halves of its byte, a
// literal's indices two to a byte (high half first), padded to an even
// number of bytes.
inline std::vector<uint8_t> bmp4_rle_file(int w, int h) {
    std::vector<uint8_t> b;
    detail::headers(b, 40, w, h, 4, 2, 16);
    detail::palette(b, 16);
    std::vector<uint8_t> row(size_t(w), 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) row[size_t(x)] = rle4_index(x, y);
        int x = 0;
        while (x < w) {
            int n = 1;
            while (x + n < w && n < 255 && row[size_t(x + n)] == row[size_t(x)]) ++n;
            if (n >= 2) {
                b.push_back(uint8_t(n));
                b.push_back(uint8_t(row[size_t(x)] * 17));
                x += n;
                continue;
            }
            int len = 1;
            while (x + len < w && len < 255 &&
                   !(x + len + 1 < w && row[size_t(x + len)] == row[size_t(x + len + 1)]))
                ++len;
            if (len >= 3) {
                b.push_back(0);
                b.push_back(uint8_t(len));
                const int bytes = (len + 1) / 2;
                for (int i = 0; i < len; i += 2)
                    b.push_back(uint8_t(row[size_t(x + i)] << 4 | (i + 1 < len ? row[size_t(x + i + 1)] : 0)));
                if (bytes & 1) b.push_back(0);
            } else {
                for (int i = 0; i < len; ++i) {
                    b.push_back(1);
                    b.push_back(uint8_t(row[size_t(x + i)] * 17));
                }
            }
            x += len;
        }
        b.push_back(0);
        b.push_back(y == 0 ? 1 : 0);
    }
    detail::finish(b, 118);
    return b;
}

} // namespace wl
