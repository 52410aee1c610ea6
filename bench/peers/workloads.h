// The peer benchmark harness's input generators, copied unchanged so that our figures are comparable with its own.
// Workload parameters and deterministic generators for the peer benchmarks.
//
// Everything a benchmark feeds to a peer is produced here from integer
// formulas and a fixed PRNG, so another codebase can rebuild the exact same
// inputs (WORKLOADS.md describes each one in prose and gives checksums).
// Header-only, no dependencies beyond the C++ standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wl {

// ---------------------------------------------------------------- sizes
inline constexpr int kSmallW = 796, kSmallH = 650;     // the editor's default surface
inline constexpr int kLargeW = 4096, kLargeH = 4096;   // a large picture
inline constexpr int kStretchW = 400, kStretchH = 300; // picture shown stretched to 796x650

// ---------------------------------------------------------------- colours
// Colours are 0xAARRGGBB (QImage::Format_RGB32 / ARGB32 layout).
inline constexpr uint32_t kWhite = 0xFFFFFFFFu;
inline constexpr uint32_t kBlack = 0xFF000000u;
inline constexpr uint32_t kRed = 0xFFFF0000u;
inline constexpr uint32_t kPenColour = 0xFF2040C0u;   // lines and outlines
inline constexpr uint32_t kBrushColour = 0xFF40C020u; // shape interiors

// ---------------------------------------------------------------- PRNG
// SplitMix64; the state starts at the seed, every next() first adds the
// golden-ratio increment.
struct SplitMix64 {
    uint64_t state;
    explicit SplitMix64(uint64_t seed) : state(seed) {}
    uint64_t next() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// 64-bit FNV-1a, used for the checksums in WORKLOADS.md.
inline uint64_t fnv1a64(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// ---------------------------------------------------------------- the picture P
// Every pixel of the "varied" picture of any size W x H:
//   R = x mod 256, G = y mod 256, B = (x XOR y) mod 256.
struct Rgb {
    uint8_t r, g, b;
};
inline Rgb picture_rgb(int x, int y) {
    return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y)};
}
// Alpha of the 32-bit variants: (x + y) mod 256 (0 occurs, 255 occurs).
inline uint8_t picture_alpha(int x, int y) { return static_cast<uint8_t>(x + y); }

inline uint32_t picture_rgb32(int x, int y) {
    const Rgb c = picture_rgb(x, y);
    return 0xFF000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
}

// Fills a 0xFFRRGGBB buffer of W x H pixels (row stride = W) with P.
inline std::vector<uint32_t> picture_buffer(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = picture_rgb32(x, y);
    return px;
}

// ---------------------------------------------------------------- palette pictures
// 256-entry palette: entry i = (R = i, G = 255 - i, B = 5*i mod 256).
inline Rgb palette_rgb(int i) {
    return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(5 * i)};
}
// Index of the uncompressed 8-bit picture: (x + y) mod 256.
inline uint8_t palette_index(int x, int y) { return static_cast<uint8_t>(x + y); }
// Index of the RLE8 picture: runs of 8 for x < 600, then a stretch in which
// neighbours always differ (step 37), which an encoder stores in absolute mode.
inline uint8_t rle_index(int x, int y) {
    if (x < 600) return static_cast<uint8_t>((x >> 3) + (y >> 3));
    return static_cast<uint8_t>(x * 37 + y * 11);
}

// ---------------------------------------------------------------- BMP files
namespace detail {
inline void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// File header (14 bytes) + the first 40 bytes of the information header.
// The file size and image size are patched by finish().
inline void headers(std::vector<uint8_t>& b, uint32_t info_size, int w, int h, int bpp,
                    uint32_t compression, uint32_t colours_used) {
    const uint32_t offset = 14 + info_size + colours_used * 4;
    b.push_back('B');
    b.push_back('M');
    put32(b, 0);      // file size, patched
    put32(b, 0);      // reserved
    put32(b, offset); // offset of the pixel data
    put32(b, info_size);
    put32(b, uint32_t(w));
    put32(b, uint32_t(h)); // positive: bottom-up
    put16(b, 1);           // planes
    put16(b, uint32_t(bpp));
    put32(b, compression);
    put32(b, 0);   // image size, patched
    put32(b, 100); // 100 pixels per metre, both axes
    put32(b, 100);
    put32(b, colours_used);
    put32(b, 0); // important colours
}
inline void patch32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    b[at + 2] = uint8_t(v >> 16);
    b[at + 3] = uint8_t(v >> 24);
}
inline void finish(std::vector<uint8_t>& b, size_t pixel_offset) {
    patch32(b, 2, uint32_t(b.size()));
    patch32(b, 34, uint32_t(b.size() - pixel_offset));
}
inline void palette(std::vector<uint8_t>& b) {
    for (int i = 0; i < 256; ++i) {
        const Rgb c = palette_rgb(i);
        b.push_back(c.b);
        b.push_back(c.g);
        b.push_back(c.r);
        b.push_back(0);
    }
}
} // namespace detail

