// The peer benchmark harness's own generators, copied unchanged so our figures compare with its figures.
// Plain baselines written for the harness: what a reasonable, unoptimised
// implementation of each job costs. Pixels are 0xAARRGGBB words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace base {

// 24-bit BMP encoder: 54-byte header (40-byte info header, 100 pixels per
// metre), then the rows bottom-up as B, G, R bytes padded to 4 bytes.
// Writes into `out`, resizing it (no reallocation when the size is unchanged).
inline void naive_bmp24_encode(const uint32_t* px, int w, int h, ptrdiff_t stride,
                               std::vector<uint8_t>& out) {
    const size_t row = size_t((3 * w + 3) & ~3);
    const size_t image = row * size_t(h);
    out.resize(54 + image);
    uint8_t* o = out.data();
    auto put16 = [&](size_t at, uint32_t v) {
        o[at] = uint8_t(v);
        o[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    o[0] = 'B';
    o[1] = 'M';
    put32(2, uint32_t(54 + image));
    put32(6, 0);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, 24);
    put32(30, 0);
    put32(34, uint32_t(image));
    put32(38, 100);
    put32(42, 100);
    put32(46, 0);
    put32(50, 0);
    uint8_t* d = o + 54;
    for (int y = h - 1; y >= 0; --y) {
        const uint32_t* s = px + ptrdiff_t(y) * stride;
        uint8_t* r = d;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = s[x];
            *r++ = uint8_t(p);
            *r++ = uint8_t(p >> 8);
            *r++ = uint8_t(p >> 16);
        }
        while (r < d + row) *r++ = 0;
        d += row;
    }
}

// Span-based 4-connected flood fill with exact colour match and an explicit
// stack of seeds: pop a seed, widen it to the whole span of target colour on
// its row, paint the span, push one seed per run of target colour in the
// rows above and below within the span's columns. Returns pixels painted;
// 0 when the seed is off the picture or already has the fill colour.
inline size_t reference_fill(uint32_t* px, int w, int h, ptrdiff_t stride, int sx, int sy,
                             uint32_t fill) {
    if (sx < 0 || sy < 0 || sx >= w || sy >= h) return 0;
    const uint32_t target = px[ptrdiff_t(sy) * stride + sx];
    if (target == fill) return 0;
    struct Seed {
        int x, y;
    };
    std::vector<Seed> stack;
    stack.reserve(1024);
    stack.push_back({sx, sy});
    size_t painted = 0;
    while (!stack.empty()) {
        const Seed s = stack.back();
        stack.pop_back();
        uint32_t* row = px + ptrdiff_t(s.y) * stride;
        if (row[s.x] != target) continue;
        int l = s.x, r = s.x;
        while (l > 0 && row[l - 1] == target) --l;
        while (r + 1 < w && row[r + 1] == target) ++r;
        for (int i = l; i <= r; ++i) row[i] = fill;
        painted += size_t(r - l + 1);
        for (int ny = s.y - 1; ny <= s.y + 1; ny += 2) {
            if (ny < 0 || ny >= h) continue;
            const uint32_t* nrow = px + ptrdiff_t(ny) * stride;
            int i = l;
            while (i <= r) {
                if (nrow[i] == target) {
                    stack.push_back({i, ny});
                    while (i <= r && nrow[i] == target) ++i;
                } else {
                    ++i;
                }
            }
        }
    }
    return painted;
}

// Textbook integer Bresenham, width 1, both end points drawn, every pixel
// bounds-checked.
inline void bresenham_line(uint32_t* px, int w, int h, ptrdiff_t stride, int x0, int y0, int x1,
                           int y1, uint32_t colour) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        if (unsigned(x0) < unsigned(w) && unsigned(y0) < unsigned(h))
            px[ptrdiff_t(y0) * stride + x0] = colour;
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

} // namespace base
