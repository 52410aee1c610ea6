// Colours, pixel reads, lines, pen modes and the surface forms.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>

#include "canvas.h"
#include "surface_checks.h"

using namespace dt;

namespace {

// The tests that set no pen rely on the canvas's starting one, which the results below need to be
// black, one pixel wide and plain copying. A white ground then makes each painted pixel stand out.
TCanvas whiteCanvas(int w, int h, Surface::Form form = Surface::Form::Rgb) {
    return TCanvas(Surface(w, h, kWhitePx, form));
}

// ------------------------------------------------------------- colours

struct ColourCase {
    const char* name;
    TColor value;
    std::uint32_t painted;  // 0xAARRGGBB on an Rgb surface
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ColourCase; otherwise a failure prints the row as raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << std::hex << c.value; }

class ColourConversion : public testing::TestWithParam<ColourCase> {};

// A one-step line paints just its start, because the end pixel is left out. One line therefore
// shows both the converted colour and that no neighbour was touched. The comparison with a white
// surface needs every row to paint something other than white.
TEST_P(ColourConversion, PenPaintsConvertedColour) {
    const ColourCase c = GetParam();
    TCanvas canvas = whiteCanvas(4, 3);
    canvas.Pen.Color = c.value;
    canvas.MoveTo(1, 1);
    canvas.LineTo(2, 1);
    EXPECT_EQ(canvas.surface().row(1)[1], c.painted);
    EXPECT_EQ(diff(canvas.surface(), Surface(4, 3, kWhitePx)), (PixelSet{{1, 1}}));
    // TColor holds blue in the high byte and red in the low one, a pixel the reverse, so the read
    // swaps them and loses alpha. It need not return the value given to the pen: 0x12345678 paints
    // 0xFF785634 and reads back as 0x00345678.
    EXPECT_EQ(canvas.Pixels(1, 1), static_cast<TColor>(PixelToRgb(c.painted & 0xFFFFFFu)));
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The 0x80123456 row shows that a system colour paints black and not its low
// three bytes.
INSTANTIATE_TEST_SUITE_P(
    Values, ColourConversion,
    testing::Values(ColourCase{"clBlack", clBlack, 0xFF000000u},
                    ColourCase{"clDefault", clDefault, 0xFF000000u},
                    ColourCase{"clInvalid", clInvalid, 0xFF000000u},
                    ColourCase{"SystemColour", static_cast<TColor>(0x80123456u), 0xFF000000u},
                    ColourCase{"TopByteDropped", 0x12345678, 0xFF785634u},
                    ColourCase{"Red", kRed, 0xFFFF0000u},
                    ColourCase{"BlueGreenRedOrder", 0x00C04020, 0xFF2040C0u}),
    [](const auto& param) { return std::string(param.param.name); });

// The alpha of 0x80 must not reach the result: 0x80112233 has red 0x11, green 0x22 and blue 0x33,
// which reads as 0x00332211.
TEST(Pixels, ReadsRgbOnlyAndInvalidOffTheSurface) {
    TCanvas canvas(Surface(5, 4, 0x80112233u, Surface::Form::Alpha));
    EXPECT_EQ(canvas.Pixels(0, 0), 0x00332211);
    EXPECT_EQ(canvas.Pixels(4, 3), 0x00332211);
    // The first four points lie one step past each edge; the others sit at the limits of int,
    // where a bounds check that adds or subtracts could overflow.
    const std::pair<int, int> off[] = {{-1, 0},     {5, 0},          {0, -1},
                                       {0, 4},      {INT_MIN, 0},    {0, INT_MAX},
                                       {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}};
    for (auto [x, y] : off) EXPECT_EQ(canvas.Pixels(x, y), clInvalid) << x << "," << y;
}

// The off-surface read gives clInvalid, and the pen must accept that value and turn it into black
// rather than skip the line or paint its low bytes.
TEST(Pixels, PenTakenFromAnOffSurfaceReadDrawsBlack) {
    TCanvas canvas = whiteCanvas(5, 4);
    canvas.Pen.Color = canvas.Pixels(-1, 0);
    canvas.MoveTo(2, 2);
    canvas.LineTo(3, 2);
    EXPECT_EQ(pixelsOf(canvas.surface(), 0xFF000000u), (PixelSet{{2, 2}}));
}

// Besides 0 x 0, a surface with just one zero dimension must count as empty too. Both pen widths
// and both brush styles are run because thin and wide lines, or solid and hatched fills, may be
// painted in different ways.
TEST(EmptySurface, EveryOperationDoesNothing) {
    for (auto [w, h] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 5}}) {
        TCanvas canvas{Surface(w, h)};
        for (int width : {1, 7}) {
            canvas.Pen.Width = width;
            for (TBrushStyle style : {bsSolid, bsCross}) {
                canvas.Brush.Style = style;
                canvas.MoveTo(-3, -3);
                canvas.LineTo(10, 10);
                canvas.Rectangle(-5, -5, 5, 5);
                canvas.Ellipse(-5, -5, 5, 5);
                canvas.FloodFill(0, 0, clBlack, fsSurface);
            }
        }
        canvas.Pen.Width = 1;
        canvas.LineTo(INT_MIN, INT_MAX);
        EXPECT_EQ(canvas.Pixels(0, 0), clInvalid);
        // This checks all the drawing above at once: no call may have recorded a changed
        // rectangle. The pen position, in contrast, still moves to the end of the last line,
        // though nothing could be painted.
        EXPECT_TRUE(canvas.surface().takeChanged().empty()) << w << "x" << h;
        EXPECT_EQ(canvas.PenPos, (TPoint{INT_MIN, INT_MAX}));
    }
}

