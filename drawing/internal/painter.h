// The one pixel sink: what a covered pixel becomes (Blend), the brush
// patterns (patternRow), the Painter that clips rows of coverage to the
// surface, applies the pen mode and the brush's mask and records the changed
// rectangle, and paint(), where the pen mode picks the sink. In the sink, a
// new brush pattern is a case of patternRow alone.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "canvas.h"
#include "colour.h"
#include "spans.h"
#include "surface.h"

namespace raster {

using i64 = std::int64_t;

inline constexpr i64 kNoneLo = std::numeric_limits<i64>::max();
inline constexpr i64 kNoneHi = std::numeric_limits<i64>::min();

// A closed integer range lo..hi; empty when lo > hi.
struct Range {
    i64 lo = kNoneLo, hi = kNoneHi;
    bool empty() const { return lo > hi; }
    void unite(const Range& o) {
        if (o.empty()) return;
        lo = std::min(lo, o.lo);
        hi = std::max(hi, o.hi);
    }
};

enum class Blend { Copy, NotXor };

// The brush patterns: which pixels of row `r` (0..7) of an 8 x 8 cell the
// brush lays, bit c for column c. The cell repeats over the surface from its
// origin, not from the shape. A hatch lays its lines on the rows
// (horizontal, cross) and the columns (vertical, cross) that are multiples
// of 8.
constexpr std::uint8_t patternRow(TBrushStyle style, int r) {
    switch (style) {
    case bsSolid: return 0xFF;
    case bsHorizontal: return r == 0 ? 0xFF : 0x00;
    case bsVertical: return 0x01;
    case bsCross: return r == 0 ? 0xFF : 0x01;
    }
    return 0xFF;
}

// What the pen and the brush do to a covered pixel: Copy stores `ink`
// (a whole 0xAARRGGBB word), NotXor xors `ink` (a mask on the RGB bits).
template <Blend B>
inline void blendRun(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t ink) {
    if constexpr (B == Blend::Copy)
        fillWords(p, n, ink);
    else
        xorWords(p, n, ink);
}
template <Blend B>
inline void blendPixel(std::uint32_t* p, std::uint32_t ink) {
    if constexpr (B == Blend::Copy)
        *p = ink;
    else
        *p ^= ink;
}

// The one pixel sink. Every operation hands it the pixels it covers, each
// exactly once: spans of one row for the pen or the brush, or the single
// pixels of a one-pixel line. The sink clips spans to the surface, turns
// the colours into what the pen mode does to a pixel, lays the brush's
// hatch, and records in the surface the rectangle that the operation
// changed, when the operation is over.
template <Blend B>
class Painter {
public:
    // `pen` and `brush` are colour values; they paint as ColorToRGB says,
    // reduced to black or white on a two-level surface.
    Painter(Surface& s, TColor pen, TColor brush, TBrushStyle style)
        : s_(s), pen_(ink(s, pen)), brush_(ink(s, brush)) {
        for (int r = 0; r < 8; ++r) {
            cell_[r] = patternRow(style, r) * 0x0101010101010101u;
            solid_ = solid_ && cell_[r] == ~std::uint64_t{0};
        }
    }
    ~Painter() { s_.markChanged(changed_); }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    int width() const { return s_.width(); }
    int height() const { return s_.height(); }

    // One row of a shape: `inner` (a closed range) with the brush, except
    // where the outline lies, then the outline ranges with the pen. The
    // outline ranges are disjoint and sorted, so each pixel is painted once.
    void row(int y, Range inner, const Range* outline, int n) {
        i64 from = inner.lo;
        for (int i = 0; i < n && from <= inner.hi; ++i) {
            if (outline[i].empty()) continue;
            if (outline[i].lo > from) brushSpan(y, from, std::min(inner.hi, outline[i].lo - 1));
            from = std::max(from, outline[i].hi + 1);
        }
        if (from <= inner.hi) brushSpan(y, from, inner.hi);
        for (int i = 0; i < n; ++i)
            if (!outline[i].empty()) penSpan(y, outline[i].lo, outline[i].hi);
    }

    // Pixels lo..hi of row y (a row on the surface) with the pen.
    void penSpan(int y, i64 lo, i64 hi) {
        const Range r = clip(lo, hi);
        if (r.empty()) return;
        blendRun<B>(s_.row(y) + r.lo, static_cast<std::ptrdiff_t>(r.hi - r.lo + 1), pen_);
        changed_.addRun(y, static_cast<int>(r.lo), static_cast<int>(r.hi));
    }

