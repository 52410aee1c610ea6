// Rectangles, ellipses and the brush hatches.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>

#include "canvas.h"
#include "ellipse_distance.h"
#include "surface_checks.h"

using namespace dt;

namespace {

enum class Shape { Rect, Ellipse };

void draw(TCanvas& c, Shape s, int x1, int y1, int x2, int y2) {
    if (s == Shape::Rect)
        c.Rectangle(x1, y1, x2, y2);
    else
        c.Ellipse(x1, y1, x2, y2);
}

// Black pen, red brush on white.
TCanvas redBrushCanvas(int w, int h) {
    TCanvas c(Surface(w, h, kWhitePx));
    c.Brush.Color = kRed;
    return c;
}

// ------------------------------------------------------------- rectangles

TEST(Rectangle, BoxExcludesRightAndBottomEdgesInAnyCornerOrder) {
    const std::vector<std::string> want = {
        "........................",  // rows 8 to 15 of a 24 x 8 view
        "........................",
        "..........##########....",
        "..........#rrrrrrrr#....",
        "..........#rrrrrrrr#....",
        "..........#rrrrrrrr#....",
        "..........##########....",
        "........................",
    };
    const int corners[][4] = {{10, 10, 20, 15}, {20, 15, 10, 10}, {20, 10, 10, 15}, {10, 15, 20, 10}};
    for (const auto& k : corners) {
        TCanvas c = redBrushCanvas(24, 24);
        c.Rectangle(k[0], k[1], k[2], k[3]);
        std::vector<std::string> got = picture(c.surface());
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 8),
                  std::vector<std::string>(8, std::string(24, '.')));
        got = std::vector<std::string>(got.begin() + 8, got.begin() + 16);
        EXPECT_EQ(got, want) << show(got);
        EXPECT_EQ(c.surface().takeChanged(), (PixelRect{10, 10, 20, 15}));
    }
}

