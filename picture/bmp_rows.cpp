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

// 8 pixels of colours a and b in turn, and 8 more for a run of more than 8.
template <bool kVector>
inline void storeRun(std::uint32_t* d, std::uint32_t a, std::uint32_t b, unsigned n) {
#if GRAFEDIT_VECTOR
    if constexpr (kVector) {
        const __m128i v = _mm_setr_epi32(int(a), int(b), int(a), int(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4), v);
        if (n > 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), v);
        }
        return;
    }
#endif
    for (unsigned i = 0; i < (n > 8 ? 16u : 8u); i += 2) d[i] = a, d[i + 1] = b;
}

// The short runs word by word or 16 bytes a store. The codes are read into
// locals before the stores: a store into the row may change any byte for
// all the compiler knows, the codes too.
template <bool kNibbles, bool kVector>
const std::uint8_t* runsOf(const std::uint8_t* c, const std::uint8_t* end, std::uint32_t* line, int& at,
                           int last, const std::uint32_t* p) {
    int x = at;
    // Two codes a step while both are such runs.
    for (; end - c >= 4; c += 4) {
        const unsigned n = c[0], v = c[1], m = c[2], u = c[3];
        if (n - 1 > 15u || m - 1 > 15u || x + int(n) > last) break;
        if (!kNibbles) {
            storeRun<kVector>(line + x, p[v], p[v], n);
            storeRun<kVector>(line + x + n, p[u], p[u], m);
        } else {
            storeRun<kVector>(line + x, p[v >> 4], p[v & 15], n);
            storeRun<kVector>(line + x + n, p[u >> 4], p[u & 15], m);
        }
        x += int(n + m);
    }
    for (; end - c >= 2; c += 2) {
        const unsigned n = c[0], v = c[1];
        if (n - 1 > 15u || x > last) break;  // not a run of 1 to 16, or near the row's end
        if (!kNibbles)
            storeRun<kVector>(line + x, p[v], p[v], n);
        else
            storeRun<kVector>(line + x, p[v >> 4], p[v & 15], n);
        x += int(n);
    }
    at = x;
    return c;
}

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

const std::uint8_t* scalar::shortRuns(const std::uint8_t* c, const std::uint8_t* end, std::uint32_t* line,
                                      int& x, int last, const std::uint32_t* table, bool nibbles) {
    return nibbles ? runsOf<true, false>(c, end, line, x, last, table)
                   : runsOf<false, false>(c, end, line, x, last, table);
}

// The table is reached only through `t`, the row only through `d`
// (__restrict): without that promise the compiler must assume that a store
// into the row may change the table, and looks one colour up at a time.
void scalar::lookUp8(const std::uint8_t* __restrict s, std::uint32_t* __restrict d, int n,
                     const std::uint32_t* __restrict t) {
    for (int x = 0; x < n; ++x) d[x] = t[s[x]];
}

void scalar::lookUp4(const std::uint8_t* __restrict s, std::uint32_t* __restrict d, int n,
                     const std::uint32_t* __restrict t) {
    for (int x = 0; x < n; ++x) d[x] = t[(x & 1) ? s[x >> 1] & 15 : s[x >> 1] >> 4];
}

void scalar::lookUp1(const std::uint8_t* __restrict s, std::uint32_t* __restrict d, int n,
                     const std::uint32_t* __restrict t) {
    for (int x = 0; x < n; ++x) d[x] = t[(s[x >> 3] >> (7 - (x & 7))) & 1];
}

void scalar::unpack16(const std::uint8_t* s, std::uint32_t* d, int n, Layout16 layout) {
    for (int x = 0; x < n; ++x, s += 2) {
        const std::uint32_t v = le::load16(s);
        const std::uint32_t b = v & 31;
        std::uint32_t r, g;
        if (layout == Layout16::Rgb555) {
            r = v >> 10 & 31;
            g = v >> 5 & 31;
            g = g << 3 | g >> 2;
        } else {
            r = v >> 11;
            g = v >> 5 & 63;
            g = g << 2 | g >> 4;
        }
        d[x] = kOpaque | (r << 3 | r >> 2) << 16 | g << 8 | (b << 3 | b >> 2);
    }
}

