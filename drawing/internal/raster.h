// Internals of the canvas: exact integer geometry and the span painter.
// Not part of the drawing library's interface.
//
// Geometry works in "doubled" coordinates where needed, so that the centre
// of a box with an even number of columns and the half-pixel offset of an
// even pen width stay integers; every rule is then an exact integer test.
// Coverage is produced row by row as closed column ranges and goes to the
// one pixel sink, Painter, which clips it to the surface, applies the pen
// mode and the brush pattern and records the changed rectangle.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "canvas.h"
#include "colour.h"
#include "spans.h"
#include "surface.h"

namespace raster {

using i64 = std::int64_t;
using u64 = std::uint64_t;

inline constexpr i64 kNoneLo = std::numeric_limits<i64>::max();
inline constexpr i64 kNoneHi = std::numeric_limits<i64>::min();

// A signed 128-bit integer in two 64-bit halves (two's complement), for
// the sums and products that 64 bits cannot hold: coordinates anywhere in
// 32 bits, doubled, then multiplied together. Plain C++, the same on every
// target. It behaves as the built-in integers do (division truncates
// towards zero, % takes the dividend's sign); the callers keep every value
// far from 2^127, so nothing wraps.
class Int128 {
public:
    constexpr Int128() = default;
    template <std::integral T>
    constexpr Int128(T v)  // NOLINT: widens like a built-in integer
        : hi_(std::is_signed_v<T> && v < 0 ? ~u64{0} : 0), lo_(static_cast<u64>(v)) {}
    static constexpr Int128 fromHalves(u64 hi, u64 lo) {
        Int128 r;
        r.hi_ = hi;
        r.lo_ = lo;
        return r;
    }
    // The full product of two 64-bit values, from four 32-bit products.
    static constexpr Int128 product(u64 a, u64 b) {
        const u64 a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const u64 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const u64 mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        return fromHalves(p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32),
                          (mid << 32) | (p00 & 0xFFFFFFFFu));
    }

    constexpr u64 high() const { return hi_; }
    constexpr u64 low() const { return lo_; }
    constexpr bool negative() const { return (hi_ >> 63) != 0; }
    // The low 64 bits, as a static_cast of a built-in integer gives them.
    explicit constexpr operator i64() const { return static_cast<i64>(lo_); }
    // The nearest long double of a value >= 0 (rounded once).
    long double toLongDouble() const {
        return std::ldexp(static_cast<long double>(hi_), 64) + static_cast<long double>(lo_);
    }

    friend constexpr Int128 operator+(Int128 a, Int128 b) {
        const u64 lo = a.lo_ + b.lo_;
        return fromHalves(a.hi_ + b.hi_ + (lo < a.lo_ ? 1 : 0), lo);
    }
    friend constexpr Int128 operator-(Int128 a, Int128 b) {
        return fromHalves(a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1 : 0), a.lo_ - b.lo_);
    }
    constexpr Int128 operator-() const { return Int128() - *this; }
    friend constexpr Int128 operator*(Int128 a, Int128 b) {
        const Int128 low = product(a.lo_, b.lo_);
        return fromHalves(low.hi_ + a.hi_ * b.lo_ + a.lo_ * b.hi_, low.lo_);
    }
    friend constexpr Int128 operator/(Int128 a, Int128 b) {
        Int128 q, r;
        divide(a, b, q, r);
        return q;
    }
    friend constexpr Int128 operator%(Int128 a, Int128 b) {
        Int128 q, r;
        divide(a, b, q, r);
        return r;
    }
    constexpr Int128& operator+=(Int128 o) { return *this = *this + o; }
    constexpr Int128& operator-=(Int128 o) { return *this = *this - o; }
    constexpr Int128& operator*=(Int128 o) { return *this = *this * o; }

    friend constexpr bool operator==(const Int128&, const Int128&) = default;
    friend constexpr std::strong_ordering operator<=>(Int128 a, Int128 b) {
        if (a.hi_ != b.hi_) return static_cast<i64>(a.hi_) <=> static_cast<i64>(b.hi_);
        return a.lo_ <=> b.lo_;
    }

