// Internals of the canvas: the flood fill.
#pragma once

#include <cstdint>

#include "painter.h"

namespace raster {

// Hands to the sink, as brush spans, the region of pixels whose RGB equals
// the RGB of `target` (a 0x00RRGGBB word) that (x, y) belongs to through
// horizontal and vertical neighbours, each pixel once. (x, y) must be on
// the surface and have that RGB. The memory it takes, whatever the
// pattern, is one bit per pixel and one per block of up to 64 pixels of a
// row, and 32 bytes: at most 1/16 of the surface's bytes and 32 bytes more,
// and at most 1/32 + 1/1024 of them and 32 bytes more on a surface 64
// pixels wide or more. It takes all of it before the first pixel changes.
// All or nothing:
// when there is not that much, it throws ShownError "Not enough
// memory to fill the area" with the surface as it was.
template <Blend B>
void floodFill(Painter<B>& p, Surface& s, int x, int y, std::uint32_t target);

extern template void floodFill(Painter<Blend::Copy>&, Surface&, int, int, std::uint32_t);
extern template void floodFill(Painter<Blend::NotXor>&, Surface&, int, int, std::uint32_t);

}  // namespace raster