// Each case on a surface of its picture's size: the outline of width 1 is
// the box's outer ring; a wider one is a band centred on that ring, with
// round outer corners.
TEST(Rectangle, SmallBoxes) {
    struct Case {
        int width, x1, y1, x2, y2;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {1, 1, 1, 2, 2, {"......", ".#....", "......", "......"}},
        {1, 1, 1, 2, 4, {"......", ".#....", ".#....", ".#...."}},
        {1, 1, 1, 3, 3, {"......", ".##...", ".##...", "......"}},
        {1, 1, 0, 5, 3, {".####.", ".#rr#.", ".####.", "......"}},
        {1, -5, -5, 11, 9, {"rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr"}},  // the white-out rectangle
        {3, 3, 3, 9, 8, {"............",
                         "............",
                         "..########..",
                         "..########..",
                         "..########..",
                         "..###rr###..",
                         "..########..",
                         "..########..",
                         "..########..",
                         "............",
                         "............"}},
        {5, 4, 3, 12, 11, {"................",
                           "...##########...",
                           "..############..",
                           "..############..",
                           "..############..",
                           "..############..",
                           "..#####rr#####..",
                           "..#####rr#####..",
                           "..############..",
                           "..############..",
                           "..############..",
                           "..############..",
                           "...##########...",
                           "................"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "width " << k.width << " box " << k.x1 << "," << k.y1
                                        << "," << k.x2 << "," << k.y2);
        TCanvas c = redBrushCanvas(int(k.want[0].size()), int(k.want.size()));
        c.Pen.Width = k.width;
        c.Rectangle(k.x1, k.y1, k.x2, k.y2);
        EXPECT_PICTURE(c.surface(), k.want);
    }
}

// ------------------------------------------------------------- empty boxes

struct EmptyCase {
    const char* name;
    Shape shape;
    int x1, y1, x2, y2;
};

void PrintTo(const EmptyCase& c, std::ostream* os) {
    *os << (c.shape == Shape::Rect ? "rectangle " : "ellipse ") << c.x1 << "," << c.y1 << ","
        << c.x2 << "," << c.y2;
}

class EmptyBox : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyBox, DrawsNothingAtAnyWidth) {
    const EmptyCase k = GetParam();
    for (int w : {1, 2, 5, 20}) {
        TCanvas c = redBrushCanvas(48, 48);
        c.Pen.Width = w;
        draw(c, k.shape, k.x1, k.y1, k.x2, k.y2);
        EXPECT_EQ(c.surface(), Surface(48, 48, kWhitePx)) << "width " << w;
        EXPECT_TRUE(c.surface().takeChanged().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, EmptyBox,
    testing::Values(EmptyCase{"RectangleOfNoWidth", Shape::Rect, 10, 10, 10, 40},
                    EmptyCase{"RectangleOfNoHeight", Shape::Rect, 10, 10, 30, 10},
                    EmptyCase{"RectangleOnAPoint", Shape::Rect, 5, 5, 5, 5},
                    EmptyCase{"EllipseOfNoHeight", Shape::Ellipse, 10, 10, 30, 10},
                    EmptyCase{"EllipseOfNoWidth", Shape::Ellipse, 10, 10, 10, 40},
                    EmptyCase{"RectangleAcrossThePlaneOfNoHeight", Shape::Rect, INT_MIN, 3, INT_MAX, 3},
                    EmptyCase{"EllipseDownThePlaneOfNoWidth", Shape::Ellipse, 3, INT_MIN, 3, INT_MAX}),
    [](const auto& param) { return std::string(param.param.name); });

// ------------------------------------------------------------- ellipses

TEST(Ellipse, SmallBoxes) {
    struct Case {
        int x1, y1, x2, y2;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {0, 0, 2, 2, {"##......", "##......", "........", "........", "........", "........"}},
        {0, 0, 1, 5, {"#.......", "#.......", "#.......", "#.......", "#.......", "........"}},
        {0, 1, 8, 3, {"........", "########", "########", "........", "........", "........"}},
        {0, 0, 5, 5, {".###....", "#rrr#...", "#rrr#...", "#rrr#...", ".###....", "........"}},
        {0, 0, 8, 6, {"..####..", ".#rrrr#.", "#rrrrrr#", "#rrrrrr#", ".#rrrr#.", "..####.."}},
    };
    for (const Case& k : cases) {
        TCanvas c = redBrushCanvas(8, 6);
        c.Ellipse(k.x1, k.y1, k.x2, k.y2);
        EXPECT_PICTURE(c.surface(), k.want);
    }
}

// Rules every one-pixel ellipse meets, over many boxes: it stays in its box
// and touches all four sides, it is symmetric, the outline is exactly the
// filled pixels with a horizontal or vertical neighbour outside, and the
// rest of the filled ellipse is the brush.
TEST(Ellipse, OnePixelOutlineRules) {
    const unsigned seed = 4242;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(0, 30);
    for (int i = 0; i < 300; ++i) {
        int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        if (x1 == x2 || y1 == y2) continue;
        TCanvas c = redBrushCanvas(32, 32);
        c.Ellipse(x1, y1, x2, y2);
        const int l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2),
                  b = std::max(y1, y2);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " box " << l << "," << t << ","
                                        << r << "," << b << show(picture(c.surface())));
        auto filled = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < 32 && y < 32 && c.surface().row(y)[x] != kWhitePx;
        };
        bool top = false, bottom = false, left = false, right = false;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                if (!filled(x, y)) continue;
                ASSERT_TRUE(x >= l && x < r && y >= t && y < b);
                top |= y == t, bottom |= y == b - 1, left |= x == l, right |= x == r - 1;
                ASSERT_TRUE(filled(l + r - 1 - x, y) && filled(x, t + b - 1 - y));
                const bool edge =
                    !filled(x - 1, y) || !filled(x + 1, y) || !filled(x, y - 1) || !filled(x, y + 1);
                ASSERT_EQ(c.surface().row(y)[x], edge ? 0xFF000000u : kRedPx) << x << "," << y;
            }
        ASSERT_TRUE(top && bottom && left && right);
    }
}

// A wide outline is the band of pixels whose centre lies within w/2 of
// the ellipse's curve (the ellipse through the centres of the box's
// outermost pixels): all within w/2 - 3/8, none beyond w/2 + 1/4; the
// interior is what lies farther inside, and the outline is closed. Against
// the distance to the curve worked out in the test, for every pen from 2
// to 20. Narrow and flat boxes of odd and even sides, among them the three
// where a band between two ellipses broke apart or thinned most (two moved
// nearer the origin), one whose end lies just past the first 256 rows (the
// rasteriser takes rows in runs of 256), boxes partly off the surface, a
// near-circle, and boxes of one or two pixels.
struct WideEllipseCase {
    const char* name;
    int l, t, r, b, w, h;  // the box, then the surface
};

void PrintTo(const WideEllipseCase& c, std::ostream* os) { *os << c.name; }

class WideEllipse : public testing::TestWithParam<WideEllipseCase> {};