private:
    constexpr Int128 magnitude() const { return negative() ? -*this : *this; }
    constexpr bool belowUnsigned(Int128 o) const {
        return hi_ != o.hi_ ? hi_ < o.hi_ : lo_ < o.lo_;
    }
    constexpr Int128 shiftedLeft(int n) const {
        if (n == 0) return *this;
        if (n >= 64) return fromHalves(lo_ << (n - 64), 0);
        return fromHalves((hi_ << n) | (lo_ >> (64 - n)), lo_ << n);
    }
    constexpr Int128 shiftedRightOnce() const { return fromHalves(hi_ >> 1, (lo_ >> 1) | (hi_ << 63)); }
    constexpr int leadingZeros() const {
        return hi_ != 0 ? std::countl_zero(hi_) : 64 + std::countl_zero(lo_);
    }
    // Truncating division of the magnitudes, one quotient bit per step
    // (64-bit division when both fit), then the signs.
    static constexpr void divide(Int128 a, Int128 b, Int128& quotient, Int128& remainder) {
        const Int128 n = a.magnitude(), d = b.magnitude();
        if (n.hi_ == 0 && d.hi_ == 0) {
            quotient = Int128(n.lo_ / d.lo_);
            remainder = Int128(n.lo_ % d.lo_);
        } else if (n.belowUnsigned(d)) {
            quotient = Int128();
            remainder = n;
        } else {
            const int shift = d.leadingZeros() - n.leadingZeros();
            Int128 rest = n, step = d.shiftedLeft(shift), q;
            for (int i = 0; i <= shift; ++i) {
                q = q.shiftedLeft(1);
                if (!rest.belowUnsigned(step)) {
                    rest -= step;
                    q.lo_ |= 1;
                }
                step = step.shiftedRightOnce();
            }
            quotient = q;
            remainder = rest;
        }
        if (a.negative() != b.negative()) quotient = -quotient;
        if (a.negative()) remainder = -remainder;
    }

    u64 hi_ = 0, lo_ = 0;
};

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

