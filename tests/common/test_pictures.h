// Pictures that the suites make to draw on, display or save, each written
// once. The suites that use them link the drawing library (Surface).
#pragma once

#include <cstdint>

#include "surface.h"

namespace testpictures {

// The colour (0xRRGGBB) of pixel (x, y) of a picture `width` wide in an
// index picture: its index y * width + x, the low 24 bits of it where the
// picture has more pixels than that, so that a shown pixel names its source.
inline std::uint32_t indexOf(int x, int y, int width) {
    return static_cast<std::uint32_t>(x + static_cast<std::int64_t>(y) * width) & 0xFFFFFFu;
}

inline Surface indexPicture(int width, int height) {
    Surface s(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = s.row(y);
        for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | indexOf(x, y, width);
    }
    return s;
}

// Every pixel different from its neighbours, so that a stray or missing
// change anywhere shows.
inline Surface patterned(int width, int height) {
    Surface s(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t r = (x * 53u + y * 29u) & 0xFFu;
            const std::uint32_t g = ((x * 7u) ^ (y * 131u)) & 0xFFu;
            const std::uint32_t b = ((x + y) * 97u) & 0xFFu;
            s.row(y)[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    return s;
}

}  // namespace testpictures