std::uint32_t scalar::reorder32(const std::uint8_t* s, std::uint32_t* d, int n, const ByteOrder& o) {
    const bool alpha = o.from[3] < 4;
    std::uint32_t alphas = 0;
    for (int x = 0; x < n; ++x, s += 4) {
        const std::uint32_t a = alpha ? s[o.from[3]] : 0xFFu;
        alphas |= a;
        d[x] = a << 24 | std::uint32_t(s[o.from[2]]) << 16 | std::uint32_t(s[o.from[1]]) << 8 | s[o.from[0]];
    }
    return alpha ? alphas : 0;
}

// ---------------------------------------------------------------- vector

#if GRAFEDIT_VECTOR
const std::uint8_t* sse2::shortRuns(const std::uint8_t* c, const std::uint8_t* end, std::uint32_t* line,
                                    int& x, int last, const std::uint32_t* table, bool nibbles) {
    return nibbles ? runsOf<true, true>(c, end, line, x, last, table)
                   : runsOf<false, true>(c, end, line, x, last, table);
}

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

// Eight pixels of one byte: each lane keeps its bit of the byte, and the
// lanes whose bit is set take the second colour.
void sse2::lookUp1(const std::uint8_t* s, std::uint32_t* d, int n, const std::uint32_t* t) {
    const __m128i first = _mm_set1_epi32(static_cast<int>(t[0]));
    const __m128i change = _mm_set1_epi32(static_cast<int>(t[0] ^ t[1]));
    const __m128i high = _mm_setr_epi32(128, 64, 32, 16), low = _mm_setr_epi32(8, 4, 2, 1);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i byte = _mm_set1_epi32(s[x >> 3]);
        const __m128i h = _mm_cmpeq_epi32(_mm_and_si128(byte, high), high);
        const __m128i l = _mm_cmpeq_epi32(_mm_and_si128(byte, low), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_xor_si128(first, _mm_and_si128(h, change)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4), _mm_xor_si128(first, _mm_and_si128(l, change)));
    }
    scalar::lookUp1(s + (x >> 3), d + x, n - x, t);
}

// Eight pixels a step in 16-bit lanes. A 5-bit value c widens to
// (c * 33) >> 2 = c * 8 + c / 4, a 6-bit one to (c * 65) >> 4. Each channel
// is widened where it lies, by one multiplication: blue, at bit 0, by the
// low half of c * 33 shifted; red, c << s, by the high half of its product
// with 33 << (14 - s); 5-bit green, wanted in the high byte, by the low half
// of (c << 5) * 66; 6-bit green by the high half of (c << 5) * (65 << 7),
// shifted into the high byte.
namespace {
struct Widen16 {
    int greenMask, greenTimes, redMask, redTimes;
};
Widen16 widen16(Layout16 layout) {
    if (layout == Layout16::Rgb555) return {0x03E0, 66, 0x7C00, 33 << 4};
    return {0x07E0, 65 << 7, 0xF800, 33 << 3};
}
}  // namespace