// floor(sqrt(n)): a floating-point estimate, made exact by integer tests.
inline u64 isqrt(u64 n) {
    u64 r = static_cast<u64>(std::sqrt(static_cast<double>(n)));
    const auto above = [n](u64 x) { return x > 0xFFFFFFFFu || x * x > n; };
    while (r > 0 && above(r)) --r;
    while (!above(r + 1)) ++r;
    return r;
}
// For 0 <= n < 2^127: the estimate, one integer Newton step, which leaves
// it at most a step or two away, and the tests, whose squares stay below
// 2^127 (the root is at most kMaxRoot).
inline Int128 isqrt(Int128 n) {
    if (n.high() == 0) return Int128(isqrt(n.low()));
    constexpr u64 kMaxRoot = 13043817825332782212u;  // floor(sqrt(2^127 - 1))
    const double estimate = std::sqrt(std::ldexp(static_cast<double>(n.high()), 64) +
                                      static_cast<double>(n.low()));
    Int128 r = estimate >= static_cast<double>(kMaxRoot) ? Int128(kMaxRoot)
                                                          : Int128(static_cast<u64>(estimate));
    r = std::min((r + n / r) / 2, Int128(kMaxRoot));
    while (r * r > n) r -= 1;
    while (r < Int128(kMaxRoot) && (r + 1) * (r + 1) <= n) r += 1;
    return r;
}
inline i64 isqrtSigned(i64 n) { return static_cast<i64>(isqrt(static_cast<u64>(n))); }  // n >= 0
inline Int128 isqrtSigned(Int128 n) { return isqrt(n); }                                // n >= 0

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
        : s_(s), pen_(ink(s, pen)), brush_(ink(s, brush)), style_(style) {}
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

    // Pixels lo..hi of row y (a row on the surface) with the brush: all of
    // them when it is solid, otherwise those on its hatch lines, the rows
    // and columns that are multiples of 8.
    void brushSpan(int y, i64 lo, i64 hi) {
        const Range r = clip(lo, hi);
        if (r.empty()) return;
        std::uint32_t* row = s_.row(y);
        const int x0 = static_cast<int>(r.lo), x1 = static_cast<int>(r.hi) + 1;
        const bool fullRow = style_ == bsSolid ||
                             ((style_ == bsHorizontal || style_ == bsCross) && (y & 7) == 0);
        if (fullRow) {
            blendRun<B>(row + x0, x1 - x0, brush_);
        } else if (style_ == bsVertical || style_ == bsCross) {
            for (int x = (x0 + 7) & ~7; x < x1; x += 8) blendPixel<B>(row + x, brush_);
        }
        changed_.addRun(y, x0, x1 - 1);
    }

    // The pixels x0 + i of row y for each bit i set in `bits` (all on the
    // surface; x0 a multiple of 8), with the brush as brushSpan paints
    // them: a flood fill's short runs of one block in one call.
    void brushBits(int y, int x0, std::uint64_t bits) {
        if (bits == 0) return;
        changed_.addRun(y, x0 + __builtin_ctzll(bits), x0 + 63 - __builtin_clzll(bits));
        const bool fullRow = style_ == bsSolid ||
                             ((style_ == bsHorizontal || style_ == bsCross) && (y & 7) == 0);
        if (!fullRow) {
            if (style_ != bsVertical && style_ != bsCross) return;
            bits &= 0x0101010101010101u;  // the columns that are multiples of 8
        }
        std::uint32_t* row = s_.row(y) + x0;
        for (; bits != 0; bits &= bits - 1) blendPixel<B>(row + __builtin_ctzll(bits), brush_);
    }

    // Whether every pixel that brushSpan covers ends up with another RGB
    // than `rgb`: a solid brush of another colour, copied.
    bool brushReplaces(std::uint32_t rgb) const {
        return B == Blend::Copy && style_ == bsSolid && ((brush_ ^ rgb) & kRgbBits) != 0;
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
    const TBrushStyle style_;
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
        // w^2 |d|^2 needs 128 bits even when the rest fits in 64.
        reach_ = static_cast<I>(isqrt(Int128(width) * width * Int128(len2_)));
    }

    // Rows the band touches.
    Range rows() const {
        return {static_cast<i64>(ceilDiv<I>(ay_ - w_, 2)),
                static_cast<i64>(floorDiv<I>(ay_ + dy_ + w_, 2))};
    }

    // Calls f(y, columns) for the rows from..to of the band, in order.
    // Away from the round ends (more than w/2 above or below both end
    // points) a row holds only the strip along the segment, whose sides
    // are linear in y: they are stepped as exact quotient and remainder
    // pairs. The rows of the ends are worked out in full.
    template <class F>
    void forEachRow(i64 from, i64 to, F f) const {
        if (from > to) return;
        I v = 2 * static_cast<I>(from) - ay_;
        const I w = w_;
        // across: 2 dy x in [dy ax + dx v - reach, dy ax + dx v + reach]
        Step acrossLo, acrossHi;
        if (dy_ > 0) {
            const I c0 = dy_ * ax_ + dx_ * v;
            acrossLo = Step::ceil(c0 - reach_, 2 * dy_, 2 * dx_);
            acrossHi = Step::floor(c0 + reach_, 2 * dy_, 2 * dx_);
        }
        for (i64 y = from; y <= to; ++y, v += 2) {
            const bool nearA = v >= -w && v <= w, nearB = v - dy_ >= -w && v - dy_ <= w;
            Range r;
            if (!nearA && !nearB) {  // here dy > 0: a level band has only end rows
                if (acrossLo.q <= acrossHi.q) r = {sat64(acrossLo.q), sat64(acrossHi.q)};
            } else {
                if (nearA) r.unite(disc(ax_, v));
                if (nearB) r.unite(disc(ax_ + dx_, v - dy_));
                if (len2_ > 0) r.unite(strip(v, acrossLo.q, acrossHi.q));
            }
            f(y, r);
            acrossLo.next();
            acrossHi.next();
        }
    }

