#include "canvas.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "capsule.h"
#include "ellipse.h"
#include "fill.h"

using raster::Capsule;
using wide::Int128;
using wide::i64;
using raster::Painter;
using raster::Range;

namespace {

int penWidth(int w) { return std::clamp(w, 1, kMaxPenWidth); }

// Whether 64-bit arithmetic is wide enough for a wide pen's band with these
// coordinates on this surface (see raster::Capsule); otherwise 128 bits
// (wide::Int128).
bool smallGeometry(const Surface& s, std::initializer_list<i64> coords) {
    constexpr i64 kLimit = i64{1} << 27;
    if (s.width() > kLimit || s.height() > kLimit) return false;
    for (i64 c : coords)
        if (c < -kLimit || c > kLimit) return false;
    return true;
}

// Rows lo..hi limited to the surface.
template <class P>
Range surfaceRows(const P& p, Range r) {
    return {std::max<i64>(r.lo, 0), std::min<i64>(r.hi, p.height() - 1)};
}

// ------------------------------------------------------------- lines

// A one-pixel line from (x0, y0) towards (x1, y1), end pixel excluded.
// Pixel i (0 <= i < n, n the longer of |dx| and |dy|) lies i steps along
// the major axis and round(i * minor / major) (halves rounded forward)
// along the minor axis. The visible index range is found first, in
// 128-bit arithmetic (wide::Int128), so only visible pixels are walked.
template <class P>
void thinLine(P& p, i64 x0, i64 y0, i64 x1, i64 y1) {
    const i64 dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    const i64 adx = std::abs(dx), ady = std::abs(dy);
    const bool xMajor = adx >= ady;
    const i64 amaj = xMajor ? adx : ady, amin = xMajor ? ady : adx;
    const i64 dmaj = xMajor ? dx : dy, dmin = xMajor ? dy : dx;
    const i64 smaj = dmaj > 0 ? 1 : -1, smin = dmin >= 0 ? 1 : -1;
    const i64 m0 = xMajor ? x0 : y0, n0 = xMajor ? y0 : x0;
    const i64 extMaj = xMajor ? p.width() : p.height();
    const i64 extMin = xMajor ? p.height() : p.width();

    Int128 lo = 0, hi = amaj - 1;
    if (smaj > 0) {
        lo = std::max<Int128>(lo, -m0);
        hi = std::min<Int128>(hi, extMaj - 1 - m0);
    } else {
        lo = std::max<Int128>(lo, m0 - (extMaj - 1));
        hi = std::min<Int128>(hi, m0);
    }
    // Minor steps k(i) = floor((2 i amin + amaj) / (2 amaj)) must stay in kmin..kmax.
    const i64 kmin = smin > 0 ? -n0 : n0 - (extMin - 1);
    const i64 kmax = smin > 0 ? extMin - 1 - n0 : n0;
    if (kmax < 0) return;
    if (amin == 0) {
        if (kmin > 0) return;
    } else {
        if (kmin > 0)
            lo = std::max<Int128>(lo, wide::ceilDiv<Int128>(Int128(2 * kmin - 1) * amaj, Int128(2) * amin));
        hi = std::min<Int128>(hi, wide::ceilDiv<Int128>(Int128(2 * kmax + 1) * amaj, Int128(2) * amin) - 1);
    }
    if (lo > hi) return;

    const i64 first = static_cast<i64>(lo), last = static_cast<i64>(hi);
    const i64 den = 2 * amaj, twoMin = 2 * amin;
    const Int128 num = Int128(2) * first * amin + amaj;
    i64 err = static_cast<i64>(num % den);
    const i64 kFirst = static_cast<i64>(num / den);
    const i64 kLast = static_cast<i64>((Int128(2) * last * amin + amaj) / den);

    const i64 mA = m0 + smaj * first, nA = n0 + smin * kFirst;
    const i64 mB = m0 + smaj * last, nB = n0 + smin * kLast;
    const i64 xA = xMajor ? mA : nA, yA = xMajor ? nA : mA;
    const i64 xB = xMajor ? mB : nB, yB = xMajor ? nB : mB;

    const auto pen = p.walkWithin({static_cast<int>(std::min(xA, xB)),
                                   static_cast<int>(std::min(yA, yB)),
                                   static_cast<int>(std::max(xA, xB)) + 1,
                                   static_cast<int>(std::max(yA, yB)) + 1});
    const std::ptrdiff_t stride = p.width();
    const std::ptrdiff_t stepMaj = static_cast<std::ptrdiff_t>(smaj) * (xMajor ? 1 : stride);
    const std::ptrdiff_t stepMin = static_cast<std::ptrdiff_t>(smin) * (xMajor ? stride : 1);
    std::ptrdiff_t at = static_cast<std::ptrdiff_t>(yA) * stride + static_cast<std::ptrdiff_t>(xA);
    for (i64 i = first; i <= last; ++i) {
        pen(at);
        at += stepMaj;
        err += twoMin;
        if (err >= den) {
            err -= den;
            at += stepMin;
        }
    }
}

template <class I, class P>
void wideLine(P& p, i64 x0, i64 y0, i64 x1, i64 y1, int width) {
    const Capsule<I> band(x0, y0, x1, y1, width);
    const Range rows = surfaceRows(p, band.rows());
    band.forEachRow(rows.lo, rows.hi, [&](i64 y, Range r) {
        if (!r.empty()) p.penSpan(static_cast<int>(y), r.lo, r.hi);
    });
}

// ------------------------------------------------------------- rectangles

template <class P>
void thinRectangle(P& p, i64 l, i64 t, i64 r, i64 b) {
    const Range rows = surfaceRows(p, {t, b - 1});
    for (i64 y = rows.lo; y <= rows.hi; ++y) {
        if (y == t || y == b - 1) {
            const Range edge{l, r - 1};
            p.row(static_cast<int>(y), {}, &edge, 1);
        } else {
            const Range sides[2] = {{l, l}, {r - 1, r - 1}};
            p.row(static_cast<int>(y), {l + 1, r - 2}, sides, l == r - 1 ? 1 : 2);
        }
    }
}

// The outline of a wide pen: every pixel within w/2 of the ring that a
// one-pixel pen would draw (the band along its four sides, whose round
// ends make the round outer corners). Doubled coordinates as in
// raster::Capsule; a row's band is the sides' columns, widened by the top
// or bottom side's band with its round ends where the row meets it.
template <class P>
void wideRectangle(P& p, i64 l, i64 t, i64 r, i64 b, int width) {
    const i64 off = width % 2 == 0 ? 1 : 0, w = width;
    const i64 left = 2 * l - off, right = 2 * (r - 1) - off;
    const i64 top = 2 * t - off, bottom = 2 * (b - 1) - off;
    auto columns = [](i64 centre, i64 half) {
        return Range{wide::ceilDiv<i64>(centre - half, 2), wide::floorDiv<i64>(centre + half, 2)};
    };
    const Range rows = surfaceRows(p, {wide::ceilDiv<i64>(top - w, 2),
                                                 wide::floorDiv<i64>(bottom + w, 2)});
    for (i64 y = rows.lo; y <= rows.hi; ++y) {
        const i64 v = 2 * y;
        i64 reach = -1;  // how far the top or bottom band reaches past the sides
        for (i64 edge : {top, bottom}) {
            const i64 dv = v - edge;
            if (dv >= -w && dv <= w) reach = std::max(reach, wide::isqrtSigned(w * w - dv * dv));
        }
        const bool besideSides = v >= top && v <= bottom;
        Range band[2];
        int n = 0;
        if (reach >= 0) {
            const i64 half = besideSides ? w : reach;
            band[n++] = {columns(left, half).lo, columns(right, half).hi};
        } else if (besideSides) {
            band[0] = columns(left, w);
            band[1] = columns(right, w);
            if (band[1].lo <= band[0].hi + 1) band[0].hi = band[1].hi, n = 1;
            else n = 2;
        }
        const Range inner = (y >= t && y < b) ? Range{l, r - 1} : Range{};
        p.row(static_cast<int>(y), inner, band, n);
    }
}

// ------------------------------------------------------------- ellipses

// Outline ranges of a row: `all` minus `inner` (inner lies within all).
int ringParts(Range all, Range inner, Range* out) {
    if (all.empty()) return 0;
    if (inner.empty()) {
        out[0] = all;
        return 1;
    }
    int n = 0;
    if (inner.lo > all.lo) out[n++] = {all.lo, inner.lo - 1};
    if (inner.hi < all.hi) out[n++] = {inner.hi + 1, all.hi};
    return n;
}

// The columns of rows lo..hi of an ellipse centred on doubled row cy2. A
// row below the centre repeats its mirror image above it, when that was
// on the list already.
std::vector<Range> ellipseColumns(const raster::EllipseSpans& e, i64 cy2, i64 lo, i64 hi) {
    std::vector<Range> out;
    out.reserve(static_cast<std::size_t>(hi - lo + 1));
    for (i64 y = lo; y <= hi; ++y) {
        const i64 mirror = cy2 - y;
        out.push_back(mirror >= lo && mirror < y ? out[static_cast<std::size_t>(mirror - lo)]
                                                 : e.row(2 * y - cy2));
    }
    return out;
}

// One pixel wide: the pixels of the filled ellipse that have a horizontal
// or vertical neighbour outside it. The rest is the interior.
template <class P>
void thinEllipse(P& p, i64 cx2, i64 cy2, i64 a2, i64 b2) {
    const Range rows = surfaceRows(p, {wide::ceilDiv<i64>(cy2 - b2, 2),
                                                 wide::floorDiv<i64>(cy2 + b2, 2)});
    if (rows.empty()) return;
    const std::vector<Range> span =
        ellipseColumns(raster::EllipseSpans(cx2, a2, b2), cy2, rows.lo - 1, rows.hi + 1);
    for (std::size_t i = 1; i + 1 < span.size(); ++i) {
        const Range above = span[i - 1], here = span[i], below = span[i + 1];
        Range inner{std::max({here.lo + 1, above.lo, below.lo}),
                    std::min({here.hi - 1, above.hi, below.hi})};
        if (here.empty() || above.empty() || below.empty()) inner = {};
        Range ring[2];
        const int n = ringParts(here, inner, ring);
        p.row(static_cast<int>(rows.lo + static_cast<i64>(i) - 1), inner, ring, n);
    }
}

// Wider: the pixels within w/2 of the ellipse's curve, the interior the
// pixels whose centre is farther inside (raster::EllipseBand). The rows
// are those within w/2 of the ellipse's, limited to the surface.
template <class P>
void wideEllipse(P& p, i64 cx2, i64 cy2, i64 a2, i64 b2, int width) {
    const Range rows = surfaceRows(p, {wide::ceilDiv<i64>(cy2 - b2 - width, 2),
                                       wide::floorDiv<i64>(cy2 + b2 + width, 2)});
    if (rows.empty()) return;
    auto columns = [cx2](i64 half) {
        if (half < 0) return Range{};
        return Range{wide::ceilDiv<i64>(cx2 - half, 2), wide::floorDiv<i64>(cx2 + half, 2)};
    };
    const raster::EllipseBand band(a2, b2, width);
    band.forEachRow(cy2, rows.lo, rows.hi, [&](i64 y, i64 outer, i64 inner) {
        const Range in = columns(inner);
        Range ring[2];
        const int n = ringParts(columns(outer), in, ring);
        p.row(static_cast<int>(y), in, ring, n);
    });
}

struct Box {
    i64 l, t, r, b;
    bool empty() const { return l == r || t == b; }
};
Box boxOf(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    return {std::min<i64>(x1, x2), std::min<i64>(y1, y2), std::max<i64>(x1, x2),
            std::max<i64>(y1, y2)};
}

}  // namespace

