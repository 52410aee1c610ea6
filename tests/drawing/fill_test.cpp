// The flood fill.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <iterator>
#include <deque>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "canvas.h"
#include "surface_checks.h"

using namespace dt;

namespace {

// The 4-connected region of pixels with the seed's RGB, found by a plain
// breadth-first walk.
PixelSet region(const Surface& s, int sx, int sy) {
    PixelSet seen;
    const std::uint32_t target = s.row(sy)[sx] & 0xFFFFFFu;
    std::deque<Pixel> queue{{sx, sy}};
    seen.insert({sx, sy});
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        const Pixel next[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& [nx, ny] : next)
            if (s.contains(nx, ny) && (s.row(ny)[nx] & 0xFFFFFFu) == target &&
                seen.insert({nx, ny}).second)
                queue.push_back({nx, ny});
    }
    return seen;
}

bool onHatch(TBrushStyle style, int x, int y) {
    switch (style) {
    case bsSolid: return true;
    case bsHorizontal: return y % 8 == 0;
    case bsVertical: return x % 8 == 0;
    case bsCross: return x % 8 == 0 || y % 8 == 0;
    }
    return false;
}

TEST(FloodFill, StaysInsideAnAreaThatADiagonalLineEncloses) {
    TCanvas c(Surface(16, 16, kWhitePx));
    c.MoveTo(8, 1);  // a diamond of one-pixel diagonal lines
    c.LineTo(14, 7);
    c.LineTo(8, 13);
    c.LineTo(2, 7);
    c.LineTo(8, 1);
    const Surface before = c.surface();
    const PixelSet inside = region(before, 8, 7);
    ASSERT_LT(inside.size(), 80u);  // the walk agrees the diamond is closed
    c.Brush.Color = kRed;
    c.FloodFill(8, 7, c.Pixels(8, 7), fsSurface);
    EXPECT_EQ(diff(before, c.surface()), inside);
    EXPECT_EQ(pixelsOf(c.surface(), kRedPx), inside);
}

TEST(FloodFill, HatchedFillLeavesTheColourBetweenItsLines) {
    TCanvas c(Surface(24, 20, kWhitePx));
    c.Brush.Color = kRed;
    c.Brush.Style = bsCross;
    c.FloodFill(5, 5, clWhite, fsSurface);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(c.surface().row(y)[x], onHatch(bsCross, x, y) ? kRedPx : kWhitePx);
    // A second fill between the lines fills only that cell.
    const Surface before = c.surface();
    c.Brush.Style = bsSolid;
    c.Brush.Color = kBlue;
    c.FloodFill(10, 12, c.Pixels(10, 12), fsSurface);
    PixelSet cell;
    for (int y = 9; y <= 15; ++y)
        for (int x = 9; x <= 15; ++x) cell.insert({x, y});
    EXPECT_EQ(diff(before, c.surface()), cell);
}

TEST(FloodFill, DoesNothingOffTheSurfaceOrOnAnotherColour) {
    const std::pair<int, int> seeds[] = {{-1, 0}, {10, 0}, {0, -1}, {0, 8}, {INT_MIN, INT_MAX}};
    for (auto [x, y] : seeds) {
        TCanvas c(Surface(10, 8, kWhitePx));
        c.Brush.Color = kRed;
        c.FloodFill(x, y, clWhite, fsSurface);
        EXPECT_EQ(c.surface(), Surface(10, 8, kWhitePx));
        EXPECT_TRUE(c.surface().takeChanged().empty());
    }
    TCanvas c(Surface(10, 8, kWhitePx));
    c.Brush.Color = kRed;
    c.FloodFill(3, 3, kGreen, fsSurface);
    EXPECT_EQ(c.surface(), Surface(10, 8, kWhitePx));
}