// ------------------------------------------------------------- one-pixel lines

struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    PixelSet want;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ThinLine : public testing::TestWithParam<LineCase> {};

// The pen lands on the end point even though that pixel is not painted, so a following LineTo
// begins there. The two pixel checks differ: the first finds changes of any colour, the second
// proves that the changed pixels are black.
TEST_P(ThinLine, CoversExactlyThesePixels) {
    const LineCase& c = GetParam();
    TCanvas canvas = whiteCanvas(16, 12);
    canvas.MoveTo(c.x0, c.y0);
    canvas.LineTo(c.x1, c.y1);
    EXPECT_EQ(canvas.PenPos, (TPoint{c.x1, c.y1}));
    EXPECT_EQ(diff(canvas.surface(), Surface(16, 12, kWhitePx)), c.want);
    EXPECT_EQ(pixelsOf(canvas.surface(), 0xFF000000u), c.want);
}

// Gives (0, 0) to (n - 1, n - 1), so diagonal(4) is what a line from (0, 0) to (4, 4) covers.
PixelSet diagonal(int n) {
    PixelSet s;
    for (int i = 0; i < n; ++i) s.insert({i, i});
    return s;
}
// Both x0 and x1 are included, unlike a line's end: the line from x = 2 to x = 6 is row(3, 2, 5),
// and the same line drawn leftwards is row(3, 3, 6).
PixelSet row(int y, int x0, int x1) {
    PixelSet s;
    for (int x = x0; x <= x1; ++x) s.insert({x, y});
    return s;
}
PixelSet column(int x, int y0, int y1) {
    PixelSet s;
    for (int y = y0; y <= y1; ++y) s.insert({x, y});
    return s;
}