void sse2::unpack16(const std::uint8_t* s, std::uint32_t* d, int n, Layout16 layout) {
    const Widen16 k = widen16(layout);
    const bool r555 = layout == Layout16::Rgb555;
    const __m128i five = _mm_set1_epi16(31), times33 = _mm_set1_epi16(33);
    const __m128i greenMask = _mm_set1_epi16(static_cast<short>(k.greenMask));
    const __m128i greenTimes = _mm_set1_epi16(static_cast<short>(k.greenTimes));
    const __m128i redMask = _mm_set1_epi16(static_cast<short>(k.redMask));
    const __m128i redTimes = _mm_set1_epi16(static_cast<short>(k.redTimes));
    const __m128i highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x));
        const __m128i b = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(v, five), times33), 2);
        const __m128i gv = _mm_and_si128(v, greenMask);
        const __m128i g = r555 ? _mm_and_si128(_mm_mullo_epi16(gv, greenTimes), highByte)
                               : _mm_slli_epi16(_mm_mulhi_epu16(gv, greenTimes), 8);
        const __m128i r = _mm_mulhi_epu16(_mm_and_si128(v, redMask), redTimes);
        const __m128i bg = _mm_or_si128(b, g);
        const __m128i ra = _mm_or_si128(r, highByte);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4), _mm_unpackhi_epi16(bg, ra));
    }
    scalar::unpack16(s + 2 * x, d + x, n - x, layout);
}

// Sixteen pixels a step: the table's 16 entries as four byte planes, one
// shuffle a plane, then the planes interleaved into words.
namespace {
// The blue, green, red and alpha bytes of the table's first 16 entries, a
// vector each: each entry's bytes gathered by plane, then the 4 x 4 words
// transposed.
GRAFEDIT_TARGET("ssse3") void bytePlanes(const std::uint32_t* t, __m128i planes[4]) {
    const __m128i byPlane = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m128i q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 4 * i)), byPlane);
    const __m128i lo01 = _mm_unpacklo_epi32(q[0], q[1]), lo23 = _mm_unpacklo_epi32(q[2], q[3]);
    const __m128i hi01 = _mm_unpackhi_epi32(q[0], q[1]), hi23 = _mm_unpackhi_epi32(q[2], q[3]);
    planes[0] = _mm_unpacklo_epi64(lo01, lo23);
    planes[1] = _mm_unpackhi_epi64(lo01, lo23);
    planes[2] = _mm_unpacklo_epi64(hi01, hi23);
    planes[3] = _mm_unpackhi_epi64(hi01, hi23);
}
// Sixteen pixels of the 8 bytes at s.
GRAFEDIT_TARGET("ssse3") inline void lookUp16(const std::uint8_t* s, std::uint32_t* d, const __m128i p[4]) {
    const __m128i nibble = _mm_set1_epi8(15);
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
    const __m128i index = _mm_unpacklo_epi8(high, _mm_and_si128(bytes, nibble));
    const __m128i pb = _mm_shuffle_epi8(p[0], index), pg = _mm_shuffle_epi8(p[1], index);
    const __m128i pr = _mm_shuffle_epi8(p[2], index), pa = _mm_shuffle_epi8(p[3], index);
    const __m128i bg0 = _mm_unpacklo_epi8(pb, pg), bg1 = _mm_unpackhi_epi8(pb, pg);
    const __m128i ra0 = _mm_unpacklo_epi8(pr, pa), ra1 = _mm_unpackhi_epi8(pr, pa);
    __m128i* out = reinterpret_cast<__m128i*>(d);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(bg0, ra0));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg0, ra0));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bg1, ra1));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bg1, ra1));
}
}  // namespace

GRAFEDIT_TARGET("ssse3") void ssse3::lookUp4(const std::uint8_t* s, std::uint32_t* d, int n,
                                            const std::uint32_t* t) {
    if (n < 16) return scalar::lookUp4(s, d, n, t);
    __m128i planes[4];
    bytePlanes(t, planes);
    int x = 0;
    for (; x + 16 <= n; x += 16) lookUp16(s + x / 2, d + x, planes);
    scalar::lookUp4(s + x / 2, d + x, n - x, t);
}

// The shuffle that puts byte from[k] of each of four pixels into byte k of
// its word (0x80, which the shuffle makes 0, where from[k] is 4).
namespace {
GRAFEDIT_TARGET("ssse3") __m128i reorderShuffle(const ByteOrder& o) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) word |= std::uint32_t(o.from[k] < 4 ? o.from[k] : 0x80) << (8 * k);
    return _mm_add_epi8(_mm_set1_epi32(static_cast<int>(word)),
                        _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
}
}  // namespace

