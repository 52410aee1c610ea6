// The band of a wide pen along a segment (Capsule), row by row, in exact
// integers: the geometry of a wide line, for canvas.cpp.
//
// Geometry works in "doubled" coordinates, so that the centre of a box with
// an even number of columns and the half-pixel offset of an even pen width
// stay integers; every rule is then an exact integer test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "painter.h"
#include "wide_int.h"

namespace raster {

// Int128, floorDiv, ceilDiv and the square roots.
using namespace wide;

// Saturating conversion of a wide value to i64 (span ends far off the
// surface only need to stay far off it).
template <class I>
i64 sat64(I v) {
    if (v > static_cast<I>(std::numeric_limits<i64>::max() / 2)) return std::numeric_limits<i64>::max() / 2;
    if (v < static_cast<I>(std::numeric_limits<i64>::min() / 2)) return std::numeric_limits<i64>::min() / 2;
    return static_cast<i64>(v);
}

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

}  // namespace raster
