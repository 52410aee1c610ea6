/*
 * Whole blocks of a run go through 256-bit registers, and what is left over passes to the sse2 or
 * scalar loop, except that a fill ends with one overlapping store. Loads and stores are unaligned,
 * so a run may start at any word. A caller must first know that the processor has AVX2, as the
 * functions in namespace raster do through simd::has(); elsewhere these instructions would fault.
 */
#include "spans.h"

#if GRAFEDIT_VECTOR
#include <immintrin.h>

namespace raster::avx2 {

// The last store may overlap the one before it.
GRAFEDIT_TARGET("avx2") void fillWords(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t value) {
    // With fewer than 8 words, the last store at p + n - 8 would begin before p.
    if (n < 8) return sse2::fillWords(p, n, value);
    const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
    // For n = 20 this stores at 0 and 8, and the last store at 12 rewrites words 12 to 15.
    for (std::ptrdiff_t i = 0; i + 8 < n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + n - 8), v);
}

GRAFEDIT_TARGET("avx2") void xorWords(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t mask) {
    const __m256i m = _mm256_set1_epi32(static_cast<int>(mask));
    std::ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i* q = reinterpret_cast<__m256i*>(p + i);
        _mm256_storeu_si256(q, _mm256_xor_si256(_mm256_loadu_si256(q), m));
    }
    // The tail cannot overlap as in fillWords: a word xored twice would get its old value back.
    scalar::xorWords(p + i, n - i, mask);
}

// Sixteen words a step: a long run of one colour (a large fill) is
// limited by this loop, not by memory.
GRAFEDIT_TARGET("avx2") int findMismatch(const std::uint32_t* row, int from, int end,
                                         std::uint32_t target) {
    const __m256i t = _mm256_set1_epi32(static_cast<int>(target & kRgbBits));
    const __m256i m = _mm256_set1_epi32(static_cast<int>(kRgbBits));
    int x = from;
    for (; end - x >= 16; x += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 8));
        // Equal lanes become all ones and movemask takes each lane's top bit, so bit i stands for
        // word i.
        const unsigned ea = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(a, m), t))));
        const unsigned eb = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(b, m), t))));
        const unsigned bits = ea | (eb << 8);
        // If only word 3 differs, bits is 0xFFF7, its masked complement is 8, and the result is x
        // + 3.
        if (bits != 0xFFFFu) return x + __builtin_ctz(~bits & 0xFFFFu);
    }
    return sse2::findMismatch(row, x, end, target);
}

GRAFEDIT_TARGET("avx2") int replaceRun(std::uint32_t* row, int from, int end, std::uint32_t target,
                                       std::uint32_t value) {
    const __m256i t = _mm256_set1_epi32(static_cast<int>(target & kRgbBits));
    const __m256i m = _mm256_set1_epi32(static_cast<int>(kRgbBits));
    const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
    int x = from;
    for (; end - x >= 16; x += 16) {
        __m256i* qa = reinterpret_cast<__m256i*>(row + x);
        __m256i* qb = reinterpret_cast<__m256i*>(row + x + 8);
        const __m256i a = _mm256_loadu_si256(qa), b = _mm256_loadu_si256(qb);
        const unsigned ea = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(a, m), t))));
        const unsigned eb = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(b, m), t))));
        // A mixed block is left unwritten with x at its start, so the narrower loops store its
        // matching prefix and find the exact end.
        if ((ea | (eb << 8)) != 0xFFFFu) break;
        _mm256_storeu_si256(qa, v);
        _mm256_storeu_si256(qb, v);
    }
    return sse2::replaceRun(row, x, end, target, value);
}

}  // namespace raster::avx2
#endif
