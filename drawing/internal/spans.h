// The loops that painting and the flood fill spend their time in, over runs
// of pixel words: versions sse2 and avx2, each beside its scalar twin, by
// the rule of base/simd.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd.h"

#if GRAFEDIT_VECTOR
#include <emmintrin.h>
#endif

namespace raster {

// Pixels compare by their RGB bits; the alpha byte plays no part.
inline constexpr std::uint32_t kRgbBits = 0x00FFFFFFu;

// Runs at least this long are worth a call to the widest loops.
inline constexpr std::ptrdiff_t kLongRun = 16;

namespace scalar {

inline void fillWords(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t value) {
    for (std::ptrdiff_t i = 0; i < n; ++i) p[i] = value;
}
inline void xorWords(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t mask) {
    for (std::ptrdiff_t i = 0; i < n; ++i) p[i] ^= mask;
}
// The first x in [from, end) whose RGB is that of `target`; `end` if none.
inline int findMatch(const std::uint32_t* row, int from, int end, std::uint32_t target) {
    int x = from;
    while (x < end && ((row[x] ^ target) & kRgbBits) != 0) ++x;
    return x;
}
// The first x in [from, end) whose RGB is not that of `target`; `end` if none.
inline int findMismatch(const std::uint32_t* row, int from, int end, std::uint32_t target) {
    int x = from;
    while (x < end && ((row[x] ^ target) & kRgbBits) == 0) ++x;
    return x;
}

// Stores `value` in the pixels from `from` on while they have the RGB of
// `target`; returns the first x that does not (or `end`). `value` must not
// have that RGB.
inline int replaceRun(std::uint32_t* row, int from, int end, std::uint32_t target,
                      std::uint32_t value) {
    int x = from;
    for (; x < end && ((row[x] ^ target) & kRgbBits) == 0; ++x) row[x] = value;
    return x;
}

// Bit i set when pixel i of p[0..n-1] has the RGB of `target` (n <= 64):
// a block of the flood fill's rows, compared at once.
inline std::uint64_t matchBits(const std::uint32_t* p, int n, std::uint32_t target) {
    std::uint64_t bits = 0;
    for (int i = 0; i < n; ++i) bits |= std::uint64_t(((p[i] ^ target) & kRgbBits) == 0) << i;
    return bits;
}

}  // namespace scalar

#if GRAFEDIT_VECTOR
namespace sse2 {

// Four words a store; the last store may overlap the one before it.
inline void fillWords(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t value) {
    if (n < 4) return scalar::fillWords(p, n, value);
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (std::ptrdiff_t i = 0; i + 4 < n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 4), v);
}

// Which of the 8 words at p have the RGB of t (bit i for word i); m holds
// the RGB mask in every lane.
inline unsigned matches8(const std::uint32_t* p, __m128i t, __m128i m) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    const int ea = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(a, m), t)));
    const int eb = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(b, m), t)));
    return static_cast<unsigned>(ea | (eb << 4));
}
inline int findMatch(const std::uint32_t* row, int from, int end, std::uint32_t target) {
    const __m128i t = _mm_set1_epi32(static_cast<int>(target & kRgbBits));
    const __m128i m = _mm_set1_epi32(static_cast<int>(kRgbBits));
    int x = from;
    for (; end - x >= 8; x += 8)
        if (const unsigned bits = matches8(row + x, t, m); bits != 0) return x + __builtin_ctz(bits);
    return scalar::findMatch(row, x, end, target);
}
inline int findMismatch(const std::uint32_t* row, int from, int end, std::uint32_t target) {
    const __m128i t = _mm_set1_epi32(static_cast<int>(target & kRgbBits));
    const __m128i m = _mm_set1_epi32(static_cast<int>(kRgbBits));
    int x = from;
    for (; end - x >= 8; x += 8)
        if (const unsigned bits = matches8(row + x, t, m); bits != 0xFFu)
            return x + __builtin_ctz(~bits & 0xFFu);
    return scalar::findMismatch(row, x, end, target);
}
// Eight pixels a compare.
inline std::uint64_t matchBits(const std::uint32_t* p, int n, std::uint32_t target) {
    const __m128i t = _mm_set1_epi32(static_cast<int>(target & kRgbBits));
    const __m128i m = _mm_set1_epi32(static_cast<int>(kRgbBits));
    std::uint64_t bits = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) bits |= std::uint64_t(matches8(p + i, t, m)) << i;
    if (i < n) bits |= scalar::matchBits(p + i, n - i, target) << i;
    return bits;
}

// Eight pixels a step, stored in the same pass that finds them.
inline int replaceRun(std::uint32_t* row, int from, int end, std::uint32_t target,
                      std::uint32_t value) {
    const __m128i t = _mm_set1_epi32(static_cast<int>(target & kRgbBits));
    const __m128i m = _mm_set1_epi32(static_cast<int>(kRgbBits));
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    int x = from;
    for (; end - x >= 8; x += 8) {
        if (matches8(row + x, t, m) != 0xFFu) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 4), v);
    }
    return scalar::replaceRun(row, x, end, target, value);
}

}  // namespace sse2

// Eight words a step (spans.cpp).
namespace avx2 {
void fillWords(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t value);
void xorWords(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t mask);
int findMismatch(const std::uint32_t* row, int from, int end, std::uint32_t target);
int replaceRun(std::uint32_t* row, int from, int end, std::uint32_t target, std::uint32_t value);
}  // namespace avx2
#endif

inline void fillWords(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t value) {
#if GRAFEDIT_VECTOR
    if (n >= kLongRun && simd::has(simd::Isa::Avx2)) return avx2::fillWords(p, n, value);
    sse2::fillWords(p, n, value);
#else
    scalar::fillWords(p, n, value);
#endif
}

// Short runs take the plain loop in every build: bench_simd finds no
// hand-written version faster on them.
inline void xorWords(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t mask) {
#if GRAFEDIT_VECTOR
    if (n >= kLongRun && simd::has(simd::Isa::Avx2)) return avx2::xorWords(p, n, mask);
#endif
    scalar::xorWords(p, n, mask);
}

inline int findMatch(const std::uint32_t* row, int from, int end, std::uint32_t target) {
#if GRAFEDIT_VECTOR
    return sse2::findMatch(row, from, end, target);
#else
    return scalar::findMatch(row, from, end, target);
#endif
}

inline int findMismatch(const std::uint32_t* row, int from, int end, std::uint32_t target) {
#if GRAFEDIT_VECTOR
    if (end - from >= 2 * kLongRun && simd::has(simd::Isa::Avx2))
        return avx2::findMismatch(row, from, end, target);
    return sse2::findMismatch(row, from, end, target);
#else
    return scalar::findMismatch(row, from, end, target);
#endif
}

inline std::uint64_t matchBits(const std::uint32_t* p, int n, std::uint32_t target) {
#if GRAFEDIT_VECTOR
    return sse2::matchBits(p, n, target);
#else
    return scalar::matchBits(p, n, target);
#endif
}

// A long run of one colour (a large fill) is limited by this loop: one pass
// that finds and stores, 16 pixels a step where the processor can.
inline int replaceRun(std::uint32_t* row, int from, int end, std::uint32_t target,
                      std::uint32_t value) {
#if GRAFEDIT_VECTOR
    if (end - from >= 2 * kLongRun && simd::has(simd::Isa::Avx2))
        return avx2::replaceRun(row, from, end, target, value);
    return sse2::replaceRun(row, from, end, target, value);
#else
    return scalar::replaceRun(row, from, end, target, value);
#endif
}

}  // namespace raster