// Four pixels a shuffle; without alpha the top byte is zeroed by the
// shuffle and set by the OR.
GRAFEDIT_TARGET("ssse3") std::uint32_t ssse3::reorder32(const std::uint8_t* s, std::uint32_t* d,
                                                       int n, const ByteOrder& o) {
    const bool alpha = o.from[3] < 4;
    const __m128i shuffle = reorderShuffle(o);
    const __m128i opaque = _mm_set1_epi32(alpha ? 0 : static_cast<int>(kOpaque));
    __m128i all = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
        const __m128i w = _mm_or_si128(_mm_shuffle_epi8(v, shuffle), opaque);
        all = _mm_or_si128(all, w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), w);
    }
    all = _mm_or_si128(all, _mm_srli_si128(all, 8));
    all = _mm_or_si128(all, _mm_srli_si128(all, 4));
    const std::uint32_t alphas = alpha ? static_cast<std::uint32_t>(_mm_cvtsi128_si32(all)) >> 24 : 0;
    return alphas | scalar::reorder32(s + 4 * x, d + x, n - x, o);
}

// Eight colours a step, looked up one by one into a vector: the indices'
// bytes are taken two at a time from the low two bytes of a register (each
// a byte register of its own), and each colour is loaded straight into its
// lane. Compilers shift and mask each index out on its own, which takes
// half as many instructions again, and the processor gathers no faster.
GRAFEDIT_TARGET("avx2") void avx2::lookUp8(const std::uint8_t* s, std::uint32_t* d, int n,
                                          const std::uint32_t* t) {
    // The whole loop in assembly, its head on a 32-byte boundary: where the
    // compiler's loop fell in the code moved its time by a third.
    const int x = n / 8 * 8;
    if (x > 0) {
        const std::uint8_t* from = s;
        std::uint32_t* to = d;
        const std::uint8_t* const end = s + x;
        std::uint64_t v, i, j;
        asm volatile(
            ".p2align 5\n"
            "1:\n\t"
            "movq (%[s]), %[v]\n\t"
            "movzbl %b[v], %k[i]\n\t"
            "movzbl %h[v], %k[j]\n\t"
            "shrq $16, %[v]\n\t"
            "vmovd (%[t],%[i],4), %%xmm0\n\t"
            "vpinsrd $1, (%[t],%[j],4), %%xmm0, %%xmm0\n\t"
            "movzbl %b[v], %k[i]\n\t"
            "movzbl %h[v], %k[j]\n\t"
            "shrq $16, %[v]\n\t"
            "vpinsrd $2, (%[t],%[i],4), %%xmm0, %%xmm0\n\t"
            "vpinsrd $3, (%[t],%[j],4), %%xmm0, %%xmm0\n\t"
            "movzbl %b[v], %k[i]\n\t"
            "movzbl %h[v], %k[j]\n\t"
            "shrq $16, %[v]\n\t"
            "vmovd (%[t],%[i],4), %%xmm1\n\t"
            "vpinsrd $1, (%[t],%[j],4), %%xmm1, %%xmm1\n\t"
            "movzbl %b[v], %k[i]\n\t"
            "movzbl %h[v], %k[j]\n\t"
            "vpinsrd $2, (%[t],%[i],4), %%xmm1, %%xmm1\n\t"
            "vpinsrd $3, (%[t],%[j],4), %%xmm1, %%xmm1\n\t"
            "addq $8, %[s]\n\t"
            "vinserti128 $1, %%xmm1, %%ymm0, %%ymm0\n\t"
            "addq $32, %[d]\n\t"
            "vmovdqu %%ymm0, -32(%[d])\n\t"
            "cmpq %[e], %[s]\n\t"
            "jne 1b"
            : [s] "+r"(from), [d] "+r"(to), [v] "=&Q"(v), [i] "=&Q"(i), [j] "=&Q"(j),
              "=m"(*reinterpret_cast<std::uint32_t(*)[]>(d))
            : [t] "r"(t), [e] "r"(end), "m"(*reinterpret_cast<const std::uint32_t(*)[256]>(t))
            // The indices it reads, of a length known only when it runs:
            // clang takes no input operand of an array of unknown bound.
            : "xmm0", "xmm1", "cc", "memory");
    }
    scalar::lookUp8(s + x, d + x, n - x, t);
}

