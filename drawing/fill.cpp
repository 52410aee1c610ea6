#include "fill.h"

#include <climits>
#include <memory>
#include <new>

#include "bit_set.h"
#include "shown_error.h"

namespace raster {
namespace {

// Runs shorter than this are found pixel by pixel before they are painted.
constexpr int kShortRun = 8;

// Runs narrower than this are followed down (or up) a corridor.
constexpr int kNarrow = 16;

// A corridor is walked one row a step, a surface stride apart, which the
// processor's own prefetching does not follow: once a walk has gone
// kPrefetchAfter rows, it fetches the row kPrefetchRows ahead. In one run
// of bench_draw (a loaded machine) that made the comb case 1.5 times as
// fast; fetching from the first row on made the grid case (walks of 7 rows
// across the lines) 1.3 times as slow.
constexpr int kPrefetchRows = 12;
constexpr int kPrefetchAfter = 8;

inline bool matches(std::uint32_t pixel, std::uint32_t target) {
    return ((pixel ^ target) & kRgbBits) == 0;
}

// The leftmost x' <= x such that x'..x-1 all match (x itself when x - 1
// does not).
inline int runStart(const std::uint32_t* row, int x, std::uint32_t target) {
    while (x > 0 && matches(row[x - 1], target)) --x;
    return x;
}

// How the search takes a run that it has found, through the policy `Take`:
//  - take(y, x) takes the run of matching pixels around (x, y), which
//    matches and was not taken before, and returns its columns [a, b];
//  - whole(y, a, b) takes a..b, known to be exactly such a run;
//  - bits(y, x0, runs) takes the runs whose pixels x0 + i are the set bits;
//  - kPaints: whether a pixel taken stops matching;
//  - done() runs once the search is over.
//
// The search. Its memory is taken before any pixel changes, and it takes
// nothing more, so it either fails before the first pixel or not at all:
//  - `found`: one bit per pixel, the pixels of the region taken so far;
//  - `dirty`: one bit per 64 pixels of a row (a block), set while the block
//    may hold a pixel that matches, is not taken, and has a taken pixel
//    above or below it. It is the whole work set: no stack, no queue.
// The search sweeps down the rows and back up, taking each dirty row in
// turn, until no block is dirty. In a dirty block, the pixels with a taken
// neighbour above or below and not taken themselves come from three words
// of `found`, and those that match from one compare of the block's pixels;
// each starts a run, taken whole. A run taken on row y marks the blocks
// under it dirty on the row ahead in the sweep (to be looked at next), and
// on the row behind only the blocks where a pixel next to the run matches
// and is not taken (a look at pixels that are in the cache). Several short
// runs inside one block are grown from their seeds and taken together
// (takeBlock); a narrow run is followed along the rows that repeat it
// (walkCorridor). A block is looked at again only when a run is taken
// above or below it, and a look costs a few word operations and one
// compare of its pixels; a sweep turns where the region turns back, so a
// region of many short turns (a serpentine of 3-row corridors) costs a few
// looks per turn.
class Search {
public:
    // The words it needs for a w x h surface.
    static std::size_t wordsFor(int w, int h) {
        const std::size_t blocksPerRow = (std::size_t(w) + kWordBits - 1) / kWordBits;
        return Bits::wordsFor(std::size_t(w) * h) + Bits::wordsFor(blocksPerRow * h);
    }

    Search(Surface& s, std::uint32_t target, Word* memory)
        : s_(s),
          w_(s.width()),
          h_(s.height()),
          blocks_((std::size_t(w_) + kWordBits - 1) / kWordBits),
          target_(target),
          found_(memory),
          dirty_(memory + Bits::wordsFor(std::size_t(w_) * h_)) {}

    const Bits& found() const { return found_; }

    template <class Take>
    void run(int sx, int sy, Take& take) {
        const auto [a, b] = take(sy, sx);
        markTaken(sy, a, b);
        markAhead(sy - 1, a, b);
        markAhead(sy + 1, a, b);
        int dir = 1, y = sy;
        for (;;) {
            // The next row ahead; where there is none but the row behind has
            // work, the sweep turns there and then (where the region turns
            // back), before it looks further.
            int next = -1;
            if (rowDirty(y + dir)) {
                next = y + dir;
            } else if (rowDirty(y - dir)) {
                dir = -dir;
                next = y + dir;
            } else {
                next = dir > 0 ? dirtyRowFrom(y) : dirtyRowUpTo(y);
                if (next < 0) {
                    dir = -dir;
                    next = dir > 0 ? dirtyRowFrom(y) : dirtyRowUpTo(y);
                    if (next < 0) break;
                }
            }
            y = next;
            sweepRow(y, dir, take);
        }
        take.done();
    }

private:
    std::size_t at(int y, int x) const { return std::size_t(y) * w_ + x; }
    std::size_t blockAt(int y, int x) const { return std::size_t(y) * blocks_ + x / kWordBits; }