inline int bmp24_row_bytes(int w) { return (3 * w + 3) & ~3; }

// 24-bit, uncompressed, bottom-up, 40-byte information header, no colour
// table, pixel data at offset 54. Byte-for-byte the file that an encoder
// following the project's Save rules writes for P.
inline std::vector<uint8_t> bmp24_file(int w, int h) {
    std::vector<uint8_t> b;
    b.reserve(54 + size_t(bmp24_row_bytes(w)) * h);
    detail::headers(b, 40, w, h, 24, 0, 0);
    const int pad = bmp24_row_bytes(w) - 3 * w;
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = picture_rgb(x, y);
            b.push_back(c.b);
            b.push_back(c.g);
            b.push_back(c.r);
        }
        for (int i = 0; i < pad; ++i) b.push_back(0);
    }
    detail::finish(b, 54);
    return b;
}

// 8-bit palette, uncompressed, 40-byte header, 256 colours (1024-byte
// table), pixel data at offset 1078, rows padded to 4 bytes, bottom-up.
inline std::vector<uint8_t> bmp8_palette_file(int w, int h) {
    std::vector<uint8_t> b;
    detail::headers(b, 40, w, h, 8, 0, 256);
    detail::palette(b);
    const int row = (w + 3) & ~3;
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) b.push_back(palette_index(x, y));
        for (int i = w; i < row; ++i) b.push_back(0);
    }
    detail::finish(b, 1078);
    return b;
}

// 32-bit with alpha, BITMAPV4HEADER (108 bytes), compression 3 (bit
// fields) with masks R 0x00FF0000, G 0x0000FF00, B 0x000000FF,
// A 0xFF000000, colour space 'sRGB', pixel data at offset 122, bottom-up,
// bytes B, G, R, A per pixel.
inline std::vector<uint8_t> bmp32_v4_alpha_file(int w, int h) {
    std::vector<uint8_t> b;
    detail::headers(b, 108, w, h, 32, 3, 0);
    detail::put32(b, 0x00FF0000u);
    detail::put32(b, 0x0000FF00u);
    detail::put32(b, 0x000000FFu);
    detail::put32(b, 0xFF000000u);
    detail::put32(b, 0x73524742u); // LCS_sRGB
    for (int i = 0; i < 9 + 3; ++i) detail::put32(b, 0); // endpoints, gamma
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = picture_rgb(x, y);
            b.push_back(c.b);
            b.push_back(c.g);
            b.push_back(c.r);
            b.push_back(picture_alpha(x, y));
        }
    detail::finish(b, 122);
    return b;
}

// 32-bit with alpha in the fourth byte, plain 40-byte header, compression 0,
// pixel data at offset 54 (the layout the project's Save uses for a surface
// with alpha).
inline std::vector<uint8_t> bmp32_rgb40_alpha_file(int w, int h) {
    std::vector<uint8_t> b;
    detail::headers(b, 40, w, h, 32, 0, 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = picture_rgb(x, y);
            b.push_back(c.b);
            b.push_back(c.g);
            b.push_back(c.r);
            b.push_back(picture_alpha(x, y));
        }
    detail::finish(b, 54);
    return b;
}