// The short runs 32 bytes a store, each colour loaded straight into all
// lanes: stores that miss the cache go at one a cycle whatever their width,
// and the loop is short of instructions more than of anything else, so the
// row is reached through a pointer rather than a position.
namespace {
// A run's 8 colours: one, or two in turn.
template <bool kNibbles>
GRAFEDIT_TARGET("avx2") inline __m256i runColours(const std::uint32_t* p, unsigned v) {
    if (!kNibbles) return _mm256_set1_epi32(static_cast<int>(p[v]));
    return _mm256_unpacklo_epi32(_mm256_set1_epi32(static_cast<int>(p[v >> 4])),
                                 _mm256_set1_epi32(static_cast<int>(p[v & 15])));
}

template <bool kNibbles>
GRAFEDIT_TARGET("avx2")
const std::uint8_t* runsAvx2(const std::uint8_t* c, const std::uint8_t* end, std::uint32_t* line, int& at,
                             int last, const std::uint32_t* p) {
    std::uint32_t* d = line + at;
    const std::uint32_t* const stop = line + last;
    const std::uint8_t* const pairsEnd = c + (end - c) / 4 * 4;
    for (; c != pairsEnd; c += 4) {
        const unsigned n = c[0], v = c[1], m = c[2], u = c[3];
        if (((n - 1) | (m - 1)) > 15u || d + n > stop) break;
        const __m256i a = runColours<kNibbles>(p, v), b = runColours<kNibbles>(p, u);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a);
        if (n > 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8), a);
        d += n;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), b);
        if (m > 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8), b);
        d += m;
    }
    for (; end - c >= 2; c += 2) {
        const unsigned n = c[0], v = c[1];
        if (n - 1 > 15u || d > stop) break;
        const __m256i a = runColours<kNibbles>(p, v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a);
        if (n > 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8), a);
        d += n;
    }
    at = int(d - line);
    return c;
}
}  // namespace

GRAFEDIT_TARGET("avx2")
const std::uint8_t* avx2::shortRuns(const std::uint8_t* c, const std::uint8_t* end, std::uint32_t* line,
                                    int& x, int last, const std::uint32_t* table, bool nibbles) {
    return nibbles ? runsAvx2<true>(c, end, line, x, last, table) : runsAvx2<false>(c, end, line, x, last, table);
}

// The same loops twice as wide. Each 256-bit step works in two 128-bit
// halves, as the shuffles do; the halves' words are put in order before
// they are stored.
GRAFEDIT_TARGET("avx2") void avx2::lookUp1(const std::uint8_t* s, std::uint32_t* d, int n,
                                          const std::uint32_t* t) {
    const __m256i first = _mm256_set1_epi32(static_cast<int>(t[0]));
    const __m256i change = _mm256_set1_epi32(static_cast<int>(t[0] ^ t[1]));
    const __m256i bits = _mm256_setr_epi32(128, 64, 32, 16, 8, 4, 2, 1);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i byte = _mm256_set1_epi32(s[x >> 3]);
        const __m256i set = _mm256_cmpeq_epi32(_mm256_and_si256(byte, bits), bits);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_xor_si256(first, _mm256_and_si256(set, change)));
    }
    scalar::lookUp1(s + (x >> 3), d + x, n - x, t);
}