TEST(FloodFill, BrushOfTheRegionsOwnColourEnds) {
    TCanvas c(Surface(10, 8, 0x40FFFFFFu, Surface::Form::Alpha));
    c.Brush.Color = clWhite;
    c.FloodFill(3, 3, clWhite, fsSurface);
    EXPECT_EQ(c.surface(), Surface(10, 8, 0xFFFFFFFFu, Surface::Form::Alpha));  // made opaque
}

TEST(FloodFill, MatchesRgbWhateverTheAlpha) {
    TCanvas c(Surface(6, 1, 0x00FFFFFFu, Surface::Form::Alpha));
    c.surface().row(0)[2] = 0x80FFFFFFu;
    c.surface().row(0)[4] = 0x80000000u;
    c.Brush.Color = kRed;
    c.FloodFill(0, 0, clWhite, fsSurface);
    EXPECT_EQ(picture(c.surface()), (std::vector<std::string>{"rrrr??"}));
    EXPECT_EQ(c.surface().row(0)[4], 0x80000000u);
    EXPECT_EQ(c.surface().row(0)[5], 0x00FFFFFFu);  // beyond the black pixel
}

// After a fill at (sx, sy) of `before` with the brush: every pixel of the
// walk's region on the brush's hatch has the brush colour (copied) or its
// old colour not-xored with it; every other pixel is as it was; and the
// changed rectangle holds every pixel that changed.
void expectFilled(const Surface& before, TCanvas& c, int sx, int sy, const std::string& what) {
    const PixelSet want = region(before, sx, sy);
    const std::uint32_t brushPx = RgbToPixel(ColorToRGB(c.Brush.Color));
    const PixelRect changed = c.surface().takeChanged();
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const std::uint32_t old = before.row(y)[x];
            std::uint32_t expect = old;
            if (want.count({x, y}) && onHatch(c.Brush.Style, x, y))
                expect = c.Pen.Mode == pmCopy ? (0xFF000000u | brushPx) : old ^ (~brushPx & 0xFFFFFFu);
            ASSERT_EQ(c.surface().row(y)[x], expect)
                << what << " seed pixel " << sx << "," << sy << " style " << c.Brush.Style << " mode "
                << c.Pen.Mode << " at " << x << "," << y;
            if (expect != old) {
                ASSERT_TRUE(x >= changed.left && x < changed.right && y >= changed.top && y < changed.bottom);
            }
        }
}

