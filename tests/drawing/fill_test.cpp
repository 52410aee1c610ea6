// The flood fill.
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <random>

#include "canvas.h"
#include "helpers.h"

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
        const PixelSet want = region(s, sx, sy);
        const std::uint32_t brushPx = RgbToPixel(ColorToRGB(brush));
        const PixelRect changed = c.surface().takeChanged();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t old = s.row(y)[x];
                std::uint32_t expect = old;
                if (want.count({x, y}) && onHatch(style, x, y))
                    expect = mode == pmCopy ? (0xFF000000u | brushPx) : old ^ (~brushPx & 0xFFFFFFu);
                ASSERT_EQ(c.surface().row(y)[x], expect)
                    << "seed " << seed << " case " << i << " seed pixel " << sx << "," << sy
                    << " style " << style << " mode " << mode << " at " << x << "," << y;
                if (expect != old) {
                    ASSERT_TRUE(x >= changed.left && x < changed.right && y >= changed.top &&
                                y < changed.bottom);
                }
            }
    }
}

}  // namespace
