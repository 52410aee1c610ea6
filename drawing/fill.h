// Internals of the canvas: the flood fill.
#pragma once

#include <cstdint>

#include "canvas.h"
#include "raster.h"
#include "surface.h"

namespace raster {

// Paints, with the brush, the region of pixels whose RGB equals the RGB of
// `target` (a 0x00RRGGBB word) that (x, y) belongs to through horizontal
// and vertical neighbours. (x, y) must be on the surface and have that RGB.
// `ink` is the brush's ink for `mode` (see Painter).
void floodFill(Surface& s, int x, int y, std::uint32_t target, std::uint32_t ink, Blend mode,
               TBrushStyle style);

}  // namespace raster