    // Taken pixels x..x+63 of row y (none off the surface).
    Word foundBits(int y, int x) const {
        if (y < 0 || y >= h_) return 0;
        return found_.get(at(y, x));
    }

    void markTaken(int y, int a, int b) { found_.setRange(at(y, a), std::size_t(b - a + 1)); }

    // The blocks of row y under columns a..b are dirty.
    void markAhead(int y, int a, int b) {
        if (y < 0 || y >= h_) return;
        const std::size_t first = blockAt(y, a), last = blockAt(y, b);
        dirty_.setRange(first, last - first + 1);
        dirtyRow(y);
    }

    // The blocks of row y under columns a..b that hold a pixel which
    // matches and is not taken are dirty.
    void markBehind(int y, int a, int b) {
        if (y < 0 || y >= h_) return;
        const std::uint32_t* row = s_.row(y);
        const std::size_t base = at(y, 0), end = base + b + 1;
        // Only the pixels not taken are looked at, found a word at a time.
        for (std::size_t p = found_.nextClear(base + a, end); p < end;) {
            const int x = int(p - base);
            const int n = std::min(kWordBits, b - x + 1);
            const Word open = ~found_.get(p) & lowBits(n) & matchBits(row + x, n, target_);
            int from = x + n;
            if (open != 0) {
                const int px = x + __builtin_ctzll(open);
                dirty_.set(blockAt(y, px));
                dirtyRow(y);
                from = (px / kWordBits + 1) * kWordBits;  // the next block
            }
            p = found_.nextClear(base + std::size_t(from), end);
        }
    }

    bool rowDirty(int y) const {
        if (y < 0 || y >= h_) return false;
        const std::size_t end = std::size_t(y + 1) * blocks_;
        return dirty_.next(std::size_t(y) * blocks_, end) < end;
    }

    // The first row from y down with a dirty block, or -1.
    // Only rows top_..bottom_ may hold one: a search that finds none
    // between y and the end it goes to moves that end to y, so that a sweep
    // that turns often (a serpentine of short corridors) looks only at the
    // rows where work was left, not at the whole surface each time.
    int dirtyRowFrom(int y) {
        y = std::max(y, top_);
        if (y > bottom_) return -1;
        const std::size_t end = std::size_t(bottom_ + 1) * blocks_;
        const std::size_t i = dirty_.next(std::size_t(y) * blocks_, end);
        if (i < end) return int(i / blocks_);
        bottom_ = y - 1;
        return -1;
    }
    // The first row from y up with a dirty block, or -1.
    int dirtyRowUpTo(int y) {
        y = std::min(y, bottom_);
        if (y < top_) return -1;
        const std::size_t i =
            dirty_.previous(std::size_t(top_) * blocks_, std::size_t(y) * blocks_ + blocks_ - 1);
        if (i != SIZE_MAX) return int(i / blocks_);
        top_ = y + 1;
        return -1;
    }
    void dirtyRow(int y) {
        top_ = std::min(top_, y);
        bottom_ = std::max(bottom_, y);
    }

    // Whether columns a..b of row y are exactly one run, not taken: all
    // matching, with no matching pixel just beyond either end. (A policy
    // that paints as it takes leaves no taken pixel matching.)
    template <class Take>
    bool exactRun(int y, int a, int b) const {
        const std::uint32_t* row = s_.row(y);
        if (a > 0 && matches(row[a - 1], target_)) return false;
        if (b + 1 < w_ && matches(row[b + 1], target_)) return false;
        for (int x = a; x <= b; ++x)
            if (!matches(row[x], target_)) return false;
        return Take::kPaints || !found_.test(at(y, a));
    }