// Pictures of white regions on black whose runs the fill must follow in
// every direction.
Surface patterned(int w, int h, bool (*white)(int x, int y)) {
    Surface s(w, h, 0xFF000000u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (white(x, y)) s.row(y)[x] = kWhitePx;
    return s;
}

// A square spiral corridor, 1 pixel wide with walls of 1, from (0, 0)
// inwards: the region turns back on itself at every ring.
Surface spiral(int n) {
    Surface s(n, n, 0xFF000000u);
    int x = 0, y = 0, dx = 1, dy = 0;
    s.row(0)[0] = kWhitePx;
    for (int turn = 0, len = n - 1; len > 0; ++turn) {
        for (int i = 0; i < len; ++i) s.row(y += dy)[x += dx] = kWhitePx;
        std::tie(dx, dy) = std::pair(-dy, dx);
        if (turn >= 2 && turn % 2 == 0) len -= 2;
    }
    return s;
}

// Runs that cross from one 64-pixel block of a row into the next: below
// the run 70..80 of row 0, the runs 40..72 and 78..82 of row 1, the left
// one reaching back across column 64 where nothing above or below leads to
// it; and the same mirrored across column 128.
Surface acrossBlocks() {
    Surface s(200, 3, 0xFF000000u);
    auto run = [&](int y, int a, int b) {
        for (int x = a; x <= b; ++x) s.row(y)[x] = kWhitePx;
    };
    run(0, 70, 80);
    run(1, 40, 72);
    run(1, 78, 82);
    run(2, 110, 120);
    run(1, 108, 112);
    run(1, 118, 150);
    return s;
}

// A picture of white regions, the seeds to fill from, and what the picture
// claims of its region at `claimSeed`: how many pixels it has (0: every
// white pixel of the picture, one region).
struct PatternCase {
    const char* name;
    Surface picture;
    std::vector<std::pair<int, int>> seeds;
    Pixel claimSeed;
    std::size_t claimed;
};

const std::vector<PatternCase>& patternCases() {
    // Runs of 3 with gaps of 1, shifted by 2 on every other row.
    auto zigzag = [](int x, int y) { return x % 4 != (y % 2 == 0 ? 3 : 1); };
    // Lines every 8 pixels (what a cross hatch leaves).
    auto grid = [](int x, int y) { return x % 8 == 0 || y % 8 == 0; };
    // Corridors 3 wide joined alternately at the top and at the bottom.
    auto comb = [](int x, int y) { return x % 4 != 3 || y == ((x / 4) % 2 == 0 ? 0 : 29); };
    // Pixels that touch only at corners: each is a region of its own.
    auto checker = [](int x, int y) { return (x + y) % 2 == 0; };
    // Rows 64 pixels apart joined at alternate ends, runs that cross words.
    auto serpentine = [](int x, int y) {
        return y % 2 == 0 || x == ((y / 2) % 2 == 0 ? 299 : 0);
    };
    static const std::vector<PatternCase> cases{
        {"zigzag_150x37", patterned(150, 37, zigzag), {{0, 0}, {75, 20}, {149, 36}}, {0, 0}, 0},
        {"zigzag_64x64", patterned(64, 64, zigzag), {{0, 0}, {63, 62}}, {0, 0}, 0},
        {"grid_133x70", patterned(133, 70, grid), {{0, 0}, {128, 69}, {3, 3}}, {0, 0}, 0},
        {"comb_70x30", patterned(70, 30, comb), {{0, 0}, {34, 15}}, {0, 0}, 0},
        {"checker_67x9", patterned(67, 9, checker), {{0, 0}, {66, 8}}, {0, 0}, 1},
        {"serpentine_300x21", patterned(300, 21, serpentine), {{0, 0}, {150, 10}}, {0, 0}, 0},
        {"spiral_41x41", spiral(41), {{0, 0}, {20, 20}}, {0, 0}, 0},
        // Two regions: the runs of rows 0 and 1 on the left.
        {"runs_across_blocks", acrossBlocks(), {{75, 0}, {115, 2}, {45, 1}}, {75, 0}, 11u + 33 + 5},
        {"one_column", patterned(1, 50, zigzag), {{0, 0}, {0, 49}}, {0, 0}, 0},
        {"one_row", patterned(200, 1, grid), {{0, 0}, {199, 0}}, {0, 0}, 0},
    };
    return cases;
}

struct Brush {
    TBrushStyle style;
    TPenMode mode;
    TColor colour;
    const char* name;
};

const Brush kBrushes[] = {
    {bsSolid, pmCopy, kRed, "solid_red"},
    {bsCross, pmCopy, kRed, "cross_red"},
    {bsSolid, pmNotXor, kRed, "solid_red_notxor"},
    {bsVertical, pmNotXor, kGreen, "vertical_green_notxor"},
    {bsHorizontal, pmCopy, kBlue, "horizontal_blue"},
    {bsSolid, pmCopy, clWhite, "solid_white"},
    {bsCross, pmNotXor, clWhite, "cross_white_notxor"},
};

class FloodFillPattern : public testing::TestWithParam<int> {
protected:
    const PatternCase& pattern() const { return patternCases()[std::size_t(GetParam())]; }
};

// The fill of each picture's claimed region paints exactly as many pixels
// as the picture claims, and the test's own walk finds that many too.
TEST_P(FloodFillPattern, FillsTheRegionThatThePictureClaims) {
    const PatternCase& pc = pattern();
    const std::size_t claimed =
        pc.claimed != 0 ? pc.claimed : pixelsOf(pc.picture, kWhitePx).size();
    const auto [sx, sy] = pc.claimSeed;
    EXPECT_EQ(region(pc.picture, sx, sy).size(), claimed) << "the walk";
    TCanvas c(pc.picture);
    c.Brush.Color = kRed;
    c.FloodFill(sx, sy, c.Pixels(sx, sy), fsSurface);
    EXPECT_EQ(pixelsOf(c.surface(), kRedPx).size(), claimed) << "the fill";
}

INSTANTIATE_TEST_SUITE_P(Pictures, FloodFillPattern, testing::Range(0, int(patternCases().size())),
                         [](const testing::TestParamInfo<int>& row) {
                             return std::string(patternCases()[std::size_t(row.param)].name);
                         });

class FloodFillBrush : public testing::TestWithParam<std::tuple<int, int>> {};

// Each pattern with solid and hatched brushes, copied and not-xored, and a
// brush of the region's own colour, against the walk and the brush rule.
// Not-xor shows a pixel painted twice (it would come back).
TEST_P(FloodFillBrush, FollowsThePatternWithTheBrush) {
    const PatternCase& pc = patternCases()[std::size_t(std::get<0>(GetParam()))];
    const Brush& b = kBrushes[std::get<1>(GetParam())];
    for (const auto& [sx, sy] : pc.seeds) {
        TCanvas c(pc.picture);
        c.Brush.Style = b.style;
        c.Brush.Color = b.colour;
        c.Pen.Mode = b.mode;
        c.FloodFill(sx, sy, c.Pixels(sx, sy), fsSurface);
        expectFilled(pc.picture, c, sx, sy, pc.name);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FloodFillBrush,
    testing::Combine(testing::Range(0, int(patternCases().size())),
                     testing::Range(0, int(std::size(kBrushes)))),
    [](const testing::TestParamInfo<std::tuple<int, int>>& row) {
        return std::string(patternCases()[std::size_t(std::get<0>(row.param))].name) + "_" +
               kBrushes[std::get<1>(row.param)].name;
    });

// Fills on random pictures of two colours, against the walk and the brush
// rule, with every brush style and both pen modes.
TEST(FloodFill, PaintsExactlyTheRegionWithTheBrush) {
    const unsigned seed = 99;
    std::mt19937 rng(seed);  // 32-bit draws
    const TBrushStyle styles[] = {bsSolid, bsHorizontal, bsVertical, bsCross};
    for (int i = 0; i < 300; ++i) {
        const int w = 1 + int(rng() % 80), h = 1 + int(rng() % 30);
        Surface s(w, h, kWhitePx);
        // Noise, or narrow corridors (walls every few columns, open at
        // alternate ends) with a little noise in them.
        const bool corridors = i % 2 == 0;
        const auto density = corridors ? rng() % 4 : rng() % 60;
        const int spacing = 2 + int(rng() % 5);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool wall = corridors && x % spacing == spacing - 1 &&
                                  y != ((x / spacing) % 2 == 0 ? 0 : h - 1);
                if (wall || rng() % 100 < density) s.row(y)[x] = 0xFF000000u;
            }
        TCanvas c(s);
        const int sx = int(rng() % w), sy = int(rng() % h);
        const TBrushStyle style = styles[rng() % 4];
        const TPenMode mode = rng() % 2 ? pmCopy : pmNotXor;
        const TColor brush = rng() % 3 == 0 ? c.Pixels(sx, sy) : kRed;
        c.Brush.Style = style;
        c.Brush.Color = brush;
        c.Pen.Mode = mode;
        c.FloodFill(sx, sy, c.Pixels(sx, sy), fsSurface);
        expectFilled(s, c, sx, sy, "seed " + std::to_string(seed) + " case " + std::to_string(i));
        if (HasFatalFailure()) return;
    }
}

}  // namespace