private:
    // q = floor(n / d) of a numerator n that grows by k each step (d > 0).
    struct Step {
        I q = 0, r = 0, d = 1, kq = 0, kr = 0;
        static Step floor(I n, I d, I k) {
            Step s;
            s.d = d;
            s.q = floorDiv<I>(n, d);
            s.r = n - s.q * d;
            s.kq = floorDiv<I>(k, d);
            s.kr = k - s.kq * d;
            return s;
        }
        static Step ceil(I n, I d, I k) { return floor(n + d - 1, d, k); }
        void next() {  // branch-free: the carry follows the slope, not a pattern
            q += kq;
            r += kr;
            const I carry = r >= d ? 1 : 0;
            q += carry;
            r -= d * carry;
        }
    };

    // Pixels whose centre projects onto the segment and lies within w/2 of
    // its line: 0 <= (P - A).d <= |d|^2 and |d x (P - A)| <= reach, where
    // reach = floor(w |d|) (the cross product is an integer). The across
    // bounds come in stepped (meaningful when dy > 0).
    Range strip(I v, I acrossLo, I acrossHi) const {
        I lo = -kUnbounded, hi = kUnbounded;
        // along: 2 dx x in [dx ax - v dy, dx ax - v dy + len2]
        const I a0 = dx_ * ax_ - v * dy_;
        if (dx_ > 0) {
            lo = ceilDiv<I>(a0, 2 * dx_);
            hi = floorDiv<I>(a0 + len2_, 2 * dx_);
        } else if (dx_ < 0) {
            lo = ceilDiv<I>(-(a0 + len2_), -2 * dx_);
            hi = floorDiv<I>(-a0, -2 * dx_);
        } else if (v * dy_ < 0 || v * dy_ > len2_) {
            return {};
        }
        if (dy_ > 0) {
            lo = std::max(lo, acrossLo);
            hi = std::min(hi, acrossHi);
        } else if (dx_ * v < -reach_ || dx_ * v > reach_) {
            return {};
        }
        if (lo > hi) return {};
        return {sat64(lo), sat64(hi)};
    }

    // Pixels within w/2 of the point (cx, row offset v in doubled units).
    Range disc(I cx, I v) const {
        const I q = static_cast<I>(w_) * w_ - v * v;
        if (q < 0) return {};
        const I s = isqrtSigned(q);
        return {static_cast<i64>(ceilDiv<I>(cx - s, 2)), static_cast<i64>(floorDiv<I>(cx + s, 2))};
    }

    // Column bounds of a strip before the across bounds cut it, beyond
    // any column the coordinates give.
    static constexpr i64 kUnbounded = i64{1} << 62;

    int w_;
    I ax_ = 0, ay_ = 0, dx_ = 0, dy_ = 0, len2_ = 0, reach_ = 0;
};

// ------------------------------------------------------------- ellipses

// The rows of the ellipse with doubled semi-axes p and q (p, q >= 0):
// half(v) is the largest s >= 0 with s^2 q^2 <= p^2 (q^2 - v^2), or -1
// when |v| > q, i.e. the half-width, in doubled units, of the row at
// doubled offset v from the centre. Exact while p and q stay below 2^31
// (a root estimated in floating point, then corrected by exact integer
// tests); beyond that (boxes over a billion pixels across) the long
// double estimate stands, unless `exactBeyond` asks for the exact root
// there too (p and q below 2^40; see exactHalf).
class EllipseRows {
public:
    EllipseRows(i64 p, i64 q, bool exactBeyond = false) : p_(p), q_(q), exactBeyond_(exactBeyond) {
        small_ = p <= (i64{1} << 15) && q <= (i64{1} << 15);
        exact_ = p < (i64{1} << 31) && q < (i64{1} << 31);
        ratio_ = q > 0 ? static_cast<double>(p) / static_cast<double>(q) : 0.0;
    }