void TCanvas::MoveTo(std::int32_t X, std::int32_t Y) { PenPos = {X, Y}; }

void TCanvas::LineTo(std::int32_t X, std::int32_t Y) {
    const TPoint from = PenPos;
    PenPos = {X, Y};
    if (from == PenPos) return;
    const int width = penWidth(Pen.Width);
    raster::paint(surface_, Pen, Brush, [&](auto& p) {
        if (width == 1)
            thinLine(p, from.X, from.Y, X, Y);
        else if (smallGeometry(surface_, {from.X, from.Y, X, Y}))
            wideLine<i64>(p, from.X, from.Y, X, Y, width);
        else
            wideLine<Int128>(p, from.X, from.Y, X, Y, width);
    });
}

void TCanvas::Rectangle(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2) {
    Box box = boxOf(X1, Y1, X2, Y2);
    if (box.empty()) return;
    const int width = penWidth(Pen.Width);
    if (width > 1) {
        // Sides far off the surface stay off it when moved closer, so the
        // band arithmetic only ever sees coordinates near the surface, and
        // 64 bits hold them (surface sides below 2^31, widths below 2^13).
        const i64 m = width + 2;
        box.l = std::clamp<i64>(box.l, -m, surface_.width() + m);
        box.r = std::clamp<i64>(box.r, -m, surface_.width() + m);
        box.t = std::clamp<i64>(box.t, -m, surface_.height() + m);
        box.b = std::clamp<i64>(box.b, -m, surface_.height() + m);
    }
    raster::paint(surface_, Pen, Brush, [&](auto& p) {
        if (width == 1)
            thinRectangle(p, box.l, box.t, box.r, box.b);
        else
            wideRectangle(p, box.l, box.t, box.r, box.b, width);
    });
}