TEST_P(WideEllipse, IsTheBandWithinHalfThePenOfTheCurveAndClosed) {
    const WideEllipseCase k = GetParam();
    for (int w = 2; w <= 20; ++w) {
        SCOPED_TRACE(testing::Message() << "width " << w);
        TCanvas c = redBrushCanvas(k.w, k.h);
        c.Pen.Width = w;
        c.Ellipse(k.l, k.t, k.r, k.b);
        const BandFaults f = bandFaults(c.surface(), std::min(k.l, k.r), std::min(k.t, k.b),
                                        std::max(k.l, k.r), std::max(k.t, k.b), w, 0xFF000000u, kRedPx,
                                        {0.375, 0.25, 1e-9});
        const std::string drawn = show(picture(c.surface()));
        EXPECT_EQ(f.missing, 0) << "pixels within w/2 - 3/8 of the curve left out\n" << drawn;
        EXPECT_EQ(f.extra, 0) << "outline pixels beyond w/2 + 1/4\n" << drawn;
        EXPECT_EQ(f.open, 0) << "brush beside untouched pixels\n" << drawn;
        EXPECT_EQ(f.interior, 0) << "brush outside, or none deep inside\n" << drawn;
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ellipse, WideEllipse,
    testing::Values(WideEllipseCase{"Narrow4x47", 5, 5, 9, 52, 20, 60},
                    WideEllipseCase{"Needle1x201", 14, 12, 15, 213, 30, 230},
                    WideEllipseCase{"Flat146x24CornersSwappedOffTheTop", 148, 1, 2, 25, 160, 40},
                    WideEllipseCase{"Tall20x80", 7, 9, 27, 89, 40, 100},
                    WideEllipseCase{"Tall120x361EndingInTheSecondRunOfRows", 5, -100, 125, 261, 130,
                                    290},
                    WideEllipseCase{"Flat60x10", 6, 6, 66, 16, 80, 30},
                    WideEllipseCase{"Flat114x3", 3, 30, 117, 33, 130, 60},
                    WideEllipseCase{"Narrow3x36", 20, 4, 23, 40, 45, 50},
                    WideEllipseCase{"NearCircle41x35", 10, 8, 51, 43, 60, 50},
                    WideEllipseCase{"OffTheLeftAndBottom52x50", -12, 20, 40, 70, 60, 50},
                    WideEllipseCase{"OnePixel", 20, 20, 21, 21, 40, 40},
                    WideEllipseCase{"TwoByOne", 10, 10, 12, 11, 30, 30}),
    [](const testing::TestParamInfo<WideEllipseCase>& i) { return std::string(i.param.name); });

TEST(Ellipse, HugeBoxShowsItsVisiblePart) {
    // The ellipse inscribed in the whole 32-bit plane crosses the surface
    // as its flat top: on a surface at the plane's middle it is all brush.
    TCanvas c = redBrushCanvas(20, 10);
    c.Pen.Width = 3;
    c.Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(pixelsOf(c.surface(), kRedPx).size(), 200u);
    // Its left end reaches the surface at row 0 when the box's middle row
    // is row 0: the outline band is there.
    TCanvas d = redBrushCanvas(20, 10);
    d.Ellipse(0, -1000000000, 2000000000, 1000000001);
    EXPECT_EQ(d.surface().row(0)[0], 0xFF000000u);
    EXPECT_EQ(d.surface().row(0)[19], kRedPx);
}

// ------------------------------------------------------------- hatches

struct HatchCase {
    TBrushStyle style;
    bool rows, columns;
};

void PrintTo(const HatchCase& c, std::ostream* os) { *os << "style " << c.style; }

class Hatch : public testing::TestWithParam<HatchCase> {};

// Interior pixels on the hatch rows/columns (multiples of 8 from the
// surface's origin) take the brush; those between keep their colour, in
// both pen modes.
TEST_P(Hatch, PaintsOnlyTheHatchLinesOfTheInterior) {
    const HatchCase k = GetParam();
    for (TPenMode mode : {pmCopy, pmNotXor}) {
        for (Shape shape : {Shape::Rect, Shape::Ellipse}) {
            TCanvas c(Surface(40, 30, kRedPx));
            c.Brush.Style = k.style;
            c.Brush.Color = clBlack;
            c.Pen.Color = kBlue;
            c.Pen.Mode = mode;
            draw(c, shape, 3, 5, 37, 29);
            TCanvas solid(Surface(40, 30, kRedPx));  // where the interior is
            solid.Brush.Color = kGreen;
            solid.Pen.Color = kBlue;
            draw(solid, shape, 3, 5, 37, 29);
            const std::uint32_t brush = mode == pmCopy ? 0xFF000000u : 0xFF00FFFFu;  // NOT(0 ^ red)
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    const std::uint32_t where = solid.surface().row(y)[x];
                    const std::uint32_t got = c.surface().row(y)[x];
                    if (where != 0xFF00FF00u) {
                        if (where == kRedPx) {
                            ASSERT_EQ(got, kRedPx) << x << "," << y;
                        }
                        continue;
                    }
                    const bool line = (k.rows && y % 8 == 0) || (k.columns && x % 8 == 0);
                    ASSERT_EQ(got, line ? brush : kRedPx)
                        << "mode " << mode << " shape " << int(shape) << " at " << x << "," << y;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, Hatch,
                         testing::Values(HatchCase{bsHorizontal, true, false},
                                         HatchCase{bsVertical, false, true},
                                         HatchCase{bsCross, true, true}),
                         [](const auto& param) {
                             return param.param.rows ? (param.param.columns ? "bsCross" : "bsHorizontal")
                                                     : "bsVertical";
                         });

}  // namespace