    i64 half(i64 v) const {
        if (v < 0) v = -v;
        if (p_ < 0 || v > q_) return -1;
        if (q_ == 0) return p_;  // one row: v == 0 here
        if (small_) {
            const u64 p = static_cast<u64>(p_), q = static_cast<u64>(q_), uv = static_cast<u64>(v);
            const u64 bound = p * p * (q * q - uv * uv);
            const u64 q2 = q * q;
            u64 s = static_cast<u64>(ratio_ * std::sqrt(static_cast<double>(q * q - uv * uv)));
            s = std::min(s, p);
            while (s > 0 && s * s * q2 > bound) --s;
            while (s < p && (s + 1) * (s + 1) * q2 <= bound) ++s;
            return static_cast<i64>(s);
        }
        if (!exact_ && exactBeyond_) return exactHalf(v);
        // q^2 may pass 2^64 (a wide pen's outer ellipse); below 2^31 every
        // product here stays below 2^124.
        const Int128 q2 = Int128(q_) * q_;
        const Int128 m = q2 - Int128(v) * v;
        const long double est = static_cast<long double>(p_) * std::sqrt(m.toLongDouble()) /
                                static_cast<long double>(q_);
        i64 s = std::min(static_cast<i64>(std::floor(est)), p_);
        if (!exact_) return s;
        const Int128 bound = Int128(p_) * p_ * m;
        auto fits = [&](i64 c) { return Int128(c) * c * q2 <= bound; };
        while (s > 0 && !fits(s)) --s;
        while (s < p_ && fits(s + 1)) ++s;
        return s;
    }

    // half(v) for v = from..to (0 <= from <= to <= q) into out[0..]: the
    // half-widths only shrink as v grows, so for small axes each is found
    // from the one before by the same exact test, stepping down.
    void halves(i64 from, i64 to, i64* out) const {
        if (!small_ || q_ == 0) {
            for (i64 v = from; v <= to; ++v) *out++ = half(v);
            return;
        }
        const u64 p2 = static_cast<u64>(p_) * static_cast<u64>(p_);
        const u64 q2 = static_cast<u64>(q_) * static_cast<u64>(q_);
        u64 s = static_cast<u64>(half(from));
        for (i64 v = from; v <= to; ++v) {
            const u64 bound = p2 * (q2 - static_cast<u64>(v) * static_cast<u64>(v));
            while (s > 0 && s * s * q2 > bound) --s;
            *out++ = static_cast<i64>(s);
        }
    }

private:
    // floor(sqrt(p^2 (q^2 - v^2) / q^2)) for 0 <= v <= q, q > 0, as
    // isqrt(p^2 - ceil((p v / q)^2)), the square split as
    // p v = m q + r: (p v / q)^2 = m^2 + (2 m r q + r^2) / q^2. With p and
    // q below 2^40 no product passes 2^122.
    i64 exactHalf(i64 v) const {
        const Int128 pv = Int128(p_) * v, q = Int128(q_), q2 = q * q;
        const Int128 m = pv / q, r = pv % q;
        const Int128 rest = (Int128(2) * m * r * q + r * r + q2 - 1) / q2;
        return static_cast<i64>(isqrt(Int128(p_) * p_ - m * m - rest));
    }

    i64 p_, q_;
    bool exactBeyond_ = false, small_ = false, exact_ = false;
    double ratio_ = 0.0;
};

// The filled ellipse centred at doubled (cx2, cy2) with doubled semi-axes
// p and q, as pixels: a pixel belongs to it when the ellipse reaches its
// centre, or passes between its centre and the next pixel's centre, along
// the row or along the column. So the ellipse touches all four sides of
// its box, and a flat one stays connected. row(v) gives the columns of
// the row at doubled offset v = 2y - cy2 (empty when none).
class EllipseSpans {
public:
    EllipseSpans(i64 cx2, i64 p, i64 q) : cx2_(cx2), rows_(p, q) {}

