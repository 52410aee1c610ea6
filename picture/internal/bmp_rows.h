// The codec's loops over whole rows: 24-bit pixels unpacked to surface
// words and packed back, version ssse3 beside its scalar twin, by the rule
// of base/simd.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace bmp_rows {

// w pixels of blue, green, red bytes to opaque 0xAARRGGBB words. Reads
// exactly 3 w bytes of `src`.
void unpack24(const std::uint8_t* src, std::uint32_t* dst, int w);

// The same words, stored past the caches: for pictures larger than the
// caches, whose rows would only push out what the caches hold and be read
// from memory before they are written. The scalar build has no such stores
// and writes as unpack24 does.
void unpack24Streaming(const std::uint8_t* src, std::uint32_t* dst, int w);

// w surface words to blue, green, red bytes (alpha dropped). Writes the 3 w
// bytes and may store up to 16 bytes beyond them, which `dst` must have.
void pack24(const std::uint32_t* src, int w, std::uint8_t* dst);

namespace scalar {
void unpack24(const std::uint8_t* src, std::uint32_t* dst, int w);
void pack24(const std::uint32_t* src, int w, std::uint8_t* dst);
}  // namespace scalar

#if GRAFEDIT_VECTOR
namespace ssse3 {
void unpack24(const std::uint8_t* src, std::uint32_t* dst, int w);
void unpack24Streaming(const std::uint8_t* src, std::uint32_t* dst, int w);
void pack24(const std::uint32_t* src, int w, std::uint8_t* dst);
}  // namespace ssse3
#endif

}  // namespace bmp_rows
