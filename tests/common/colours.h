// The colours the suites draw and compare with: as the drawing calls take
// them (TColor, 0x00BBGGRR) and as a surface holds them (0xAARRGGBB).
#pragma once

#include <cstdint>

#include "colour.h"

namespace colours {

inline constexpr TColor kRed = 0x000000FF;
inline constexpr TColor kGreen = 0x0000FF00;
inline constexpr TColor kBlue = 0x00FF0000;
inline constexpr std::uint32_t kWhitePx = 0xFFFFFFFFu;
inline constexpr std::uint32_t kBlackPx = 0xFF000000u;
inline constexpr std::uint32_t kRedPx = 0xFFFF0000u;

}  // namespace colours
