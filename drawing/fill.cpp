#include "fill.h"

#include <vector>

namespace raster {
namespace {

inline bool matches(std::uint32_t pixel, std::uint32_t target) {
    return ((pixel ^ target) & kRgbBits) == 0;
}

// The leftmost x' <= x such that x'..x-1 all match (x itself when x - 1
// does not).
inline int runStart(const std::uint32_t* row, int x, std::uint32_t target) {
    while (x > 0 && matches(row[x - 1], target)) --x;
    return x;
}

constexpr int kNarrow = 16;

// A corridor is walked row by row, one surface stride a step, which the
// processor's own prefetching does not follow; fetching a few rows ahead
// makes a fill of many narrow corridors (bench_draw's comb case) about 1.4
// times as fast.
constexpr int kPrefetchRows = 6;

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
// (where this entry came from) is already claimed on xl..xr.
struct Segment {
    int y, xl, xr, dy;
};

// The span seed fill: every region pixel is found once, in runs, and each
// run is handed to `claim(y, a, b)` as soon as it is found, which must
// leave its pixels no longer matching. The stack holds segments, never
// pixels, and a row's parent span is not scanned again. The last run found
// on a row carries on to the next row without going through the stack.
template <class Claim>
void spanFill(Surface& s, int sx, int sy, std::uint32_t target, Claim claim) {
    const int w = s.width(), h = s.height();
    std::vector<Segment> stack;
    stack.reserve(256);
    auto push = [&](int y, int xl, int xr, int dy) {
        if (y >= 0 && y < h) stack.push_back({y, xl, xr, dy});
    };
    const std::uint32_t* row = s.row(sy);
    const int r = findMismatch(row, sx, w, target) - 1;
    const int l = runStart(row, sx, target);
    claim(sy, l, r);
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
                const int b = findMismatch(row, x + 1, w, target) - 1;
                const int a = x == g.xl ? runStart(row, x, target) : x;
                claim(g.y, a, b);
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
            // walk down it without scanning or stacking, fetching a few rows
            // ahead. The first row that differs goes back to the general step.
            bool atEdge = false;
            for (;;) {
                if (!exactRun(s.row(g.y), g.xl, g.xr, w, target)) break;
                claim(g.y, g.xl, g.xr);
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

}  // namespace

template <Blend B>
void floodFill(Painter<B>& p, Surface& s, int x, int y, std::uint32_t target) {
    if (p.brushReplaces(target)) {
        // Painted pixels stop matching at once: paint each run as it is found.
        spanFill(s, x, y, target, [&](int ry, int a, int b) { p.brushSpan(ry, a, b); });
        return;
    }
    // A hatch, the not-xor mode or a brush of the region's own colour can
    // leave painted pixels matching. Find the region first, marking its
    // pixels by flipping their lowest blue bit so that they stop matching,
    // then take each mark back and hand the run to the sink.
    struct Run {
        int y, a, b;
    };
    std::vector<Run> runs;
    spanFill(s, x, y, target, [&](int ry, int a, int b) {
        xorWords(s.row(ry) + a, b - a + 1, 1u);
        runs.push_back({ry, a, b});
    });
    for (const Run& r : runs) {
        xorWords(s.row(r.y) + r.a, r.b - r.a + 1, 1u);
        p.brushSpan(r.y, r.a, r.b);
    }
}

template void floodFill(Painter<Blend::Copy>&, Surface&, int, int, std::uint32_t);
template void floodFill(Painter<Blend::NotXor>&, Surface&, int, int, std::uint32_t);

}  // namespace raster
