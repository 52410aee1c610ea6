// The codec's loops over whole rows: 24-bit pixels unpacked to surface
// words and packed back; palette indices of 1, 4 and 8 bits looked up; 16-bit
// pixels of the two usual layouts widened; 32-bit pixels whose channels are
// whole bytes put in the surface's order. Versions sse2, ssse3 and avx2
// beside their scalar twins, by the rule of base/simd.h. Each reads exactly
// the bytes of its n pixels, never one beyond.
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

// Colours of n palette indices through `table` (256 words; indices beyond
// a file's colour table hold black there): 8-bit indices, 4-bit ones two to
// a byte and 1-bit ones eight to a byte, the high bits first. The 4- and
// 1-bit ones start on a byte.
void lookUp8(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table);
void lookUp4(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table);
void lookUp1(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table);

// 16-bit little-endian pixels of 5 bits a channel (red in bits 10 to 14,
// green 5 to 9, blue 0 to 4) or of 5-6-5 (red 11 to 15, green 5 to 10), to
// opaque words, each channel widened by repeating its bits from the top.
enum class Layout16 { Rgb555, Rgb565 };
void unpack16(const std::uint8_t* src, std::uint32_t* dst, int n, Layout16 layout);

// 32-bit little-endian pixels whose channels are whole bytes: byte
// `from[k]` of each pixel becomes byte k of its word (blue, green, red,
// alpha); alpha 0xFF where `from[3]` is 4 (no alpha). Returns the OR of the
// alpha bytes taken, so the caller learns whether any is not 0.
struct ByteOrder {
    std::uint8_t from[4];
};
std::uint32_t reorder32(const std::uint8_t* src, std::uint32_t* dst, int n, const ByteOrder& order);

// Short runs of run-length data into a row: the codes (n, index) from `c`
// on, as long as each is a run of 1 to 16 pixels that starts at `x` no
// later than `last` (the row's width less 16). Each run stores 8 pixels
// whatever its count, 16 when it has more than 8 (those beyond it are still
// the row's own, and are written again by the next codes or by the end of
// the row). `nibbles`: each index byte holds two 4-bit indices, high half
// first, whose colours alternate. Returns where the other codes start, and
// leaves `x` after the last run.
const std::uint8_t* shortRuns(const std::uint8_t* c, const std::uint8_t* end, std::uint32_t* line, int& x,
                              int last, const std::uint32_t* table, bool nibbles);

namespace scalar {
const std::uint8_t* shortRuns(const std::uint8_t* c, const std::uint8_t* end, std::uint32_t* line, int& x,
                              int last, const std::uint32_t* table, bool nibbles);
void unpack24(const std::uint8_t* src, std::uint32_t* dst, int w);
void pack24(const std::uint32_t* src, int w, std::uint8_t* dst);
void lookUp8(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table);
void lookUp4(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table);
void lookUp1(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table);
void unpack16(const std::uint8_t* src, std::uint32_t* dst, int n, Layout16 layout);
std::uint32_t reorder32(const std::uint8_t* src, std::uint32_t* dst, int n, const ByteOrder& order);
}  // namespace scalar

#if GRAFEDIT_VECTOR
namespace sse2 {
const std::uint8_t* shortRuns(const std::uint8_t* c, const std::uint8_t* end, std::uint32_t* line, int& x,
                              int last, const std::uint32_t* table, bool nibbles);
void lookUp1(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table);
void unpack16(const std::uint8_t* src, std::uint32_t* dst, int n, Layout16 layout);
}  // namespace sse2
namespace ssse3 {
void unpack24(const std::uint8_t* src, std::uint32_t* dst, int w);
void unpack24Streaming(const std::uint8_t* src, std::uint32_t* dst, int w);
void pack24(const std::uint32_t* src, int w, std::uint8_t* dst);
void lookUp4(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table);
std::uint32_t reorder32(const std::uint8_t* src, std::uint32_t* dst, int n, const ByteOrder& order);
}  // namespace ssse3
namespace avx2 {
const std::uint8_t* shortRuns(const std::uint8_t* c, const std::uint8_t* end, std::uint32_t* line, int& x,
                              int last, const std::uint32_t* table, bool nibbles);
void lookUp8(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table);
void lookUp4(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table);
void lookUp1(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table);
void unpack16(const std::uint8_t* src, std::uint32_t* dst, int n, Layout16 layout);
std::uint32_t reorder32(const std::uint8_t* src, std::uint32_t* dst, int n, const ByteOrder& order);
}  // namespace avx2
#endif

}  // namespace bmp_rows
