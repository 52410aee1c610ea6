// Colour values as the program passes them around, and their conversion to
// the RGB that actually gets painted.
#pragma once

#include <cstdint>

// A colour value: 0x00BBGGRR for an ordinary colour (red in the lowest byte).
// Values with bit 31 set name a system colour; the only one that ever reaches
// the canvas is the value a pixel read off the surface returns.
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clDefault = 0x20000000;
// What Pixels returns for a point off the surface.
inline constexpr TColor clInvalid = static_cast<TColor>(0xFFFFFFFFu);

// The 24-bit RGB (0x00BBGGRR) that a colour value paints: the low 24 bits
// when bit 31 is clear (so clDefault paints black), black otherwise.
constexpr std::uint32_t ColorToRGB(TColor c) {
    return c < 0 ? 0u : static_cast<std::uint32_t>(c) & 0x00FFFFFFu;
}

// Surface pixels are stored as 32-bit words 0xAARRGGBB (the layout of
// QImage::Format_RGB32 / Format_ARGB32). These convert between that and
// 0x00BBGGRR.
constexpr std::uint32_t RgbToPixel(std::uint32_t bgr) {
    return ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}
constexpr std::uint32_t PixelToRgb(std::uint32_t pixel) {
    return ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
}
