#include "fill.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace raster {
namespace {

constexpr std::uint32_t kRgb = 0x00FFFFFFu;

inline bool matches(std::uint32_t pixel, std::uint32_t target) {
    return ((pixel ^ target) & kRgb) == 0;
}

// The first x in [from, end) whose pixel matches the target (Match) or
// does not (!Match); `end` when there is none.
template <bool Match>
int scan(const std::uint32_t* row, int from, int end, std::uint32_t target) {
    int x = from;
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi32(static_cast<int>(target & kRgb));
    const __m128i m = _mm_set1_epi32(static_cast<int>(kRgb));
    for (; end - x >= 8; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 4));
        const int ea = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(a, m), t)));
        const int eb = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(b, m), t)));
        int bits = ea | (eb << 4);
        if constexpr (!Match) bits = ~bits & 0xFF;
        if (bits != 0) return x + __builtin_ctz(static_cast<unsigned>(bits));
    }
#endif
    for (; x < end; ++x)
        if (matches(row[x], target) == Match) return x;
    return end;
}

int extendLeft(const std::uint32_t* row, int x, std::uint32_t target) {
    while (x > 0 && matches(row[x - 1], target)) --x;
    return x;
}

// A row to look at: row y within columns xl..xr, where the row y - dy
// (where this entry came from) is already painted on xl..xr.
struct Segment {
    int y, xl, xr, dy;
};

// The span seed fill: every region pixel is found once, in runs, and
// handed to `paint(row, y, a, b)` (columns a..b), which must leave them
// no longer matching the target. The stack holds segments, never pixels,
// and a row's parent span is not scanned again.
template <class Paint>
void spanFill(Surface& s, int sx, int sy, std::uint32_t target, Paint paint) {
    const int w = s.width(), h = s.height();
    std::vector<Segment> stack;
    stack.reserve(256);
    auto push = [&](int y, int xl, int xr, int dy) {
        if (y >= 0 && y < h) stack.push_back({y, xl, xr, dy});
    };
    std::uint32_t* row = s.row(sy);
    const int l = extendLeft(row, sx, target);
    const int r = scan<false>(row, sx, w, target) - 1;
    paint(row, sy, l, r);
    push(sy + 1, l, r, 1);
    push(sy - 1, l, r, -1);
    while (!stack.empty()) {
        const Segment g = stack.back();
        stack.pop_back();
        row = s.row(g.y);
        int x = g.xl;
        while (x <= g.xr) {
            x = scan<true>(row, x, g.xr + 1, target);
            if (x > g.xr) break;
            const int a = x == g.xl ? extendLeft(row, x, target) : x;
            const int b = scan<false>(row, x + 1, w, target) - 1;
            paint(row, g.y, a, b);
            push(g.y + g.dy, a, b, g.dy);
            if (a < g.xl) push(g.y - g.dy, a, g.xl - 1, -g.dy);
            if (b > g.xr) push(g.y - g.dy, g.xr + 1, b, -g.dy);
            x = b + 1;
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
        spanFill(s, x, y, target, [&](std::uint32_t* row, int ry, int a, int b) {
            std::fill(row + a, row + b + 1, ink);
            bounds.add(ry, a, b);
        });
        s.markChanged(bounds.rect());
        return;
    }
    // A hatch, the not-xor mode or a brush of the region's own colour can
    // leave painted pixels matching. Find the region first, marking its
    // pixels by flipping their lowest blue bit, then restore each and paint.
    struct Run {
        int y, a, b;
    };
    std::vector<Run> runs;
    spanFill(s, x, y, target, [&](std::uint32_t* row, int ry, int a, int b) {
        for (int i = a; i <= b; ++i) row[i] ^= 1u;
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