// RLE8 (compression 1), 40-byte header, same 256-colour table, pixel data at
// offset 1078. Each row, bottom row first, is encoded greedily from x = 0:
//  - n = length of the run of equal indices starting at x (at most 255);
//    if n >= 2 emit (n, index) and advance by n;
//  - otherwise take a literal stretch of L pixels starting at x: extend it
//    while the next pixel exists, L < 255, and that pixel does not start a
//    run of two equal indices; if L >= 3 emit (0, L, the L indices, one 0
//    byte if L is odd), else emit each pixel as (1, index).
// After every row but the last emit (0, 0); after the last (0, 1).
inline std::vector<uint8_t> bmp8_rle_file(int w, int h) {
    std::vector<uint8_t> b;
    detail::headers(b, 40, w, h, 8, 1, 256);
    detail::palette(b);
    std::vector<uint8_t> row(size_t(w), 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) row[size_t(x)] = rle_index(x, y);
        int x = 0;
        while (x < w) {
            int n = 1;
            while (x + n < w && n < 255 && row[size_t(x + n)] == row[size_t(x)]) ++n;
            if (n >= 2) {
                b.push_back(uint8_t(n));
                b.push_back(row[size_t(x)]);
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
                for (int i = 0; i < len; ++i) b.push_back(row[size_t(x + i)]);
                if (len & 1) b.push_back(0);
            } else {
                for (int i = 0; i < len; ++i) {
                    b.push_back(1);
                    b.push_back(row[size_t(x + i)]);
                }
            }
            x += len;
        }
        b.push_back(0);
        b.push_back(y == 0 ? 1 : 0);
    }
    detail::finish(b, 1078);
    return b;
}

// ---------------------------------------------------------------- flood fill
// Pictures in 0xFFRRGGBB, row stride = W. Fills start at (W/2, H/2), 4-
// connected, exact colour match; the region is white at the first fill and
// is filled with red, the next fill turns it back to white, and so on.
enum class FillPattern { Uniform, Comb };

inline bool comb_wall(int x, int y, int h) {
    if (x % 4 != 3) return false;
    const int k = x / 4;
    return (k % 2 == 0) ? (y != 0) : (y != h - 1); // even walls open at the top, odd at the bottom
}

inline std::vector<uint32_t> fill_picture(FillPattern p, int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h, kWhite);
    if (p == FillPattern::Comb)
        for (int y = 0; y < h; ++y)
            for (int x = 3; x < w; x += 4)
                if (comb_wall(x, y, h)) px[size_t(y) * w + x] = kBlack;
    return px;
}

// Pixels in the region of the seed (the whole white area in both patterns).
inline size_t fill_region_size(FillPattern p, int w, int h) {
    if (p == FillPattern::Uniform) return size_t(w) * h;
    size_t walls = 0;
    for (int x = 3; x < w; x += 4) walls += size_t(h - 1);
    return size_t(w) * h - walls;
}

// ---------------------------------------------------------------- lines and shapes
struct Seg {
    int x1, y1, x2, y2;
};

inline constexpr int kLineCount = 10000;
inline constexpr uint64_t kLineSeed = 1;
inline constexpr int kShapeCount = 1000;
inline constexpr uint64_t kShapeSeed = 2;

// n segments with both end points uniform on the w x h picture; each takes
// four draws in the order x1, y1, x2, y2, each draw = next() mod (w or h).
inline std::vector<Seg> random_segments(int n, uint64_t seed, int w, int h) {
    SplitMix64 rng(seed);
    std::vector<Seg> v;
    v.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        Seg s;
        s.x1 = rng.below(w);
        s.y1 = rng.below(h);
        s.x2 = rng.below(w);
        s.y2 = rng.below(h);
        v.push_back(s);
    }
    return v;
}
inline std::vector<Seg> lines() { return random_segments(kLineCount, kLineSeed, kSmallW, kSmallH); }
// Shapes: the box spans min..max-1 of the two corners in x and in y (right
// and bottom edges excluded), as the project's Rectangle and Ellipse define.
inline std::vector<Seg> shapes() { return random_segments(kShapeCount, kShapeSeed, kSmallW, kSmallH); }

inline uint64_t segments_checksum(const std::vector<Seg>& v) {
    uint64_t sum = 0;
    for (const Seg& s : v) sum += uint64_t(s.x1) + uint64_t(s.y1) + uint64_t(s.x2) + uint64_t(s.y2);
    return sum;
}

} // namespace wl
