#include "fill.h"

#include <algorithm>
#include <vector>

#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace raster {
namespace {

constexpr std::uint32_t kRgb = 0x00FFFFFFu;

inline bool matches(std::uint32_t pixel, std::uint32_t target) {
    return ((pixel ^ target) & kRgb) == 0;
}

// The first x in [from, end) whose pixel matches the target; `end` when
// there is none.
int findMatch(const std::uint32_t* row, int from, int end, std::uint32_t target) {
    int x = from;
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi32(static_cast<int>(target & kRgb));
    const __m128i m = _mm_set1_epi32(static_cast<int>(kRgb));
    for (; end - x >= 8; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 4));
        const int ea = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(a, m), t)));
        const int eb = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(b, m), t)));
        const int bits = ea | (eb << 4);
        if (bits != 0) return x + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    for (; x < end; ++x)
        if (matches(row[x], target)) return x;
    return end;
}

// What the search does to each region pixel it finds, so that it stops
// matching: store the brush's solid colour, or mark it by flipping the
// lowest blue bit (undone when the brush is painted afterwards).
struct SolidInk {
    std::uint32_t value;
    void pixel(std::uint32_t* p) const { *p = value; }
    void span(std::uint32_t* row, int a, int b) const {
        blendRun<Blend::Copy>(row + a, b - a + 1, value);
    }
#if defined(__SSE2__)
    __m128i vec(__m128i) const { return _mm_set1_epi32(static_cast<int>(value)); }
#endif
};
struct MarkInk {
    void pixel(std::uint32_t* p) const { *p ^= 1u; }
    void span(std::uint32_t* row, int a, int b) const {
        blendRun<Blend::NotXor>(row + a, b - a + 1, 1u);
    }
#if defined(__SSE2__)
    __m128i vec(__m128i v) const { return _mm_xor_si128(v, _mm_set1_epi32(1)); }
#endif
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GRAFEDIT_FILL_AVX2 1
// The solid paint of a long run, 8 pixels a step, for processors with AVX2.
__attribute__((target("avx2"))) int paintRightAvx2(std::uint32_t* row, int x, int end,
                                                   std::uint32_t target, std::uint32_t value) {
    const __m256i t = _mm256_set1_epi32(static_cast<int>(target & kRgb));
    const __m256i m = _mm256_set1_epi32(static_cast<int>(kRgb));
    const __m256i ink = _mm256_set1_epi32(static_cast<int>(value));
    for (; end - x >= 16; x += 16) {
        __m256i* qa = reinterpret_cast<__m256i*>(row + x);
        __m256i* qb = reinterpret_cast<__m256i*>(row + x + 8);
        const __m256i a = _mm256_loadu_si256(qa), b = _mm256_loadu_si256(qb);
        const unsigned ea = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(a, m), t))));
        const unsigned eb = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(b, m), t))));
        const unsigned bits = ea | (eb << 8);
        if (bits != 0xFFFFu) {
            const int n = __builtin_ctz(~bits & 0xFFFFu);
            for (int i = 0; i < n; ++i) row[x + i] = value;
            return x + n;
        }
        _mm256_storeu_si256(qa, ink);
        _mm256_storeu_si256(qb, ink);
    }
    for (; x < end && matches(row[x], target); ++x) row[x] = value;
    return x;
}
const bool kHaveAvx2 = [] {
    __builtin_cpu_init();  // this may run before the runtime's own initialisation
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Paints the matching pixels from `from` rightwards, in the same pass that
// finds them; returns the first x that does not match (or `end`).
template <class Ink>
int paintRight(std::uint32_t* row, int from, int end, std::uint32_t target, const Ink& ink) {
    int x = from;
#if defined(GRAFEDIT_FILL_AVX2)
    if constexpr (std::is_same_v<Ink, SolidInk>)
        if (kHaveAvx2 && end - x >= 32) return paintRightAvx2(row, x, end, target, ink.value);
#endif
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi32(static_cast<int>(target & kRgb));
    const __m128i m = _mm_set1_epi32(static_cast<int>(kRgb));
    for (; end - x >= 8; x += 8) {
        __m128i* qa = reinterpret_cast<__m128i*>(row + x);
        __m128i* qb = reinterpret_cast<__m128i*>(row + x + 4);
        const __m128i a = _mm_loadu_si128(qa), b = _mm_loadu_si128(qb);
        const int ea = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(a, m), t)));
        const int eb = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(b, m), t)));
        const int bits = ea | (eb << 4);
        if (bits != 0xFF) {
            const int n = __builtin_ctz(static_cast<unsigned>(~bits & 0xFF));
            for (int i = 0; i < n; ++i) ink.pixel(row + x + i);
            return x + n;
        }
        _mm_storeu_si128(qa, ink.vec(a));
        _mm_storeu_si128(qb, ink.vec(b));
    }
#endif
    for (; x < end && matches(row[x], target); ++x) ink.pixel(row + x);
    return x;
}

// Paints the matching pixels left of x; returns the leftmost painted (or x).
template <class Ink>
int paintLeft(std::uint32_t* row, int x, std::uint32_t target, const Ink& ink) {
    while (x > 0 && matches(row[x - 1], target)) ink.pixel(row + --x);
    return x;
}

constexpr int kPrefetchRows = 6;
constexpr int kNarrow = 16;