    // Pixels lo..hi of row y (a row on the surface) with the brush: those
    // that its mask lays. A row that the mask lays whole is one run.
    void brushSpan(int y, i64 lo, i64 hi) {
        const Range r = clip(lo, hi);
        if (r.empty()) return;
        std::uint32_t* row = s_.row(y);
        const int x0 = static_cast<int>(r.lo), x1 = static_cast<int>(r.hi) + 1;
        const std::uint64_t mask = brushMask(y, x0);
        if (mask == ~std::uint64_t{0}) {
            blendRun<B>(row + x0, x1 - x0, brush_);
        } else if (mask != 0) {
            // The cell being 8 wide, the mask's first 8 bits repeat every 8
            // pixels: each that is set starts a column of the pattern.
            for (unsigned first = mask & 0xFFu; first != 0; first &= first - 1)
                for (int x = x0 + std::countr_zero(first); x < x1; x += 8) blendPixel<B>(row + x, brush_);
        }
        changed_.addRun(y, x0, x1 - 1);
    }

    // The pixels x0 + i of row y for each bit i set in `bits` (all on the
    // surface), with the brush as brushSpan paints them: a flood fill's
    // short runs of one block in one call.
    void brushBits(int y, int x0, std::uint64_t bits) {
        if (bits == 0) return;
        changed_.addRun(y, x0 + std::countr_zero(bits), x0 + 63 - std::countl_zero(bits));
        bits &= brushMask(y, x0);
        std::uint32_t* row = s_.row(y) + x0;
        for (; bits != 0; bits &= bits - 1) blendPixel<B>(row + std::countr_zero(bits), brush_);
    }

    // Whether every pixel that brushSpan covers ends up with another RGB
    // than `rgb`: a brush that lays every pixel, of another colour, copied.
    bool brushReplaces(std::uint32_t rgb) const {
        return B == Blend::Copy && solid_ && ((brush_ ^ rgb) & kRgbBits) != 0;
    }

    // Only when brushReplaces(rgb): brushes the pixels of row y from x on
    // while they have the RGB `rgb`, in the same pass that finds them, and
    // returns the first x that does not (or `end`, at most the width).
    int brushWhile(int y, int x, int end, std::uint32_t rgb) {
        const int stop = replaceRun(s_.row(y), x, end, rgb, brush_);
        if (stop > x) changed_.addRun(y, x, stop - 1);
        return stop;
    }

    // A walk of single pixels that the geometry has clipped to the surface
    // already (a one-pixel line). It names the rectangle that holds them
    // all and gets back the pen, which it puts down on each pixel by the
    // pixel's index in the surface's pixel array.
    struct PenWalk {
        std::uint32_t* bits;
        std::uint32_t ink;
        void operator()(std::ptrdiff_t index) const { blendPixel<B>(bits + index, ink); }
    };
    PenWalk walkWithin(const PixelRect& bounds) {
        changed_ = changed_.united(bounds);
        return {s_.bits(), pen_};
    }

private:
    // The brush's mask, which every writer of the brush asks: bit i set
    // when the brush lays pixel x + i of row y (x, y >= 0), by the pattern's
    // cell. The cell is 8 wide and a mask 64, so it is the cell's row
    // repeated, turned by x's place in the cell.
    std::uint64_t brushMask(int y, int x) const { return std::rotr(cell_[y & 7], x & 7); }

    // What a pixel gets: Copy stores the RGB opaque; NotXor turns p into
    // NOT (c XOR p) on the RGB bits, which is p XOR (NOT c), and keeps alpha.
    static std::uint32_t ink(const Surface& s, TColor c) {
        std::uint32_t rgb = ColorToRGB(c);
        if (s.form() == Surface::Form::TwoLevel) {
            const std::uint32_t sum = (rgb & 0xFFu) + ((rgb >> 8) & 0xFFu) + ((rgb >> 16) & 0xFFu);
            rgb = sum >= 384 ? 0x00FFFFFFu : 0u;
        }
        const std::uint32_t pixel = RgbToPixel(rgb);
        if constexpr (B == Blend::Copy)
            return 0xFF000000u | pixel;
        else
            return ~pixel & kRgbBits;
    }
    Range clip(i64 lo, i64 hi) const {
        return {std::max<i64>(lo, 0), std::min<i64>(hi, s_.width() - 1)};
    }

    Surface& s_;
    const std::uint32_t pen_, brush_;
    std::uint64_t cell_[8];  // patternRow's bytes, each repeated 8 times
    bool solid_ = true;      // every row of the cell lays all pixels
    PixelRect changed_;
};

// The one place where the pen mode decides how pixels combine: runs
// draw(painter) with the sink for the canvas's pen and brush.
template <class Draw>
void paint(Surface& s, const TPen& pen, const TBrush& brush, Draw draw) {
    if (pen.Mode == pmCopy) {
        Painter<Blend::Copy> p(s, pen.Color, brush.Color, brush.Style);
        draw(p);
    } else {
        Painter<Blend::NotXor> p(s, pen.Color, brush.Color, brush.Style);
        draw(p);
    }
}

}  // namespace raster