GRAFEDIT_TARGET("avx2") void avx2::unpack16(const std::uint8_t* s, std::uint32_t* d, int n,
                                           Layout16 layout) {
    const Widen16 k = widen16(layout);
    const bool r555 = layout == Layout16::Rgb555;
    const __m256i five = _mm256_set1_epi16(31), times33 = _mm256_set1_epi16(33);
    const __m256i greenMask = _mm256_set1_epi16(static_cast<short>(k.greenMask));
    const __m256i greenTimes = _mm256_set1_epi16(static_cast<short>(k.greenTimes));
    const __m256i redMask = _mm256_set1_epi16(static_cast<short>(k.redMask));
    const __m256i redTimes = _mm256_set1_epi16(static_cast<short>(k.redTimes));
    const __m256i highByte = _mm256_set1_epi16(static_cast<short>(0xFF00));
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * x));
        const __m256i b = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(v, five), times33), 2);
        const __m256i gv = _mm256_and_si256(v, greenMask);
        const __m256i g = r555 ? _mm256_and_si256(_mm256_mullo_epi16(gv, greenTimes), highByte)
                               : _mm256_slli_epi16(_mm256_mulhi_epu16(gv, greenTimes), 8);
        const __m256i r = _mm256_mulhi_epu16(_mm256_and_si256(v, redMask), redTimes);
        const __m256i bg = _mm256_or_si256(b, g);
        const __m256i ra = _mm256_or_si256(r, highByte);
        const __m256i lo = _mm256_unpacklo_epi16(bg, ra), hi = _mm256_unpackhi_epi16(bg, ra);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    sse2::unpack16(s + 2 * x, d + x, n - x, layout);
}

GRAFEDIT_TARGET("avx2") void avx2::lookUp4(const std::uint8_t* s, std::uint32_t* d, int n,
                                          const std::uint32_t* t) {
    if (n < 16) return scalar::lookUp4(s, d, n, t);
    __m128i planes[4];
    bytePlanes(t, planes);
    const __m256i b = _mm256_broadcastsi128_si256(planes[0]), g = _mm256_broadcastsi128_si256(planes[1]);
    const __m256i r = _mm256_broadcastsi128_si256(planes[2]), a = _mm256_broadcastsi128_si256(planes[3]);
    const __m128i nibble = _mm_set1_epi8(15);
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x / 2));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble), low = _mm_and_si128(bytes, nibble);
        const __m256i index = _mm256_set_m128i(_mm_unpackhi_epi8(high, low), _mm_unpacklo_epi8(high, low));
        const __m256i pb = _mm256_shuffle_epi8(b, index), pg = _mm256_shuffle_epi8(g, index);
        const __m256i pr = _mm256_shuffle_epi8(r, index), pa = _mm256_shuffle_epi8(a, index);
        const __m256i bg0 = _mm256_unpacklo_epi8(pb, pg), bg1 = _mm256_unpackhi_epi8(pb, pg);
        const __m256i ra0 = _mm256_unpacklo_epi8(pr, pa), ra1 = _mm256_unpackhi_epi8(pr, pa);
        const __m256i w0 = _mm256_unpacklo_epi16(bg0, ra0), w1 = _mm256_unpackhi_epi16(bg0, ra0);
        const __m256i w2 = _mm256_unpacklo_epi16(bg1, ra1), w3 = _mm256_unpackhi_epi16(bg1, ra1);
        __m256i* out = reinterpret_cast<__m256i*>(d + x);
        _mm256_storeu_si256(out, _mm256_permute2x128_si256(w0, w1, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(w2, w3, 0x20));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(w0, w1, 0x31));
        _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(w2, w3, 0x31));
    }
    for (; x + 16 <= n; x += 16) lookUp16(s + x / 2, d + x, planes);
    scalar::lookUp4(s + x / 2, d + x, n - x, t);
}