    Range row(i64 v) const {
        if (v < 0) v = -v;
        const i64 parity = cx2_ & 1;  // doubled column offsets all have this parity
        i64 half = -1;
        const i64 alongRow = rows_.half(v);
        if (alongRow >= 0) half = alongRow + ((alongRow ^ parity) & 1);
        // Along the column: the ellipse's half-height at column offset u is
        // at least v - 1 exactly when |u| <= half(v - 1).
        if (v >= 1) {
            const i64 alongColumn = rows_.half(v - 1);
            if (alongColumn >= 0) half = std::max(half, alongColumn - ((alongColumn ^ parity) & 1));
        }
        if (half < 0) return {};
        return {(cx2_ - half) / 2, (cx2_ + half) / 2};
    }

private:
    i64 cx2_;
    EllipseRows rows_;
};

// The outline of a wide pen along the ellipse with doubled semi-axes
// p, q >= 0: every pixel whose centre lies within w/2 of the ellipse's
// curve (w doubled units), as far as the rows sampled here tell it.
//
// Distances are measured in units of 1/8 pixel (kScale times the doubled
// ones), on the ellipse's rows at every unit: X(v), the exact floor of the
// ellipse's half-width at row offset v (EllipseRows), and D(d), the floor
// or ceiling of the half-chord sqrt(R^2 - d^2) of a disc of radius R.
//  - Outer, the points within R of the filled ellipse: a row at offset v0
//    reaches max over d of X(v0 - d) + D(d) from the centre (every row's
//    segment of the ellipse widened by the disc is centred on the
//    ellipse's axis, so their union is one range). A point of the
//    ellipse moves at most one unit to the next sampled row towards the
//    centre and stays in the ellipse, so every centre within R - 3 units
//    of it is covered, and none beyond R.
//  - Inner, the points whose disc of radius R lies in the ellipse: a row
//    at v0 holds the centres with |u| <= min over d of X(v0 + d) - D(d)
//    (ceilings here), when the disc's rows all meet the ellipse. A centre
//    within R - 1 unit of the curve has a sampled row, at most one unit
//    past the nearest point of the curve, where its disc leaves the
//    ellipse; a centre left out of it lies within R + 2 units.
// The band is outer minus inner: every centre within w/2 - 3/8 pixel of
// the curve, none beyond w/2 + 1/4. The interior is the inner part. An
// interior centre lies more than w/2 - 1/8 inside the curve, a centre
// that neither takes more than w/2 - 3/8 outside it, so for w >= 2 the
// two are more than a pixel apart: the outline is closed.
//
// By symmetry each row looks only at the rows on one side of it: towards
// the centre for the outer reach (the rows beyond are narrower), away
// from it for the inner one. A run of rows takes its X(v) from one table
// that they share (2 kScale entries a pixel row, and R beyond the ends),
// so a row costs 2 kScale roots (steps of an exact test, for small axes)
// and at most 2 (R + 1) additions, whatever the size of the ellipse; the
// additions start where the row before found its bounds and skip the
// blocks that cannot pass them. A row below the centre repeats its mirror
// image above it, when that is one of the rows. Exact integers throughout, for doubled semi-axes below
// 2^37 (any box of 32-bit corners): the same pixels on every target.
class EllipseBand {
public:
    static constexpr i64 kScale = 4;

    EllipseBand(i64 p, i64 q, int width)
        : q_(q * kScale), r_(i64{width} * kScale), rows_(p * kScale, q * kScale, true) {
        chordLo_.resize(static_cast<std::size_t>(r_ + 1));
        chordHi_.resize(static_cast<std::size_t>(r_ + 1));
        for (i64 d = 0; d <= r_; ++d) {
            const i64 n = r_ * r_ - d * d, s = isqrtSigned(n);
            chordLo_[static_cast<std::size_t>(d)] = s;
            chordHi_[static_cast<std::size_t>(d)] = s * s == n ? s : s + 1;
        }
    }

