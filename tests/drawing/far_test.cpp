// Lines, rectangles and ellipses whose corners lie anywhere in 32 bits,
// near the limits included, on small surfaces: the reach of the
// rasteriser's wide arithmetic. Each surface is compared pixel for pixel
// with the rule worked out for every pixel on its own, exactly, in big
// numbers (a wide ellipse, whose pixels near the band's edge are the
// rasteriser's choice, against the distance to its curve); and the
// rectangle that the operation reports as changed (what the window
// repaints) must be exactly the box of the pixels it changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "big_number.h"
#include "canvas.h"
#include "ellipse_distance.h"
#include "surface_checks.h"
#include "ellipse.h"

using namespace dt;

namespace {

using Big = BigNumber;
using i64 = long long;

constexpr int kW = 24, kH = 16;

// What a pixel becomes: 0 untouched (white), 1 pen (black), 2 brush (red).
using Rule = std::function<int(i64 x, i64 y)>;

// The surface that `rule` gives, and the box of its painted pixels.
struct Expected {
    Surface surface;
    PixelRect changed;
};
Expected expected(int w, int h, const Rule& rule) {
    Expected e{Surface(w, h, kWhitePx), {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int what = rule(x, y);
            if (what == 0) continue;
            e.surface.row(y)[x] = what == 1 ? kBlackPx : kRedPx;
            e.changed.addRun(y, x, x);
        }
    return e;
}

void expectDrawn(TCanvas& c, const Expected& want) {
    EXPECT_PICTURE(c.surface(), picture(want.surface));
    const PixelRect got = c.surface().takeChanged();
    EXPECT_EQ(got, want.changed) << "changed rectangle " << got.left << "," << got.top << ","
                                 << got.right << "," << got.bottom << ", want " << want.changed.left
                                 << "," << want.changed.top << "," << want.changed.right << ","
                                 << want.changed.bottom;
}

Big sq(const Big& v) { return v * v; }

// ------------------------------------------------------------- lines

// One pixel wide: pixel i of n (n = max(|dx|, |dy|), 0 <= i < n) lies i
// steps along the longer axis and floor((2 i m + n) / 2n) steps along the
// other (m its extent), halves rounded forward. For one pixel: its index i
// along the longer axis, then whether its other coordinate k is that
// floor: 2n k <= 2 i m + n < 2n (k + 1).
bool onThinLine(i64 x0, i64 y0, i64 x1, i64 y1, i64 x, i64 y) {
    const i64 dx = x1 - x0, dy = y1 - y0;
    const i64 n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) return false;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const i64 major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const i64 i = ((xMajor ? x - x0 : y - y0)) * (major > 0 ? 1 : -1);
    const i64 k = ((xMajor ? y - y0 : x - x0)) * (minor >= 0 ? 1 : -1);
    if (i < 0 || i >= n) return false;
    const Big along = Big(2) * i * std::llabs(minor) + n;
    return Big(2) * n * k <= along && along < Big(2) * n * (k + 1);
}

// Wider: the pixel's centre within w/2 of the segment. Doubled, with the
// segment moved half a pixel up and left for an even w: P = (2x, 2y),
// A and B its ends, d = B - A; within w of A or of B, or projecting onto
// the segment (0 <= (P - A).d <= |d|^2) no further than w from its line
// ((d x (P - A))^2 <= w^2 |d|^2).
bool onWideLine(i64 x0, i64 y0, i64 x1, i64 y1, int w, i64 x, i64 y) {
    if (x0 == x1 && y0 == y1) return false;
    const i64 off = w % 2 == 0 ? 1 : 0;
    const Big ax = Big(2) * x0 - off, ay = Big(2) * y0 - off;
    const Big bx = Big(2) * x1 - off, by = Big(2) * y1 - off;
    const Big px = Big(2) * x, py = Big(2) * y, ww = Big(w) * w;
    if (sq(px - ax) + sq(py - ay) <= ww || sq(px - bx) + sq(py - by) <= ww) return true;
    const Big dx = bx - ax, dy = by - ay, len2 = sq(dx) + sq(dy);
    const Big dot = (px - ax) * dx + (py - ay) * dy;
    const Big cross = dx * (py - ay) - dy * (px - ax);
    return Big(0) <= dot && dot <= len2 && sq(cross) <= ww * len2;
}

struct FarLine {
    i64 x0, y0, x1, y1;
};

std::string describe(const FarLine& l, int w) {
    std::ostringstream s;
    s << "line (" << l.x0 << "," << l.y0 << ")-(" << l.x1 << "," << l.y1 << ") width " << w;
    return s.str();
}

// Lines from far points through the surface: each far start (near the
// limits, in every direction) goes to its mirror image about a point on
// the surface (doubled, so also between pixels), and back; and lines with
// one end on the surface.
std::vector<FarLine> farLines() {
    const i64 starts[][2] = {
        {INT_MIN + 40, INT_MIN + 52},   {INT_MIN + 43, -7},         {-7, INT_MIN + 45},
        {INT_MIN + 45, -1000000007},    {INT_MAX - 3, INT_MIN + 60}, {123456789, INT_MAX - 1},
        {INT_MAX, INT_MAX - 12},        {INT_MIN + 49, 1999999991},  {-1073741823, INT_MIN + 51},
    };
    const i64 centres[][2] = {{23, 15}, {22, 14}, {5, 29}, {39, 0}};
    std::vector<FarLine> out;
    for (const auto& s : starts)
        for (const auto& c : centres) {
            const FarLine l{s[0], s[1], c[0] - s[0], c[1] - s[1]};
            out.push_back(l);
            out.push_back({l.x1, l.y1, l.x0, l.y0});
        }
    const FarLine ends[] = {
        {5, 7, INT_MIN, INT_MAX},       {20, 3, INT_MAX, INT_MIN + 1}, {INT_MIN, 0, INT_MAX, 17},
        {INT_MAX, 17, INT_MIN, 0},      {0, INT_MIN, 9, INT_MAX},      {INT_MIN, INT_MIN, 23, 15},
        {INT_MIN, INT_MAX, INT_MAX, INT_MIN}, {INT_MIN, 8, 11, 8},     {11, INT_MAX, 11, 3},
    };
    out.insert(out.end(), std::begin(ends), std::end(ends));
    return out;
}

TEST(FarCoordinates, LinesCoverExactlyTheirPixelsAndReportTheirBox) {
    for (const FarLine& l : farLines())
        for (int w : {1, 2, 3, 8}) {
            SCOPED_TRACE(describe(l, w));
            ASSERT_TRUE(l.x1 >= INT_MIN && l.x1 <= INT_MAX && l.y1 >= INT_MIN && l.y1 <= INT_MAX);
            TCanvas c(Surface(kW, kH, kWhitePx));
            c.Pen.Width = w;
            c.MoveTo(int(l.x0), int(l.y0));
            c.LineTo(int(l.x1), int(l.y1));
            expectDrawn(c, expected(kW, kH, [&](i64 x, i64 y) {
                            return (w == 1 ? onThinLine(l.x0, l.y0, l.x1, l.y1, x, y)
                                           : onWideLine(l.x0, l.y0, l.x1, l.y1, w, x, y))
                                       ? 1
                                       : 0;
                        }));
            if (HasFailure()) return;
        }
}

// ------------------------------------------------------------- rectangles

// The box min..max-1 of the corners; width 1: its outer ring is the pen,
// the rest the brush. Wider: the pen covers the pixels whose centres lie
// within w/2 of that ring (doubled: within w of the rectangle through the
// ring's pixel centres, moved half a pixel up and left for an even w), the
// brush the rest of the box.
int rectangleRule(i64 x1, i64 y1, i64 x2, i64 y2, int w, i64 x, i64 y) {
    const i64 l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    if (l == r || t == b) return 0;
    const bool inBox = x >= l && x < r && y >= t && y < b;
    if (w == 1) {
        if (!inBox) return 0;
        return (x == l || x == r - 1 || y == t || y == b - 1) ? 1 : 2;
    }
    const i64 off = w % 2 == 0 ? 1 : 0;
    const Big left = Big(2) * l - off, right = Big(2) * (r - 1) - off;
    const Big top = Big(2) * t - off, bottom = Big(2) * (b - 1) - off;
    const Big px = Big(2) * x, py = Big(2) * y;
    // Distance to a side: along it outside its ends, and across it.
    auto outside = [](const Big& v, const Big& lo, const Big& hi) {
        return v < lo ? lo - v : v > hi ? v - hi : Big(0);
    };
    const Big ww = Big(w) * w;
    const bool onBand = sq(outside(px, left, right)) + sq(py - top) <= ww ||
                        sq(outside(px, left, right)) + sq(py - bottom) <= ww ||
                        sq(outside(py, top, bottom)) + sq(px - left) <= ww ||
                        sq(outside(py, top, bottom)) + sq(px - right) <= ww;
    return onBand ? 1 : inBox ? 2 : 0;
}

TEST(FarCoordinates, RectanglesCoverExactlyTheirPixelsAndReportTheirBox) {
    const i64 boxes[][4] = {
        {INT_MIN + 5, INT_MIN + 9, 7, 5},   {3, 2, INT_MAX - 1, INT_MAX},  {INT_MIN, 4, INT_MAX, 9},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {-3, INT_MIN, 20, 12},       {INT_MAX, 13, 10, INT_MIN},
        {INT_MIN, INT_MIN, 1, 1},           {22, 14, INT_MIN + 1, INT_MAX}, {INT_MAX, -2, -1, INT_MAX},
    };
    for (const auto& k : boxes)
        for (int w : {1, 2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << "rectangle " << k[0] << "," << k[1] << "," << k[2]
                                            << "," << k[3] << " width " << w);
            TCanvas c(Surface(kW, kH, kWhitePx));
            c.Brush.Color = kRed;
            c.Pen.Width = w;
            c.Rectangle(int(k[0]), int(k[1]), int(k[2]), int(k[3]));
            expectDrawn(c, expected(kW, kH, [&](i64 x, i64 y) {
                            return rectangleRule(k[0], k[1], k[2], k[3], w, x, y);
                        }));
            if (HasFailure()) return;
        }
}

// ------------------------------------------------------------- ellipses

// Whether the ellipse about the origin with doubled semi-axes p, q meets
// the middle cross of the pixel at doubled offset (u, v): its horizontal or
// vertical segment through the centre, one pixel long. x^2 q^2 + y^2 p^2
// <= p^2 q^2 at the point of either segment nearest the axes.
bool meetsCross(i64 p, i64 q, i64 u, i64 v) {
    auto inside = [&](i64 a, i64 b) {
        return sq(Big(a)) * sq(Big(q)) + sq(Big(b)) * sq(Big(p)) <= sq(Big(p)) * sq(Big(q));
    };
    return inside(std::max<i64>(std::llabs(u) - 1, 0), v) || inside(u, std::max<i64>(std::llabs(v) - 1, 0));
}

// The one-pixel outline of the ellipse through the centres of the box's
// outermost pixels (doubled centre cx2, cy2 and semi-axes a2, b2): its
// pixels with a horizontal or vertical neighbour outside it are the pen,
// the others the brush.
int ellipseRule(i64 x1, i64 y1, i64 x2, i64 y2, i64 x, i64 y) {
    const i64 l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
    if (l == r || t == b) return 0;
    const i64 cx2 = l + r - 1, cy2 = t + b - 1, a2 = r - 1 - l, b2 = b - 1 - t;
    auto in = [&](i64 px, i64 py) { return meetsCross(a2, b2, 2 * px - cx2, 2 * py - cy2); };
    if (!in(x, y)) return 0;
    const bool edge = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
    return edge ? 1 : 2;
}

struct FarEllipse {
    i64 l, t, r, b;
    int w, h;  // the surface
};

// Boxes up to 2^32 pixels across whose ellipse crosses the surface: at its
// left or top end, on a slant, and at a corner of a box that starts near
// the limits. Width 1 is compared pixel for pixel with its rule; a wider
// pen's band must hold every pixel within w/2 - 3/8 of the curve and none
// beyond w/2 + 1/4, and be closed, against the distance to the curve in
// double precision (its error here stays below 2^-20 pixel).
const FarEllipse kFarEllipses[] = {
    {-78747077, -660261961, 716712233, 166454065, 24, 1},  // the exact path's far end
    {-78747077, -660261961, 716712233, 166454065, kW, kH},
    {-2147483633, -1073741814, 13, 1073741830, kW, kH},     // right end at x = 12
    {-1073741807, -2147483638, 1073741831, 9, kW, kH},      // bottom end at y = 8
    {-1832991931, -1832991933, 314491711, 314491707, kW, kH},
    {-143854114, -374999992, 2003629514, 1125000010, kW, kH},
    {-1610612722, -143854119, 536870925, 2003629526, kW, kH},
    {-292893207, -1832991934, 1707106793, 314491707, kW, kH},
    {0, -1000000000, 2000000000, 1000000001, kW, kH},       // left end at row 0
    {-5000, -4990, 20, 5010, kW, kH},                       // right end at x = 19
    {INT_MIN, -1, INT_MAX, 9, kW, kH},                      // a flat one across the plane
};

TEST(FarCoordinates, EllipsesCoverTheirPixelsAndReportTheirBox) {
    for (const FarEllipse& k : kFarEllipses)
        for (int w : {1, 2, 3, 9, 20}) {
            SCOPED_TRACE(testing::Message() << "ellipse " << k.l << "," << k.t << "," << k.r << ","
                                            << k.b << " width " << w << " on " << k.w << " x " << k.h);
            TCanvas c(Surface(k.w, k.h, kWhitePx));
            c.Brush.Color = kRed;
            c.Pen.Width = w;
            c.Ellipse(int(k.l), int(k.t), int(k.r), int(k.b));
            if (w == 1) {
                expectDrawn(c, expected(k.w, k.h, [&](i64 x, i64 y) {
                                return ellipseRule(k.l, k.t, k.r, k.b, x, y);
                            }));
            } else {
                const BandFaults f =
                    bandFaults(c.surface(), k.l, k.t, k.r, k.b, w, kBlackPx, kRedPx, {0.375, 0.25, 1e-6});
                EXPECT_FALSE(f.any()) << "missing " << f.missing << ", extra " << f.extra << ", open "
                                      << f.open << ", interior " << f.interior << "\n"
                                      << show(picture(c.surface()));
                EXPECT_FALSE(pixelsOf(c.surface(), kBlackPx).empty()) << "the curve crosses the surface";
                expectDrawn(c, expected(k.w, k.h, [&](i64 x, i64 y) {
                                const std::uint32_t p = c.surface().row(int(y))[x];
                                return p == kBlackPx ? 1 : p == kRedPx ? 2 : 0;
                            }));
            }
            if (HasFailure()) return;
        }
}

// An ellipse's rows beyond 2^31 (doubled semi-axes, also a wide pen's
// scaled ones) are exact: the largest s with s^2 q^2 <= p^2 (q^2 - v^2), in big numbers.
TEST(FarCoordinates, EllipseRowsAreExactToTwoToThe40) {
    const i64 sides[] = {(i64{1} << 31) + 7, (i64{1} << 34) - 3, 999999999989, (i64{1} << 40) - 1, 3, 1};
    for (i64 p : sides)
        for (i64 q : sides) {
            const raster::EllipseRows rows(p, q);
            for (i64 v : {i64{0}, i64{1}, q / 3, q / 2 + 1, q - 1, q}) {
                if (v > q) continue;
                const i64 s = rows.half(v);
                const Big bound = sq(Big(p)) * (sq(Big(q)) - sq(Big(v)));
                EXPECT_TRUE(sq(Big(s)) * sq(Big(q)) <= bound && sq(Big(s + 1)) * sq(Big(q)) > bound)
                    << "p " << p << " q " << q << " v " << v << ": " << s;
            }
        }
}

// The references themselves, on cases small enough to see: a shallow line
// of 5 pixels, a 3-wide band, a ring and an ellipse, as the pixel rules
// give them by hand.
TEST(FarCoordinates, TheReferencesDrawKnownSmallShapes) {
    auto draw = [](const Rule& rule, int w, int h) { return picture(expected(w, h, rule).surface); };
    EXPECT_EQ(draw([](i64 x, i64 y) { return onThinLine(0, 0, 5, 2, x, y) ? 1 : 0; }, 6, 3),
              (std::vector<std::string>{"##....", "..##..", "....#."}));
    EXPECT_EQ(draw([](i64 x, i64 y) { return onWideLine(2, 1, 4, 1, 3, x, y) ? 1 : 0; }, 7, 3),
              (std::vector<std::string>{".#####.", ".#####.", ".#####."}));
    EXPECT_EQ(draw([](i64 x, i64 y) { return rectangleRule(1, 0, 5, 3, 1, x, y); }, 6, 4),
              (std::vector<std::string>{".####.", ".#rr#.", ".####.", "......"}));
    EXPECT_EQ(draw([](i64 x, i64 y) { return ellipseRule(0, 0, 8, 6, x, y); }, 8, 6),
              (std::vector<std::string>{"..####..", ".#rrrr#.", "#rrrrrr#", "#rrrrrr#", ".#rrrr#.",
                                        "..####.."}));
}

}  // namespace
