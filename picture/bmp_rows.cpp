#include "bmp_rows.h"
#include "little_endian.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if GRAFEDIT_VECTOR
#include <immintrin.h>
#endif

namespace bmp_rows {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

using le::load32;
using le::store32;

}  // namespace

// ---------------------------------------------------------------- scalar

// Four pixels are three little-endian words of blue, green, red bytes, read
// and stored in the file's byte order whatever the machine's.
void scalar::unpack24(const std::uint8_t* s, std::uint32_t* d, int w) {
    int x = 0;
    for (; x + 4 <= w; x += 4, s += 12, d += 4) {
        const std::uint32_t a = load32(s), b = load32(s + 4), c = load32(s + 8);
        d[0] = kOpaque | a;
        d[1] = kOpaque | a >> 24 | b << 8;
        d[2] = kOpaque | b >> 16 | c << 16;
        d[3] = kOpaque | c >> 8;
    }
    for (; x < w; ++x, s += 3, ++d)
        d[0] = kOpaque | std::uint32_t(s[2]) << 16 | std::uint32_t(s[1]) << 8 | s[0];
}

void scalar::pack24(const std::uint32_t* src, int width, std::uint8_t* dst) {
    int x = 0;
    for (; x + 4 <= width; x += 4, src += 4, dst += 12) {
        const std::uint32_t p0 = src[0], p1 = src[1], p2 = src[2], p3 = src[3];
        store32(dst, (p0 & 0x00FFFFFFu) | (p1 << 24));
        store32(dst + 4, ((p1 >> 8) & 0xFFFFu) | (p2 << 16));
        store32(dst + 8, ((p2 >> 16) & 0xFFu) | (p3 << 8));
    }
    for (; x < width; ++x, ++src, dst += 3) {
        dst[0] = static_cast<std::uint8_t>(*src);
        dst[1] = static_cast<std::uint8_t>(*src >> 8);
        dst[2] = static_cast<std::uint8_t>(*src >> 16);
    }
}

// ---------------------------------------------------------------- vector

#if GRAFEDIT_VECTOR
// One shuffle spreads four pixels to four words. Each load takes 16 bytes
// for 12, so it stops while the 4 bytes beyond are still the row's own.
namespace {
// Four pixels' blue, green, red bytes as four opaque words.
GRAFEDIT_TARGET("ssse3") inline __m128i spread4(const std::uint8_t* s) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    return _mm_or_si128(_mm_shuffle_epi8(bytes, spread), _mm_set1_epi32(static_cast<int>(kOpaque)));
}
}  // namespace

GRAFEDIT_TARGET("ssse3") void ssse3::unpack24(const std::uint8_t* s, std::uint32_t* d, int w) {
    int x = 0;
    for (; x + 6 <= w; x += 4, s += 12, d += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), spread4(s));
    scalar::unpack24(s, d, w - x);
}

// Streaming stores need 16-byte aligned words: the pixels before the first
// such word go the plain way. The fence orders the streamed words before
// whatever reads the row next.
GRAFEDIT_TARGET("ssse3") void ssse3::unpack24Streaming(const std::uint8_t* s, std::uint32_t* d,
                                                      int w) {
    const int head = std::min(w, int((16 - reinterpret_cast<std::uintptr_t>(d) % 16) % 16 / 4));
    scalar::unpack24(s, d, head);
    int x = head;
    s += 3 * head;
    d += head;
    for (; x + 6 <= w; x += 4, s += 12, d += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), spread4(s));
    scalar::unpack24(s, d, w - x);
    _mm_sfence();
}

// One shuffle drops the alpha bytes of four pixels; the store writes 16
// bytes, the last 4 of which the next store overwrites.
GRAFEDIT_TARGET("ssse3") inline void pack4(const std::uint32_t* src, std::uint8_t* dst, __m128i drop) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(px, drop));
}

GRAFEDIT_TARGET("ssse3") void ssse3::pack24(const std::uint32_t* src, int width, std::uint8_t* dst) {
    const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= width; x += 16, src += 16, dst += 48) {
        pack4(src, dst, drop);
        pack4(src + 4, dst + 12, drop);
        pack4(src + 8, dst + 24, drop);
        pack4(src + 12, dst + 36, drop);
    }
    for (; x + 4 <= width; x += 4, src += 4, dst += 12) pack4(src, dst, drop);
    scalar::pack24(src, width - x, dst);
}
#endif

// ---------------------------------------------------------------- choice

void unpack24(const std::uint8_t* src, std::uint32_t* dst, int w) {
#if GRAFEDIT_VECTOR
    if (simd::has(simd::Isa::Ssse3)) return ssse3::unpack24(src, dst, w);
#endif
    scalar::unpack24(src, dst, w);
}

void unpack24Streaming(const std::uint8_t* src, std::uint32_t* dst, int w) {
#if GRAFEDIT_VECTOR
    if (simd::has(simd::Isa::Ssse3)) return ssse3::unpack24Streaming(src, dst, w);
#endif
    scalar::unpack24(src, dst, w);
}

void pack24(const std::uint32_t* src, int w, std::uint8_t* dst) {
#if GRAFEDIT_VECTOR
    if (simd::has(simd::Isa::Ssse3)) return ssse3::pack24(src, w, dst);
#endif
    scalar::pack24(src, w, dst);
}

}  // namespace bmp_rows