// In "shallow", y grows by half a pixel per step, so steps 1, 2 and 3 give 0.5, 1 and 1.5, rounded
// to 1, 1 and 2. The rows with INT_MIN and INT_MAX have lengths that do not fit an int, and must
// still hit the exact pixels without walking the whole line. The diagonals stop at 12 pixels
// because the surface is 12 rows high.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThinLine,
    testing::Values(
        LineCase{"zero_length", 10, 10, 10, 10, {}},
        LineCase{"dot", 10, 10, 11, 10, {{10, 10}}},
        LineCase{"right", 2, 3, 6, 3, row(3, 2, 5)},
        LineCase{"left", 6, 3, 2, 3, row(3, 3, 6)},
        LineCase{"down", 4, 1, 4, 5, column(4, 1, 4)},
        LineCase{"diagonal", 0, 0, 4, 4, diagonal(4)},
        LineCase{"shallow", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        LineCase{"steep", 1, 0, 2, 5, {{1, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
        LineCase{"whole_plane_diagonal", INT_MIN, INT_MIN, INT_MAX, INT_MAX, diagonal(12)},
        LineCase{"whole_plane_backwards", INT_MAX, INT_MAX, INT_MIN, INT_MIN, diagonal(12)},
        LineCase{"whole_row", INT_MIN, 0, INT_MAX, 0, row(0, 0, 15)},
        LineCase{"whole_column", 0, INT_MIN, 0, INT_MAX, column(0, 0, 11)},
        LineCase{"into_the_far_right", 5, 5, INT_MAX, 5, row(5, 5, 15)},
        LineCase{"ends_on_the_surface_excluded", INT_MIN, 0, 0, 0, {}},
        LineCase{"passes_above", INT_MIN, -1, INT_MAX, -1, {}},
        LineCase{"far_corner_to_corner", INT_MIN, INT_MIN, INT_MAX, INT_MIN + 1, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// The pixel rule, walked over the whole unclipped line: pixel i of n lies i
// steps along the longer axis and round(i * minor / major) steps along the
// other, halves rounded away from the start.
PixelSet referenceThinLine(long long x0, long long y0, long long x1, long long y1, int w, int h) {
    PixelSet out;
    const long long dx = x1 - x0, dy = y1 - y0;
    const long long n = std::max(std::llabs(dx), std::llabs(dy));
    auto along = [n](long long i, long long d) {
        // Adding n before dividing by 2n rounds halves up in whole numbers; the sign is put back
        // afterwards, so negative directions mirror positive ones. With d = -2, n = 4 and i = 1
        // this is (4 + 4) / 8 = 1, returned as -1.
        const long long steps = (2 * i * std::llabs(d) + n) / (2 * n);
        return d < 0 ? -steps : steps;
    };
    // A zero-length line has n = 0, so the loop never runs and the division by 2n is not reached.
    for (long long i = 0; i < n; ++i) {
        const long long x = x0 + along(i, dx), y = y0 + along(i, dy);
        if (x >= 0 && y >= 0 && x < w && y < h) out.insert({int(x), int(y)});
    }
    return out;
}

// Clipping must not restart the rounding at the surface's edge, or the visible part would shift by
// a pixel. Coordinates far beyond the 17 x 13 surface force such clipping, and the fixed seed lets
// a failing line be drawn again.
TEST(ThinLine, ClippedLinesKeepTheUnclippedPixels) {
    const unsigned seed = 20240601;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(-300, 300);
    for (int i = 0; i < 400; ++i) {
        const int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        TCanvas canvas = whiteCanvas(17, 13);
        canvas.MoveTo(x0, y0);
        canvas.LineTo(x1, y1);
        ASSERT_EQ(pixelsOf(canvas.surface(), 0xFF000000u),
                  referenceThinLine(x0, y0, x1, y1, 17, 13))
            << "seed " << seed << " line (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")";
    }
}

// ------------------------------------------------------------- wide lines

TEST(WideLine, OddWidthIsABandCentredOnTheSegment) {
    TCanvas canvas = whiteCanvas(14, 10);
    canvas.Pen.Width = 3;
    canvas.MoveTo(4, 6);
    canvas.LineTo(10, 6);
    PixelSet want;
    // Unlike a one-pixel line, a wide one reaches past both ends. Half the width is 1.5, so from
    // the end (4, 6) the pixel (3, 5), at about 1.41, is covered, while (2, 6), at 2, is not.
    for (int y = 5; y <= 7; ++y) want.merge(row(y, 3, 11));
    EXPECT_EQ(pixelsOf(canvas.surface(), 0xFF000000u), want);
}

// No pixel row can be the centre of four, so the band follows a segment half a pixel up and left,
// at y = 5.5, and covers rows 4 to 7. At the left end (3.5, 5.5), pixel (2, 5) is about 1.58 away
// and painted; (2, 4) is about 2.12 away, beyond the half width of 2, which rounds the corner.
TEST(WideLine, EvenWidthIsThatManyPixelsAcrossWithRoundEnds) {
    TCanvas canvas = whiteCanvas(14, 10);
    canvas.Pen.Width = 4;
    canvas.MoveTo(4, 6);
    canvas.LineTo(10, 6);
    EXPECT_PICTURE(canvas.surface(), {"..............",
                                      "..............",
                                      "..............",
                                      "..............",
                                      "...########...",
                                      "..##########..",
                                      "..##########..",
                                      "...########...",
                                      "..............",
                                      ".............."});
}

// Round ends alone would leave a disc here, so wide pens need this case handled apart. One canvas
// serves all widths, as a single stray pixel from any of them fails the final comparison.
TEST(WideLine, ZeroLengthDrawsNothingAtAnyWidth) {
    TCanvas canvas = whiteCanvas(10, 10);
    for (int w : {1, 2, 5, 20}) {
        canvas.Pen.Width = w;
        canvas.MoveTo(5, 5);
        canvas.LineTo(5, 5);
    }
    EXPECT_EQ(canvas.surface(), Surface(10, 10, kWhitePx));
}

// Distance from a pixel centre to the segment the band of width w follows
// (moved half a pixel up and left for an even width).
long double bandDistance(int px, int py, long double x0, long double y0, long double x1,
                         long double y1, int w) {
    if (w % 2 == 0) x0 -= 0.5L, y0 -= 0.5L, x1 -= 0.5L, y1 -= 0.5L;
    const long double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    // t is where the pixel's projection falls along the segment, 0 at the start and 1 at the end.
    // The clamp measures pixels beyond an end from that end point, which gives the round caps. The
    // two ends must differ, or len2 is zero.
    long double t = ((px - x0) * dx + (py - y0) * dy) / len2;
    t = std::clamp(t, 0.0L, 1.0L);
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

// Checks both directions, that pixels inside the band are painted and those outside are not.
// Widths start at 2 because one-pixel lines follow the stepping rule instead.
TEST(WideLine, CoversThePixelsWithinHalfTheWidthOfTheSegment) {
    const unsigned seed = 777;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(-40, 60), width(2, 20);
    for (int i = 0; i < 300; ++i) {
        const int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        const int w = width(rng);
        // A zero-length segment would make bandDistance divide by zero, and such a line paints
        // nothing anyway.
        if (x0 == x1 && y0 == y1) continue;
        TCanvas canvas = whiteCanvas(24, 20);
        canvas.Pen.Width = w;
        canvas.MoveTo(x0, y0);
        canvas.LineTo(x1, y1);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                const long double d = bandDistance(x, y, x0, y0, x1, y1, w);
                // Rounding in the distance could put a pixel on the boundary to either side, so
                // neither result is demanded there.
                if (std::fabs(d - w / 2.0L) < 1e-9L) continue;  // exactly on the edge
                ASSERT_EQ(canvas.surface().row(y)[x] == 0xFF000000u, d < w / 2.0L)
                    << "seed " << seed << " line (" << x0 << "," << y0 << ")-(" << x1 << ","
                    << y1 << ") width " << w << " pixel " << x << "," << y;
            }
    }
}

TEST(WideLine, ConsecutiveSegmentsJoinWithoutGaps) {
    TCanvas canvas = whiteCanvas(40, 40);
    canvas.Pen.Width = 6;
    canvas.MoveTo(5, 5);
    canvas.LineTo(30, 8);
    canvas.LineTo(10, 33);
    // The corner at (30, 8): a disc of diameter 6 around it is covered.
    for (int y = 6; y <= 10; ++y)
        for (int x = 28; x <= 32; ++x)
            if ((x - 30) * (x - 30) + (y - 8) * (y - 8) <= 4) {
                // Only pixels within 2 of the corner are asked for, which leaves room for the even
                // width's half-pixel shift: from the moved corner (29.5, 7.5), the farthest of
                // them, such as (32, 8), is about 2.55 away, still under the radius of 3.
                EXPECT_EQ(canvas.surface().row(y)[x], 0xFF000000u) << x << "," << y;
            }
}

// ------------------------------------------------------------- pen modes

TEST(NotXor, CombinesTheRgbBitsAndKeepsAlpha) {
    // The mode stores the inverse of pen xor pixel in the low 24 bits and leaves the top byte
    // alone. The pen is converted to pixel order first, so 0x00C04020 takes part as 0x2040C0.
    struct Case {
        TColor pen;
        std::uint32_t before, after;
    };
    const Case cases[] = {
        {clBlack, 0xFF123456u, 0xFFEDCBA9u},   // black inverts
        {clWhite, 0xFF123456u, 0xFF123456u},   // white changes nothing
        {0x00C04020, 0xFF123456u, (~(0x2040C0u ^ 0x123456u) & 0xFFFFFFu) | 0xFF000000u},
        {clDefault, 0x80123456u, 0x80EDCBA9u},  // alpha kept on an alpha surface
    };
    for (const Case& c : cases) {
        TCanvas canvas(Surface(3, 1, c.before, Surface::Form::Alpha));
        canvas.Pen.Mode = pmNotXor;
        canvas.Pen.Color = c.pen;
        canvas.MoveTo(1, 0);
        canvas.LineTo(2, 0);
        EXPECT_EQ(canvas.surface().row(0)[1], c.after) << std::hex << c.pen;
        EXPECT_EQ(canvas.surface().row(0)[0], c.before);
        // The same line drawn again must bring back the original pixel, the property that lets a
        // preview be erased by repeating it.
        canvas.MoveTo(1, 0);
        canvas.LineTo(2, 0);
        EXPECT_EQ(canvas.surface().row(0)[1], c.before) << std::hex << c.pen;
    }
}

// Inverting (white xor p) gives p again, so outline, interior and wide line all leave the picture
// alone. The final LineTo needs no MoveTo, since its path does not matter here.
TEST(NotXor, WhitePenAndBrushChangeNothing) {
    TCanvas canvas(Surface(20, 16, 0xFF336699u));
    const Surface before = canvas.surface();
    canvas.Pen.Mode = pmNotXor;
    canvas.Pen.Color = clWhite;
    canvas.Brush.Color = clWhite;
    canvas.Pen.Width = 3;
    canvas.Rectangle(2, 2, 15, 12);
    canvas.Ellipse(1, 3, 18, 14);
    canvas.LineTo(19, 15);
    EXPECT_EQ(canvas.surface(), before);
}

// ------------------------------------------------------------- surface forms

TEST(SurfaceForms, CopyMakesPaintedPixelsOpaqueOnAnAlphaSurface) {
    // The ground is white with zero alpha, so a painted pixel shows by its top byte as well. The
    // rectangle leaves out its right and bottom edges and covers 4 x 4 pixels: 12 of outline and 4
    // of interior, with the other 20 still transparent.
    TCanvas canvas(Surface(6, 6, 0x00FFFFFFu, Surface::Form::Alpha));
    canvas.Pen.Color = kRed;
    canvas.Brush.Color = kGreen;
    canvas.Rectangle(1, 1, 5, 5);
    EXPECT_EQ(pixelsOf(canvas.surface(), 0x00FFFFFFu).size(), 36u - 16u);
    EXPECT_EQ(pixelsOf(canvas.surface(), 0xFFFF0000u).size(), 12u);
    EXPECT_EQ(pixelsOf(canvas.surface(), 0xFF00FF00u).size(), 4u);
}

// A colour turns white when its three channels add up to 384 or more, without weighting: 127 + 128
// + 128 = 383 stays black, and one more makes white.
TEST(SurfaceForms, TwoLevelReducesColoursToBlackOrWhite) {
    struct Case {
        TColor colour;
        std::uint32_t painted;
    };
    const Case cases[] = {
        {0x0080807F, 0xFF000000u},  // R + G + B = 383
        {0x00808080, 0xFFFFFFFFu},  // 384
        {0x000000FF, 0xFF000000u},  // red: 255
        {0x0000FFFF, 0xFFFFFFFFu},  // yellow: 510
        {clDefault, 0xFF000000u},
        {clInvalid, 0xFF000000u},
    };
    for (const Case& c : cases) {
        // Both grounds are needed, because a fill in the ground's own colour would look the same
        // as no painting at all.
        for (std::uint32_t ground : {0xFF000000u, 0xFFFFFFFFu}) {
            TCanvas canvas(Surface(4, 4, ground, Surface::Form::TwoLevel));
            canvas.Brush.Color = c.colour;
            canvas.Pen.Color = c.colour;
            canvas.Rectangle(0, 0, 4, 4);
            EXPECT_EQ(pixelsOf(canvas.surface(), c.painted).size(), 16u) << std::hex << c.colour;
            // Not-xor with the reduced colour keeps the pixels black or white.
            TCanvas x(Surface(4, 4, ground, Surface::Form::TwoLevel));
            // The pen must be reduced before it is combined. Unreduced red on black would give
            // 0x00FFFF, which is neither level; reduced to black, it inverts the pixel to white.
            x.Pen.Mode = pmNotXor;
            x.Pen.Color = c.colour;
            x.Brush.Color = c.colour;
            x.Rectangle(0, 0, 4, 4);
            // A colour reduced to white leaves the ground as it was; one reduced to black flips
            // the 24 colour bits, swapping black and white while alpha stays 0xFF.
            const std::uint32_t want = c.painted == 0xFFFFFFFFu ? ground : ground ^ 0x00FFFFFFu;
            EXPECT_EQ(pixelsOf(x.surface(), want).size(), 16u) << std::hex << c.colour;
        }
    }
}

}  // namespace