GRAFEDIT_TARGET("avx2") std::uint32_t avx2::reorder32(const std::uint8_t* s, std::uint32_t* d, int n,
                                                     const ByteOrder& o) {
    const bool alpha = o.from[3] < 4;
    const __m256i shuffle = _mm256_broadcastsi128_si256(reorderShuffle(o));
    const __m256i opaque = _mm256_set1_epi32(alpha ? 0 : static_cast<int>(kOpaque));
    __m256i all = _mm256_setzero_si256();
    // The usual order, blue, green, red (and alpha), needs no shuffle.
    const bool usual = o.from[0] == 0 && o.from[1] == 1 && o.from[2] == 2;
    int x = 0;
    if (usual) {
        for (; x + 8 <= n; x += 8) {
            const __m256i w = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x)), opaque);
            all = _mm256_or_si256(all, w);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), w);
        }
    }
    for (; x + 8 <= n; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
        const __m256i w = _mm256_or_si256(_mm256_shuffle_epi8(v, shuffle), opaque);
        all = _mm256_or_si256(all, w);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), w);
    }
    __m128i half = _mm_or_si128(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
    half = _mm_or_si128(half, _mm_srli_si128(half, 8));
    half = _mm_or_si128(half, _mm_srli_si128(half, 4));
    const std::uint32_t alphas = alpha ? static_cast<std::uint32_t>(_mm_cvtsi128_si32(half)) >> 24 : 0;
    return alphas | scalar::reorder32(s + 4 * x, d + x, n - x, o);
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

const std::uint8_t* shortRuns(const std::uint8_t* c, const std::uint8_t* end, std::uint32_t* line, int& x,
                              int last, const std::uint32_t* table, bool nibbles) {
#if GRAFEDIT_VECTOR
    if (simd::has(simd::Isa::Avx2)) return avx2::shortRuns(c, end, line, x, last, table, nibbles);
    return sse2::shortRuns(c, end, line, x, last, table, nibbles);
#else
    return scalar::shortRuns(c, end, line, x, last, table, nibbles);
#endif
}

void lookUp8(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table) {
#if GRAFEDIT_VECTOR
    if (simd::has(simd::Isa::Avx2)) return avx2::lookUp8(src, dst, n, table);
#endif
    scalar::lookUp8(src, dst, n, table);
}

void lookUp4(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table) {
#if GRAFEDIT_VECTOR
    if (simd::has(simd::Isa::Avx2)) return avx2::lookUp4(src, dst, n, table);
    if (simd::has(simd::Isa::Ssse3)) return ssse3::lookUp4(src, dst, n, table);
#endif
    scalar::lookUp4(src, dst, n, table);
}

void lookUp1(const std::uint8_t* src, std::uint32_t* dst, int n, const std::uint32_t* table) {
#if GRAFEDIT_VECTOR
    if (simd::has(simd::Isa::Avx2)) return avx2::lookUp1(src, dst, n, table);
    sse2::lookUp1(src, dst, n, table);
#else
    scalar::lookUp1(src, dst, n, table);
#endif
}

void unpack16(const std::uint8_t* src, std::uint32_t* dst, int n, Layout16 layout) {
#if GRAFEDIT_VECTOR
    if (simd::has(simd::Isa::Avx2)) return avx2::unpack16(src, dst, n, layout);
    sse2::unpack16(src, dst, n, layout);
#else
    scalar::unpack16(src, dst, n, layout);
#endif
}

std::uint32_t reorder32(const std::uint8_t* src, std::uint32_t* dst, int n, const ByteOrder& order) {
#if GRAFEDIT_VECTOR
    if (simd::has(simd::Isa::Avx2)) return avx2::reorder32(src, dst, n, order);
    if (simd::has(simd::Isa::Ssse3)) return ssse3::reorder32(src, dst, n, order);
#endif
    return scalar::reorder32(src, dst, n, order);
}

}  // namespace bmp_rows
