// Internals of the canvas: exact integer geometry and the span painter.
// Not part of the drawing library's interface.
//
// Geometry works in "doubled" coordinates where needed, so that the centre
// of a box with an even number of columns and the half-pixel offset of an
// even pen width stay integers; every rule is then an exact integer test.
// Coverage is produced row by row as spans [x0, x1) (x1 excluded) and goes
// to one painter, which clips it to the surface, applies the pen mode and
// the brush pattern and records the changed rectangle.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "canvas.h"
#include "surface.h"

namespace raster {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

using i64 = std::int64_t;
using u64 = std::uint64_t;

inline constexpr i64 kNoneLo = std::numeric_limits<i64>::max();
inline constexpr i64 kNoneHi = std::numeric_limits<i64>::min();

// Division rounding down / up, for b > 0.
template <class I>
constexpr I floorDiv(I a, I b) {
    I q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
template <class I>
constexpr I ceilDiv(I a, I b) {
    I q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// floor(sqrt(n)).
inline u64 isqrt(u64 n) {
    u64 r = static_cast<u64>(std::sqrt(static_cast<double>(n)));
    while (r > 0 && static_cast<u128>(r) * r > n) --r;
    while (static_cast<u128>(r + 1) * (r + 1) <= n) ++r;
    return r;
}
inline u128 isqrt(u128 n) {
    if (n <= std::numeric_limits<u64>::max()) return isqrt(static_cast<u64>(n));
    // n < 2^128, so the root is below 2^64 and its square fits.
    u128 r = static_cast<u128>(std::sqrt(static_cast<long double>(n)));
    if (r > std::numeric_limits<u64>::max()) r = std::numeric_limits<u64>::max();
    while (r * r > n) --r;
    while (r < std::numeric_limits<u64>::max() && (r + 1) * (r + 1) <= n) ++r;
    return r;
}
template <class I>
I isqrtSigned(I n) {  // n >= 0
    using U = std::conditional_t<sizeof(I) == 16, u128, u64>;
    return static_cast<I>(isqrt(static_cast<U>(n)));
}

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

// Saturating conversion of a wide value to i64 (span ends far off the
// surface only need to stay far off it).
template <class I>
i64 sat64(I v) {
    if (v > static_cast<I>(std::numeric_limits<i64>::max() / 2)) return std::numeric_limits<i64>::max() / 2;
    if (v < static_cast<I>(std::numeric_limits<i64>::min() / 2)) return std::numeric_limits<i64>::min() / 2;
    return static_cast<i64>(v);
}

// ------------------------------------------------------------- painting

enum class Blend { Copy, NotXor };

// What the pen and the brush do to a covered pixel: Copy stores `ink`
// (a whole 0xAARRGGBB word), NotXor xors `ink` (a mask on the RGB bits).
template <Blend B>
inline void blendRun(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t ink) {
    if constexpr (B == Blend::Copy) {
        std::fill_n(p, n, ink);
    } else {
        for (std::ptrdiff_t i = 0; i < n; ++i) p[i] ^= ink;
    }
}
template <Blend B>
inline void blendPixel(std::uint32_t* p, std::uint32_t ink) {
    if constexpr (B == Blend::Copy)
        *p = ink;
    else
        *p ^= ink;
}

// Brush pattern on the pixels x0..x1-1 of row y (surface coordinates).
// Hatch lines lie on the rows and columns that are multiples of 8.
template <Blend B>
inline void brushRun(std::uint32_t* row, int y, int x0, int x1, std::uint32_t ink,
                     TBrushStyle style) {
    const bool fullRow = style == bsSolid ||
                         ((style == bsHorizontal || style == bsCross) && (y & 7) == 0);
    if (fullRow) {
        blendRun<B>(row + x0, x1 - x0, ink);
    } else if (style == bsVertical || style == bsCross) {
        for (int x = (x0 + 7) & ~7; x < x1; x += 8) blendPixel<B>(row + x, ink);
    }
}

// Receives the coverage of one operation. Spans are clipped here, so the
// geometry may hand over any 64-bit ends.
template <Blend B>
class Painter {
public:
    Painter(Surface& s, std::uint32_t penInk, std::uint32_t brushInk, TBrushStyle style)
        : s_(s), pen_(penInk), brush_(brushInk), style_(style) {}
    ~Painter() {
        if (x0_ <= x1_) s_.markChanged({x0_, y0_, x1_ + 1, y1_ + 1});
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    const Surface& surface() const { return s_; }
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

    void penSpan(int y, i64 lo, i64 hi) {
        int a, b;
        if (!clip(lo, hi, a, b)) return;
        blendRun<B>(s_.row(y) + a, b - a + 1, pen_);
        note(y, a, b);
    }
    void brushSpan(int y, i64 lo, i64 hi) {
        int a, b;
        if (!clip(lo, hi, a, b)) return;
        brushRun<B>(s_.row(y), y, a, b + 1, brush_, style_);
        note(y, a, b);
    }

private:
    bool clip(i64 lo, i64 hi, int& a, int& b) const {
        lo = std::max<i64>(lo, 0);
        hi = std::min<i64>(hi, s_.width() - 1);
        if (lo > hi) return false;
        a = static_cast<int>(lo);
        b = static_cast<int>(hi);
        return true;
    }
    void note(int y, int a, int b) {
        if (x0_ > x1_) {
            x0_ = a, x1_ = b, y0_ = y1_ = y;
            return;
        }
        x0_ = std::min(x0_, a);
        x1_ = std::max(x1_, b);
        y0_ = std::min(y0_, y);
        y1_ = std::max(y1_, y);
    }

    Surface& s_;
    std::uint32_t pen_, brush_;
    TBrushStyle style_;
    int x0_ = 1, x1_ = 0, y0_ = 0, y1_ = 0;  // painted bounds, inclusive; empty while x0_ > x1_
};

// ------------------------------------------------------------- capsules

// The band of a wide pen along a segment: every pixel whose centre lies
// within w/2 of the segment, round ends included. In doubled coordinates a
// pixel (x, y) has its centre at (2x, 2y); for an even width the segment is
// moved by half a pixel up and left, so that a band of width w covers w
// pixels across. I is the integer type wide enough for the coordinates.
template <class I>
class Capsule {
public:
    Capsule(i64 x1, i64 y1, i64 x2, i64 y2, int width) : w_(width) {
        const I off = (width % 2 == 0) ? 1 : 0;
        ax_ = 2 * static_cast<I>(x1) - off;
        ay_ = 2 * static_cast<I>(y1) - off;
        dx_ = 2 * (static_cast<I>(x2) - static_cast<I>(x1));
        dy_ = 2 * (static_cast<I>(y2) - static_cast<I>(y1));
        if (dy_ < 0) {  // the band is symmetric: walk it downward
            ax_ += dx_;
            ay_ += dy_;
            dx_ = -dx_;
            dy_ = -dy_;
        }
        len2_ = dx_ * dx_ + dy_ * dy_;
        const u128 w2 = static_cast<u128>(width) * static_cast<u128>(width);
        reach_ = static_cast<I>(isqrt(w2 * static_cast<u128>(len2_)));
    }

    // Rows the band touches.
    Range rows() const {
        return {static_cast<i64>(ceilDiv<I>(ay_ - w_, 2)),
                static_cast<i64>(floorDiv<I>(ay_ + dy_ + w_, 2))};
    }

    // Columns of the band on row y.
    Range span(i64 y) const {
        const I v = 2 * static_cast<I>(y) - ay_;
        Range r = disc(ax_, v);
        r.unite(disc(ax_ + dx_, v - dy_));
        if (len2_ > 0) r.unite(slab(v));
        return r;
    }

private:
    // Pixels within w/2 of the point (cx, row offset v in doubled units).
    Range disc(I cx, I v) const {
        const I q = static_cast<I>(w_) * w_ - v * v;
        if (q < 0) return {};
        const I s = isqrtSigned(q);
        return {static_cast<i64>(ceilDiv<I>(cx - s, 2)), static_cast<i64>(floorDiv<I>(cx + s, 2))};
    }
    // Pixels whose centre projects onto the segment and lies within w/2 of
    // its line: 0 <= (P - A).d <= |d|^2 and |d x (P - A)| <= reach, where
    // reach = floor(w |d|) (the cross product is an integer).
    Range slab(I v) const {
        I lo = std::numeric_limits<I>::min(), hi = std::numeric_limits<I>::max();
        // along: 2 dx x in [dx ax - v dy, dx ax - v dy + len2]
        const I a0 = dx_ * ax_ - v * dy_;
        if (dx_ > 0) {
            lo = std::max(lo, ceilDiv<I>(a0, 2 * dx_));
            hi = std::min(hi, floorDiv<I>(a0 + len2_, 2 * dx_));
        } else if (dx_ < 0) {
            lo = std::max(lo, ceilDiv<I>(-(a0 + len2_), -2 * dx_));
            hi = std::min(hi, floorDiv<I>(-a0, -2 * dx_));
        } else if (v * dy_ < 0 || v * dy_ > len2_) {
            return {};
        }
        // across: 2 dy x in [dy ax + dx v - reach, dy ax + dx v + reach]
        const I c0 = dy_ * ax_ + dx_ * v;
        if (dy_ > 0) {
            lo = std::max(lo, ceilDiv<I>(c0 - reach_, 2 * dy_));
            hi = std::min(hi, floorDiv<I>(c0 + reach_, 2 * dy_));
        } else {
            const I c = dx_ * v;
            if (c < -reach_ || c > reach_) return {};
        }
        if (lo > hi) return {};
        return {sat64(lo), sat64(hi)};
    }

    int w_;
    I ax_ = 0, ay_ = 0, dx_ = 0, dy_ = 0, len2_ = 0, reach_ = 0;
};

// ------------------------------------------------------------- ellipses

// Largest s >= 0 with s^2 q^2 <= p^2 (q^2 - v^2), or -1 when |v| > q: the
// half-width, in doubled units, of row v of the ellipse with doubled
// semi-axes p and q (all doubled, from the centre). Exact while p and q
// stay below 2^31; beyond that (boxes over a billion pixels across) the
// root is taken in long double.
inline i64 ellipseHalf(i64 p, i64 q, i64 v) {
    if (v < 0) v = -v;
    if (p < 0 || v > q) return -1;
    if (q == 0) return p;  // v == 0 here: one row
    if (p <= (i64{1} << 15) && q <= (i64{1} << 15)) {
        const u64 q2 = static_cast<u64>(q) * static_cast<u64>(q);
        const u64 m = q2 - static_cast<u64>(v) * static_cast<u64>(v);
        return static_cast<i64>(isqrt(static_cast<u64>(p) * static_cast<u64>(p) * m / q2));
    }
    const u128 q2 = static_cast<u128>(q) * static_cast<u128>(q);
    const u128 m = q2 - static_cast<u128>(v) * static_cast<u128>(v);
    if (p < (i64{1} << 31) && q < (i64{1} << 31))
        return static_cast<i64>(isqrt(static_cast<u128>(p) * static_cast<u128>(p) * m / q2));
    return static_cast<i64>(std::floor(static_cast<long double>(p) *
                                       std::sqrt(static_cast<long double>(m)) /
                                       static_cast<long double>(q)));
}

// The filled ellipse centred at doubled (cx2, cy2) with doubled semi-axes
// p and q, as pixels: a pixel belongs to it when the ellipse reaches its
// centre, or passes between its centre and the next pixel's centre, along
// the row or along the column. So the ellipse touches all four sides of
// its box, and a flat one stays connected. Returns the columns of the row
// at doubled offset v = 2y - cy2 (empty when none).
inline Range ellipseRow(i64 cx2, i64 p, i64 q, i64 v) {
    if (v < 0) v = -v;
    const i64 parity = cx2 & 1;  // doubled column offsets all have this parity
    auto roundUp = [&](i64 s) { return s + ((s ^ parity) & 1); };
    auto roundDown = [&](i64 s) { return s - ((s ^ parity) & 1); };
    i64 half = -1;
    const i64 alongRow = ellipseHalf(p, q, v);
    if (alongRow >= 0) half = roundUp(alongRow);
    // Along the column: the ellipse's half-height at column offset u is at
    // least v - 1 exactly when |u| <= ellipseHalf(p, q, v - 1).
    if (v >= 1) {
        const i64 alongColumn = ellipseHalf(p, q, v - 1);
        if (alongColumn >= 0) half = std::max(half, roundDown(alongColumn));
    }
    if (half < 0) return {};
    return {(cx2 - half) / 2, (cx2 + half) / 2};
}

}  // namespace raster