// Whether columns a..b of the row are exactly one run: all matching, with
// no matching pixel just beyond either end.
inline bool exactRun(const std::uint32_t* row, int a, int b, int w, std::uint32_t target) {
    if (a > 0 && matches(row[a - 1], target)) return false;
    if (b + 1 < w && matches(row[b + 1], target)) return false;
    for (int x = a; x <= b; ++x)
        if (!matches(row[x], target)) return false;
    return true;
}

// A row to look at: row y within columns xl..xr, where the row y - dy
// (where this entry came from) is already painted on xl..xr.
struct Segment {
    int y, xl, xr, dy;
};

// The span seed fill: every region pixel is found once, in runs, painted
// by `ink` as it is found (so it no longer matches), and each run is
// reported to `found(y, a, b)`. The stack holds segments, never pixels,
// and a row's parent span is not scanned again. The last run found on a
// row carries on to the next row without going through the stack.
template <class Ink, class Found>
void spanFill(Surface& s, int sx, int sy, std::uint32_t target, const Ink& ink, Found found) {
    const int w = s.width(), h = s.height();
    std::vector<Segment> stack;
    stack.reserve(256);
    auto push = [&](int y, int xl, int xr, int dy) {
        if (y >= 0 && y < h) stack.push_back({y, xl, xr, dy});
    };
    std::uint32_t* row = s.row(sy);
    const int r = paintRight(row, sx, w, target, ink) - 1;
    const int l = paintLeft(row, sx, target, ink);
    found(sy, l, r);
    push(sy + 1, l, r, 1);
    push(sy - 1, l, r, -1);
    while (!stack.empty()) {
        Segment g = stack.back();
        stack.pop_back();
        for (;;) {
            row = s.row(g.y);
            Segment next{-1, 0, 0, 0};
            int runs = 0;
            bool exact = false;  // one run, exactly the segment's columns
            int x = g.xl;
            while (x <= g.xr) {
                if (!matches(row[x], target)) {
                    x = findMatch(row, x + 1, g.xr + 1, target);
                    if (x > g.xr) break;
                }
                const int b = paintRight(row, x, w, target, ink) - 1;
                const int a = x == g.xl ? paintLeft(row, x, target, ink) : x;
                found(g.y, a, b);
                ++runs;
                exact = a == g.xl && b == g.xr;
                if (next.y >= 0) stack.push_back(next);
                const int ny = g.y + g.dy;
                if (ny >= 0 && ny < h) next = {ny, a, b, g.dy};
                if (a < g.xl) push(g.y - g.dy, a, g.xl - 1, -g.dy);
                if (b > g.xr) push(g.y - g.dy, g.xr + 1, b, -g.dy);
                x = b + 1;
            }
            if (next.y < 0) break;
            g = next;
            if (runs != 1 || !exact || g.xr - g.xl >= kNarrow) continue;
            // A narrow run that the next rows repeat exactly (a corridor):
            // walk down it without scanning or stacking, fetching a few
            // rows ahead. The first row that differs goes back to the
            // general step.
            bool atEdge = false;
            for (;;) {
                row = s.row(g.y);
                if (!exactRun(row, g.xl, g.xr, w, target)) break;
                ink.span(row, g.xl, g.xr);
                found(g.y, g.xl, g.xr);
                const int ahead = g.y + kPrefetchRows * g.dy;
                if (ahead >= 0 && ahead < h) __builtin_prefetch(s.row(ahead) + g.xl, 1);
                g.y += g.dy;
                if (g.y < 0 || g.y >= h) {
                    atEdge = true;
                    break;
                }
            }
            if (atEdge) break;
        }
    }
}

struct Bounds {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty while x1 < x0
    void add(int y, int a, int b) {
        if (x1 < x0) {
            *this = {a, y, b, y};
            return;
        }
        x0 = std::min(x0, a);
        x1 = std::max(x1, b);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    PixelRect rect() const { return x1 < x0 ? PixelRect{} : PixelRect{x0, y0, x1 + 1, y1 + 1}; }
};

}  // namespace

void floodFill(Surface& s, int x, int y, std::uint32_t target, std::uint32_t ink, Blend mode,
               TBrushStyle style) {
    Bounds bounds;
    if (mode == Blend::Copy && style == bsSolid && !matches(ink, target)) {
        // Painted pixels stop matching at once: paint while searching.
        spanFill(s, x, y, target, SolidInk{ink}, [&](int ry, int a, int b) { bounds.add(ry, a, b); });
        s.markChanged(bounds.rect());
        return;
    }
    // A hatch, the not-xor mode or a brush of the region's own colour can
    // leave painted pixels matching. Find the region first, marking its
    // pixels, then restore each and paint it with the brush.
    struct Run {
        int y, a, b;
    };
    std::vector<Run> runs;
    spanFill(s, x, y, target, MarkInk{}, [&](int ry, int a, int b) {
        runs.push_back({ry, a, b});
        bounds.add(ry, a, b);
    });
    for (const Run& r : runs) {
        std::uint32_t* row = s.row(r.y);
        for (int i = r.a; i <= r.b; ++i) row[i] ^= 1u;
        if (mode == Blend::Copy)
            brushRun<Blend::Copy>(row, r.y, r.a, r.b + 1, ink, style);
        else
            brushRun<Blend::NotXor>(row, r.y, r.a, r.b + 1, ink, style);
    }
    s.markChanged(bounds.rect());
}

}  // namespace raster