    // After the narrow run a..b of row y: takes the rows ahead that repeat
    // it exactly (a corridor), one after the other, without the dirty
    // blocks, fetching a few rows ahead. Such a row's neighbour behind is
    // the run before it, all taken; returns the row after the last one
    // taken, whose blocks under a..b are left to mark dirty.
    template <class Take>
    int walkCorridor(int y, int a, int b, int dir, Take& take) {
        const int from = y;
        for (y += dir; y >= 0 && y < h_ && exactRun<Take>(y, a, b); y += dir) {
            take.whole(y, a, b);
            markTaken(y, a, b);
            if ((y - from) * dir >= kPrefetchAfter) prefetch(y + kPrefetchRows * dir, a);
        }
        return y;
    }

    // The pixels of row y from column a - 1 on and its taken bits there,
    // which the step that reaches row y reads first. Inlined before GCC
    // looks at what functions do: a function that only prefetches counts
    // as doing nothing, and its calls are dropped.
    [[gnu::always_inline]] void prefetch(int y, int a) const {
        if (y < 0 || y >= h_) return;
        const std::uint32_t* row = s_.row(y);
        __builtin_prefetch(row + a, 1);
        if (a > 0) __builtin_prefetch(row + a - 1, 1);
        __builtin_prefetch(found_.word(at(y, a)), 1);
    }

    // The runs that the seeds start in the block of row y at x0 (n pixels,
    // `match` those that match), taken at once when there are several,
    // each short and inside the block (a dithered or hatched area): grown
    // from the seeds a bit step at a time, handed to the policy in one
    // word, marked taken in one word, the block ahead marked dirty and the block
    // behind where a pixel next to them matches and is not taken. Returns
    // false, having done nothing, for a single run (which the general step
    // may walk as a corridor), a long one, or one that goes on beyond the
    // block.
    template <class Take>
    bool takeBlock(int y, int x0, int n, Word seeds, Word match, int dir, Take& take) {
        Word runs = seeds;
        bool grown = false;
        for (int k = 0; k <= kShortRun && !grown; ++k) {
            const Word next = runs | (((runs << 1) | (runs >> 1)) & match);
            grown = next == runs;
            runs = next;
        }
        if (!grown) return false;
        const Word starts = runs & ~(runs << 1);
        if ((starts & (starts - 1)) == 0) return false;
        const std::uint32_t* row = s_.row(y);
        if ((runs & 1) != 0 && x0 > 0 && matches(row[x0 - 1], target_)) return false;
        if (((runs >> (n - 1)) & 1) != 0 && x0 + n < w_ && matches(row[x0 + n], target_)) return false;
        take.bits(y, x0, runs);
        found_.orBits(at(y, x0), runs);
        const int ahead = y + dir, behind = y - dir;
        if (ahead >= 0 && ahead < h_) {
            dirty_.set(blockAt(ahead, x0));
            dirtyRow(ahead);
        }
        if (behind >= 0 && behind < h_) {
            const Word open = runs & ~foundBits(behind, x0);
            if (open != 0 && (open & matchBits(s_.row(behind) + x0, n, target_)) != 0) {
                dirty_.set(blockAt(behind, x0));
                dirtyRow(behind);
            }
        }
        return true;
    }

    // Every dirty block of row y, in order, made clean.
    template <class Take>
    void sweepRow(int y, int dir, Take& take) {
        const std::size_t rowEnd = std::size_t(y + 1) * blocks_;
        const std::uint32_t* row = s_.row(y);
        for (std::size_t i = dirty_.next(std::size_t(y) * blocks_, rowEnd); i < rowEnd;
             i = dirty_.next(i + 1, rowEnd)) {
            dirty_.clear(i);
            const int x0 = int(i - std::size_t(y) * blocks_) * kWordBits;
            const int n = std::min(kWordBits, w_ - x0);
            Word open = (foundBits(y - 1, x0) | foundBits(y + 1, x0)) & ~foundBits(y, x0) & lowBits(n);
            if (open == 0) continue;
            const Word match = matchBits(row + x0, n, target_);
            open &= match;
            if (open == 0 || takeBlock(y, x0, n, open, match, dir, take)) continue;
            while (open != 0) {
                const int x = x0 + __builtin_ctzll(open);
                const auto [a, b] = take(y, x);
                markTaken(y, a, b);
                markAhead(b - a < kNarrow ? walkCorridor(y, a, b, dir, take) : y + dir, a, b);
                markBehind(y - dir, a, b);
                // The blocks wholly inside the run have nothing left.
                const int whole = (a + kWordBits - 1) / kWordBits;
                const int wholeEnd = b == w_ - 1 ? int(blocks_) : (b + 1) / kWordBits;
                if (wholeEnd > whole)
                    dirty_.setRange(std::size_t(y) * blocks_ + whole, std::size_t(wholeEnd - whole), false);
                if (b - x0 + 1 >= n) break;
                open &= ~lowBits(b - x0 + 1);
            }
        }
    }