    // Calls f(y, outer, inner) for the rows from..to, in order, of the
    // ellipse centred on doubled row cy2: the row's outline and interior
    // are the pixels x with |2x - cx2| <= outer, and its interior those
    // with |2x - cx2| <= inner (none when the bound is negative).
    template <class F>
    void forEachRow(i64 cy2, i64 from, i64 to, F f) const {
        if (from > to) return;
        std::vector<std::pair<i64, i64>> got(static_cast<std::size_t>(to - from + 1));
        auto store = [&](i64 y, i64 outer, i64 inner) {
            got[static_cast<std::size_t>(y - from)] = {outer, inner};
        };
        const i64 above = std::min(to, floorDiv<i64>(cy2, 2));  // the last row with 2y <= cy2
        const i64 mirrored = std::min(to, cy2 - from);           // the last whose mirror is >= from
        compute(cy2, from, above, store);
        for (i64 y = std::max(from, above + 1); y <= mirrored; ++y)
            got[static_cast<std::size_t>(y - from)] = got[static_cast<std::size_t>(cy2 - y - from)];
        compute(cy2, std::max({from, above + 1, mirrored + 1}), to, store);
        for (i64 y = from; y <= to; ++y) {
            const auto [outer, inner] = got[static_cast<std::size_t>(y - from)];
            f(y, outer, inner);
        }
    }

private:
    static constexpr i64 kNone = std::numeric_limits<i64>::min() / 4;
    static constexpr i64 kBlock = 8;

    // The bounds of rows from..to into store(y, outer, inner).
    template <class F>
    void compute(i64 cy2, i64 from, i64 to, F store) const {
        constexpr i64 kRun = 256;  // rows that share a table
        std::vector<i64> xs;
        for (i64 first = from; first <= to; first += kRun) {
            const i64 last = std::min(to, first + kRun - 1);
            const i64 v1 = (2 * first - cy2) * kScale, v2 = (2 * last - cy2) * kScale;
            const i64 far = std::max(std::abs(v1), std::abs(v2));
            const i64 near = v1 <= 0 && v2 >= 0 ? 0 : std::min(std::abs(v1), std::abs(v2));
            const i64 base = std::max<i64>(0, near - r_);
            xs.assign(static_cast<std::size_t>(far + r_ - base + 1), kNone);
            if (base <= q_) rows_.halves(base, std::min(far + r_, q_), xs.data());
            const i64* x = xs.data() - base;  // x[v] for base <= v <= far + r_
            const i64* lo = chordLo_.data();
            const i64* hi = chordHi_.data();
            i64 outerAt = 0, innerAt = 0;  // where the row before found its bound
            for (i64 y = first; y <= last; ++y) {
                const i64 v = std::abs((2 * y - cy2) * kScale);
                // (rows past the centre give no more than the centre row)
                const i64 n = std::min(r_, v - base);
                outerAt = std::min(outerAt, n);
                i64 reach = x[v - outerAt] + lo[outerAt];
                // Blocks of d whose terms cannot pass the bound so far are
                // skipped: X grows towards the centre and D shrinks with d.
                for (i64 d0 = 0; d0 <= n; d0 += kBlock) {
                    const i64 d1 = std::min(n, d0 + kBlock - 1);
                    if (x[v - d1] + lo[d0] <= reach) continue;
                    for (i64 d = d0; d <= d1; ++d)
                        if (x[v - d] + lo[d] > reach) reach = x[v - d] + lo[d], outerAt = d;
                }
                i64 inner = -1;
                if (v + r_ <= q_) {
                    inner = x[v + innerAt] - hi[innerAt];
                    for (i64 d0 = 0; d0 <= r_; d0 += kBlock) {
                        const i64 d1 = std::min(r_, d0 + kBlock - 1);
                        if (x[v + d1] - hi[d0] >= inner) continue;
                        for (i64 d = d0; d <= d1; ++d)
                            if (x[v + d] - hi[d] < inner) inner = x[v + d] - hi[d], innerAt = d;
                    }
                }
                store(y, reach < 0 ? -1 : reach / kScale, inner < 0 ? -1 : inner / kScale);
            }
        }
    }

    i64 q_, r_;
    EllipseRows rows_;
    std::vector<i64> chordLo_, chordHi_;
};

}  // namespace raster
