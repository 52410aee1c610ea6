// The pixels of an ellipse in exact integers, row by row, in doubled
// coordinates: its rows' half-widths (EllipseRows), the filled ellipse
// (EllipseSpans) and the band of a wide pen along its curve (EllipseBand),
// for canvas.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "painter.h"
#include "wide_int.h"

namespace raster {

// Int128, floorDiv, ceilDiv and the square roots.
using namespace wide;

// The rows of the ellipse with doubled semi-axes p and q (p, q >= 0):
// half(v) is the largest s >= 0 with s^2 q^2 <= p^2 (q^2 - v^2), or -1
// when |v| > q, i.e. the half-width, in doubled units, of the row at
// doubled offset v from the centre. Exact on every target: below 2^31 a
// root estimated in floating point is corrected by exact integer tests;
// beyond that (boxes over a billion pixels across; p and q below 2^40)
// the root is worked out in integers alone (exactHalf).
class EllipseRows {
public:
    EllipseRows(i64 p, i64 q) : p_(p), q_(q) {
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
        if (!exact_) return exactHalf(v);
        // q^2 may pass 2^64 (a wide pen's outer ellipse); below 2^31 every
        // product here stays below 2^124.
        const Int128 q2 = Int128(q_) * q_;
        const Int128 m = q2 - Int128(v) * v;
        const long double est = static_cast<long double>(p_) * std::sqrt(m.toLongDouble()) /
                                static_cast<long double>(q_);
        i64 s = std::min(static_cast<i64>(std::floor(est)), p_);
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
    bool small_ = false, exact_ = false;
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
        : q_(q * kScale), r_(i64{width} * kScale), rows_(p * kScale, q * kScale) {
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