void TCanvas::Ellipse(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2) {
    const Box box = boxOf(X1, Y1, X2, Y2);
    if (box.empty()) return;
    const int width = penWidth(Pen.Width);
    // Doubled centre and semi-axes of the ellipse through the centres of
    // the box's outermost pixels.
    const i64 cx2 = box.l + box.r - 1, cy2 = box.t + box.b - 1;
    const i64 a2 = box.r - 1 - box.l, b2 = box.b - 1 - box.t;
    raster::paint(surface_, Pen, Brush, [&](auto& p) {
        if (width == 1)
            thinEllipse(p, cx2, cy2, a2, b2);
        else
            wideEllipse(p, cx2, cy2, a2, b2, width);
    });
}

void TCanvas::FloodFill(std::int32_t X, std::int32_t Y, TColor color, TFillStyle) {
    if (!surface_.contains(X, Y)) return;
    const std::uint32_t target = RgbToPixel(ColorToRGB(color));
    if (((surface_.row(Y)[X] ^ target) & raster::kRgbBits) != 0) return;
    raster::paint(surface_, Pen, Brush, [&](auto& p) { raster::floodFill(p, surface_, X, Y, target); });
}

TColor TCanvas::Pixels(std::int32_t X, std::int32_t Y) const {
    if (!surface_.contains(X, Y)) return clInvalid;
    return static_cast<TColor>(PixelToRgb(surface_.row(Y)[X] & 0x00FFFFFFu));
}
