#include "fill.h"

#include <algorithm>
#include <new>
#include <stdexcept>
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

// The runs a fill has taken, in order. Rows next to each other with the
// same columns share one entry, so a rectangle or a corridor costs one
// entry, not one per row. It is what makes a fill all or nothing: when
// memory runs out part-way, the runs taken so far are put back.
class RunLog {
public:
    // Room for one more entry, made before the pixels of the next run
    // change, so that add() cannot fail once they have.
    void makeRoom() {
        if (entries_.size() == entries_.capacity())
            entries_.reserve(std::max<std::size_t>(64, 2 * entries_.capacity()));
    }
    void add(int y, int a, int b) {
        if (!entries_.empty()) {
            Entry& e = entries_.back();
            if (e.a == a && e.b == b) {
                if (y == e.bottom + 1) {
                    e.bottom = y;
                    return;
                }
                if (y == e.top - 1) {
                    e.top = y;
                    return;
                }
            }
        }
        entries_.push_back({y, y, a, b});
    }
    // f(y, a, b) for every run.
    template <class F>
    void forEach(F f) const {
        for (const Entry& e : entries_)
            for (int y = e.top; y <= e.bottom; ++y) f(y, e.a, e.b);
    }

private:
    struct Entry {
        int top, bottom, a, b;  // rows top..bottom, columns a..b
    };
    std::vector<Entry> entries_;
};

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

// The span seed fill: every region pixel is found once, in runs, and the
// stack holds segments, never pixels; a row's parent span is not scanned
// again, and the last run found on a row carries on to the next row
// without going through the stack. The search leaves each pixel it finds
// no longer matching, through the policy `take`:
//  - right(y, x): the matching pixels from x (which matches) rightwards,
//    taken; returns the first x beyond them;
//  - left(y, x): those left of x, taken; returns the leftmost (or x);
//  - found(y, a, b): the whole run a..b, found by the two above;
//  - whole(y, a, b): the run a..b, known to match, taken at once.
template <class Take>
void spanFill(Surface& s, int sx, int sy, std::uint32_t target, Take& take) {
    const int w = s.width(), h = s.height();
    std::vector<Segment> stack;
    stack.reserve(256);
    auto push = [&](int y, int xl, int xr, int dy) {
        if (y >= 0 && y < h) stack.push_back({y, xl, xr, dy});
    };
    const int r = take.right(sy, sx) - 1;
    const int l = take.left(sy, sx);
    take.found(sy, l, r);
    push(sy + 1, l, r, 1);
    push(sy - 1, l, r, -1);
    while (!stack.empty()) {
        Segment g = stack.back();
        stack.pop_back();
        for (;;) {
            const std::uint32_t* row = s.row(g.y);
            Segment next{-1, 0, 0, 0};
            int runs = 0;
            bool exact = false;  // one run, exactly the segment's columns
            int x = g.xl;
            while (x <= g.xr) {
                if (!matches(row[x], target)) {
                    x = findMatch(row, x + 1, g.xr + 1, target);
                    if (x > g.xr) break;
                }
                const int b = take.right(g.y, x) - 1;
                const int a = x == g.xl ? take.left(g.y, x) : x;
                take.found(g.y, a, b);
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
                take.whole(g.y, g.xl, g.xr);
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

// A solid brush of another colour, copied: the sink paints each pixel as
// the search finds it, which is what makes it stop matching. Every pixel
// painted had the target's RGB and, on a surface without alpha of its
// own, an opaque alpha byte, so the log of runs is all it takes to put
// them back.
template <Blend B>
struct PaintAsFound {
    Painter<B>& p;
    Surface& s;
    std::uint32_t target;
    RunLog log;

    int right(int y, int x) {
        log.makeRoom();
        return p.brushWhile(y, x, s.width(), target);
    }
    int left(int y, int x) {
        const int a = runStart(s.row(y), x, target);
        if (a < x) p.brushSpan(y, a, x - 1);
        return a;
    }
    void found(int y, int a, int b) { log.add(y, a, b); }
    void whole(int y, int a, int b) {
        log.makeRoom();
        p.brushSpan(y, a, b);
        log.add(y, a, b);
    }
    void undo() {
        log.forEach([&](int y, int a, int b) {
            fillWords(s.row(y) + a, b - a + 1, 0xFF000000u | target);
        });
    }
};

// Any other brush may leave painted pixels matching: the search marks the
// region's pixels by flipping their lowest blue bit and logs the runs;
// the marks are taken back before the sink paints.
struct MarkAsFound {
    Surface& s;
    std::uint32_t target;
    RunLog log;

    int right(int y, int x) { return findMismatch(s.row(y), x, s.width(), target); }
    int left(int y, int x) { return runStart(s.row(y), x, target); }
    void found(int y, int a, int b) {
        log.makeRoom();
        xorWords(s.row(y) + a, b - a + 1, 1u);
        log.add(y, a, b);
    }
    void whole(int y, int a, int b) { found(y, a, b); }
    void undo() {
        log.forEach([&](int y, int a, int b) { xorWords(s.row(y) + a, b - a + 1, 1u); });
    }
};

// The search, all or nothing: should the segment stack or the log run out
// of memory, every pixel changed so far is put back before the error.
template <class Take>
void search(Surface& s, int x, int y, std::uint32_t target, Take& take) {
    try {
        spanFill(s, x, y, target, take);
    } catch (const std::bad_alloc&) {
        take.undo();
        throw std::runtime_error("Not enough memory to fill the area");
    }
}

}  // namespace

// A picture with alpha of its own takes the marks: painting as found would
// lose the alpha bytes that an undo needs.
template <Blend B>
void floodFill(Painter<B>& p, Surface& s, int x, int y, std::uint32_t target) {
    if (p.brushReplaces(target) && s.form() != Surface::Form::Alpha) {
        PaintAsFound<B> take{p, s, target, {}};
        search(s, x, y, target, take);
        return;
    }
    MarkAsFound take{s, target, {}};
    search(s, x, y, target, take);
    take.log.forEach([&](int ry, int a, int b) {
        xorWords(s.row(ry) + a, b - a + 1, 1u);
        p.brushSpan(ry, a, b);
    });
}

template void floodFill(Painter<Blend::Copy>&, Surface&, int, int, std::uint32_t);
template void floodFill(Painter<Blend::NotXor>&, Surface&, int, int, std::uint32_t);

}  // namespace raster