    Surface& s_;
    const int w_, h_;
    const std::size_t blocks_;  // per row
    const std::uint32_t target_;
    Bits found_, dirty_;
    int top_ = INT_MAX, bottom_ = -1;  // the rows that may hold a dirty block
};

// A solid brush of another colour, copied: the sink paints each run in the
// pass that finds it, which is what leaves it no longer matching.
template <Blend B>
struct PaintAsFound {
    Painter<B>& p;
    Surface& s;
    std::uint32_t target;
    static constexpr bool kPaints = true;

    std::pair<int, int> operator()(int y, int x) {
        const std::uint32_t* row = s.row(y);
        const int w = s.width();
        const int a = runStart(row, x, target);
        // A short run (most runs of a dithered or hatched picture) is found
        // first and then painted in one call; a long one is painted in the
        // pass that finds it.
        int end = x + 1;
        while (end < w && end - x < kShortRun && matches(row[end], target)) ++end;
        if (end - x < kShortRun || end == w) {
            p.brushSpan(y, a, end - 1);
        } else {
            end = p.brushWhile(y, x, w, target);
            if (a < x) p.brushSpan(y, a, x - 1);
        }
        return {a, end - 1};
    }
    void whole(int y, int a, int b) { p.brushSpan(y, a, b); }
    void bits(int y, int x0, Word runs) { p.brushBits(y, x0, runs); }
    void done() {}
};

// Any other brush may leave painted pixels matching, or change pixels that
// a later run is found from: the search only records the region, and the
// sink paints it once the search is over.
template <Blend B>
struct PaintWhenFound {
    Painter<B>& p;
    Surface& s;
    std::uint32_t target;
    const Bits& found;
    int top = INT_MAX, bottom = INT_MIN;  // the rows holding runs
    static constexpr bool kPaints = false;

    std::pair<int, int> operator()(int y, int x) {
        const std::uint32_t* row = s.row(y);
        whole(y, 0, 0);
        return {runStart(row, x, target), findMismatch(row, x, s.width(), target) - 1};
    }
    void whole(int y, int, int) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    void bits(int y, int, Word) { whole(y, 0, 0); }
    // Row by row, 64 pixels at a time: a whole word as one span, any other
    // as its bits.
    void done() {
        const int w = s.width();
        for (int y = top; y <= bottom; ++y) {
            const std::size_t rowStart = std::size_t(y) * std::size_t(w);
            for (int x0 = 0; x0 < w; x0 += kWordBits) {
                const int n = std::min(kWordBits, w - x0);
                const Word bits = found.get(rowStart + std::size_t(x0)) & lowBits(n);
                if (bits == ~Word{0})
                    p.brushSpan(y, x0, x0 + kWordBits - 1);
                else
                    p.brushBits(y, x0, bits);
            }
        }
    }
};

}  // namespace

template <Blend B>
void floodFill(Painter<B>& p, Surface& s, int x, int y, std::uint32_t target) {
    // All the memory the search takes, before a pixel changes: it either
    // fails here or not at all. It comes from operator new, set to zeros, so
    // that every page of it is touched here, and goes back when the fill
    // ends. operator new may give the next fill the same pages, which then
    // cost no fault each; nothing here counts on it.
    std::unique_ptr<Word[]> memory;
    try {
        memory = std::make_unique<Word[]>(Search::wordsFor(s.width(), s.height()));
    } catch (const std::bad_alloc&) {
        throw ShownError("Not enough memory to fill the area");
    }
    Search search(s, target, memory.get());
    if (p.brushReplaces(target)) {
        PaintAsFound<B> take{p, s, target};
        search.run(x, y, take);
    } else {
        PaintWhenFound<B> take{p, s, target, search.found()};
        search.run(x, y, take);
    }
}

template void floodFill(Painter<Blend::Copy>&, Surface&, int, int, std::uint32_t);
template void floodFill(Painter<Blend::NotXor>&, Surface&, int, int, std::uint32_t);

}  // namespace raster
