// The mouse tool steps against a stand-in for the main window: each stroke is
// compared, over the whole surface, with a picture built on its own (by the
// pixel rule, or by the canvas operations the stroke must amount to, applied
// to a copy of the picture before the stroke).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "canvas.h"
#include "colour.h"
#include "colours.h"
#include "drawing_state.h"
#include "surface.h"
#include "surface_checks.h"
#include "test_pictures.h"
#include "tools.h"

namespace {

using dt::samePixels;
using testpictures::patterned;
using colours::kGreen;
using colours::kRed;
constexpr TColor kSteelBlue = 0x00CC6633;
constexpr TColor kLime = 0x0011EE99;

// The window as the tools see it: which buttons are down, the width box and
// the two dialog colours; and the picture's canvas, whose surface comes into
// being (black, the area's size) when it is first fetched.
class FakeControls final : public ToolControls, public PictureCanvas {
public:
    explicit FakeControls(int areaWidth = 64, int areaHeight = 48)
        : areaWidth_(areaWidth), areaHeight_(areaHeight) {}

    std::set<Tool> down;
    int width = 1;
    TColor penColour = clDefault;  // the pen dialog's colour at start-up
    TColor fillColour = clBlack;   // the fill dialog's
    int widthWrites = 0;

    bool toolDown(Tool tool) const override { return down.count(tool) > 0; }
    int widthValue() override { return width; }
    void setWidthValue(int value) override {
        width = value;
        ++widthWrites;
    }
    TColor penDialogColor() const override { return penColour; }
    TColor fillDialogColor() const override { return fillColour; }
    TCanvas& canvas() override {
        if (!hasSurface_) setPicture(Surface(areaWidth_, areaHeight_, 0xFF000000u));
        return canvas_;
    }

    bool hasSurface() const { return hasSurface_; }
    // The picture as an earlier command left it.
    void setPicture(Surface surface) {
        canvas_.surface() = std::move(surface);
        hasSurface_ = true;
    }
    void select(Tool tool) { down = {tool}; }
    // The canvas as it is, for checks; does not make a surface.
    const TCanvas& peek() const { return canvas_; }
    TCanvas& setup() { return canvas_; }

private:
    int areaWidth_, areaHeight_;
    bool hasSurface_ = false;
    TCanvas canvas_;
};

std::uint32_t pixelOf(TColor c) { return 0xFF000000u | RgbToPixel(ColorToRGB(c)); }

Surface plain(int width, int height, TColor c) { return Surface(width, height, pixelOf(c)); }

// Columns left..right-1, rows top..bottom-1.
void paintBox(Surface& s, int left, int top, int right, int bottom, TColor c) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) s.row(y)[x] = pixelOf(c);
}

void setPen(TCanvas& c, TColor colour, int width, TPenMode mode) {
    c.Pen.Color = colour;
    c.Pen.Width = width;
    c.Pen.Mode = mode;
}

enum class Shape { Line, Rectangle, Ellipse };

}  // namespace

// Failure messages name what they compare.
void PrintTo(const Surface& s, std::ostream* os) {
    *os << "surface " << s.width() << "x" << s.height();
}
void PrintTo(const TPoint& p, std::ostream* os) { *os << "(" << p.X << ", " << p.Y << ")"; }

namespace {

Tool toolOf(Shape shape) {
    switch (shape) {
    case Shape::Line: return Tool::Line;
    case Shape::Rectangle: return Tool::Rectangle;
    case Shape::Ellipse: return Tool::Ellipse;
    }
    return Tool::Line;
}

std::string nameOf(Shape shape) {
    switch (shape) {
    case Shape::Line: return "Line";
    case Shape::Rectangle: return "Rectangle";
    case Shape::Ellipse: return "Ellipse";
    }
    return "?";
}

void PrintTo(Shape shape, std::ostream* os) { *os << nameOf(shape); }

void drawShape(TCanvas& c, Shape shape, TPoint a, TPoint b) {
    switch (shape) {
    case Shape::Line:
        c.MoveTo(a.X, a.Y);
        c.LineTo(b.X, b.Y);
        break;
    case Shape::Rectangle: c.Rectangle(a.X, a.Y, b.X, b.Y); break;
    case Shape::Ellipse: c.Ellipse(a.X, a.Y, b.X, b.Y); break;
    }
}

class ToolsTest : public testing::Test {
protected:
    void press(TPoint p) { toolsMouseDown(controls, controls, state, p.X, p.Y); }
    void move(TPoint p) { toolsMouseMove(controls, controls, state, p.X, p.Y); }
    void release(TPoint p) { toolsMouseUp(controls, controls, state, p.X, p.Y); }
    void drag(TPoint from, std::initializer_list<TPoint> moves, TPoint to) {
        press(from);
        for (TPoint p : moves) move(p);
        release(to);
    }
    const Surface& surface() const { return controls.peek().surface(); }

    FakeControls controls;
    DrawingState state;  // all 0 or false, as at start-up
};

// ---- Steps that touch nothing -------------------------------------------

// Whether the surface exists after press, move and release on a fresh area:
// a step fetches the canvas, and so makes the surface, only if it uses it.
struct FetchCase {
    const char* name;
    std::set<Tool> down;
    bool afterPress, afterMove, afterRelease;
};

TEST(ToolStepsTest, OnlyStepsThatUseTheCanvasMakeTheSurface) {
    const FetchCase cases[] = {
        {"no tool", {}, false, false, false},
        {"fill bucket", {Tool::Bucket}, false, false, true},
        {"pencil", {Tool::Pencil}, true, true, true},
        {"eraser glyph", {Tool::EraserGlyph}, true, true, true},
        {"line", {Tool::Line}, true, true, true},
        {"rectangle", {Tool::Rectangle}, true, true, true},
        {"ellipse", {Tool::Ellipse}, true, true, true},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.name);
        DrawingState state;
        FakeControls controls;
        controls.down = c.down;
        toolsMouseDown(controls, controls, state, 5, 6);
        EXPECT_TRUE(state.R);
        EXPECT_EQ(controls.hasSurface(), c.afterPress);
        toolsMouseMove(controls, controls, state, 9, 7);
        EXPECT_EQ(controls.hasSurface(), c.afterMove);
        toolsMouseUp(controls, controls, state, 9, 7);
        EXPECT_FALSE(state.R);
        EXPECT_EQ(controls.hasSurface(), c.afterRelease);
    }
}

TEST_F(ToolsTest, WithNoToolDownOnlyRChanges) {
    controls.setPicture(patterned(64, 48));
    const Surface before = surface();
    controls.width = 9;
    press({5, 6});
    move({20, 30});
    release({20, 30});
    EXPECT_FALSE(state.R);
    EXPECT_EQ(state.X0, 0);
    EXPECT_EQ(state.Y0, 0);
    EXPECT_EQ(state.X2, 0);
    EXPECT_EQ(state.Y2, 0);
    EXPECT_EQ(state.C, 0);
    EXPECT_EQ(controls.peek().PenPos, (TPoint{0, 0}));
    EXPECT_EQ(controls.peek().Pen.Width, 1);
    EXPECT_TRUE(samePixels(surface(), before));
}

// ---- Pencil -------------------------------------------------------------

struct PencilCase {
    const char* name;
    TColor dialogColour;
    TColor paints;  // what the colour comes out as on the surface
    int width;
};

void PrintTo(const PencilCase& c, std::ostream* os) {
    *os << "colour 0x" << std::hex << c.dialogColour << std::dec << " width " << c.width;
}

class PencilTest : public ToolsTest, public testing::WithParamInterface<PencilCase> {};

TEST_P(PencilTest, DragIsAPolylineInTheDialogColourAndWidth) {
    const PencilCase& c = GetParam();
    controls.setPicture(plain(64, 48, clWhite));
    controls.select(Tool::Pencil);
    controls.penColour = c.dialogColour;
    controls.width = c.width;
    drag({5, 5}, {{30, 8}, {12, 40}, {50, 30}, {80, 20}}, {80, 20});

    TCanvas expected(plain(64, 48, clWhite));
    setPen(expected, c.paints, c.width, pmCopy);
    expected.MoveTo(5, 5);
    for (TPoint p : {TPoint{30, 8}, {12, 40}, {50, 30}, {80, 20}}) expected.LineTo(p.X, p.Y);
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
    EXPECT_EQ(controls.peek().PenPos, (TPoint{80, 20}));

    // Moves after the release, no button held, draw nothing.
    move({10, 40});
    move({60, 2});
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
}

TEST_P(PencilTest, ClickWithoutMovementDrawsADotAtThePressPoint) {
    const PencilCase& c = GetParam();
    controls.setPicture(plain(64, 48, clWhite));
    controls.select(Tool::Pencil);
    controls.penColour = c.dialogColour;
    controls.width = c.width;
    drag({20, 30}, {}, {20, 30});

    Surface expected = plain(64, 48, clWhite);
    if (c.width == 1) {
        expected.row(30)[20] = pixelOf(c.paints);
    } else {
        TCanvas dot(std::move(expected));
        setPen(dot, c.paints, c.width, pmCopy);
        dot.MoveTo(20, 30);
        dot.LineTo(21, 30);
        expected = dot.surface();
    }
    EXPECT_TRUE(samePixels(surface(), expected));
    EXPECT_NE(surface(), plain(64, 48, clWhite));
}

// A click at the largest coordinate: its dot is off the surface, and
// nothing else may be drawn.
TEST_P(PencilTest, ClickAtTheEndOfTheCoordinateRangeChangesNothing) {
    const PencilCase& c = GetParam();
    controls.setPicture(patterned(64, 48));
    controls.penColour = c.dialogColour;
    controls.width = c.width;
    for (Tool tool : {Tool::Pencil, Tool::EraserGlyph}) {
        controls.select(tool);
        drag({INT32_MAX, 20}, {}, {INT32_MAX, 20});
        EXPECT_TRUE(samePixels(surface(), patterned(64, 48)));
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, PencilTest,
                         testing::Values(PencilCase{"clDefaultWidth1", clDefault, clBlack, 1},
                                         PencilCase{"BlueWidth1", kSteelBlue, kSteelBlue, 1},
                                         PencilCase{"RedWidth2", kRed, kRed, 2},
                                         PencilCase{"GreenWidth5", kGreen, kGreen, 5},
                                         PencilCase{"BlueWidth20", kSteelBlue, kSteelBlue, 20}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ToolsTest, PencilReleaseAwayFromThePressOnlyMovesThePen) {
    controls.setPicture(plain(64, 48, clWhite));
    controls.select(Tool::Pencil);
    controls.penColour = kRed;
    drag({5, 5}, {{30, 8}}, {40, 40});

    TCanvas expected(plain(64, 48, clWhite));
    setPen(expected, kRed, 1, pmCopy);
    expected.MoveTo(5, 5);
    expected.LineTo(30, 8);
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
    EXPECT_EQ(controls.peek().PenPos, (TPoint{40, 40}));
}

// Width and colour are read at every move.
TEST_F(ToolsTest, PencilTakesTheSettingsOfEachMove) {
    controls.setPicture(plain(64, 48, clWhite));
    controls.select(Tool::Pencil);
    press({5, 5});
    controls.penColour = kRed;
    controls.width = 1;
    move({30, 8});
    controls.penColour = kGreen;
    controls.width = 6;
    move({30, 40});
    release({30, 40});

    TCanvas expected(plain(64, 48, clWhite));
    expected.MoveTo(5, 5);
    setPen(expected, kRed, 1, pmCopy);
    expected.LineTo(30, 8);
    setPen(expected, kGreen, 6, pmCopy);
    expected.LineTo(30, 40);
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
}

// ---- Eraser-glyph tool --------------------------------------------------

TEST_F(ToolsTest, EraserGlyphOnAPlainBackgroundChangesNothingAndSetsTheWidthTo4) {
    controls.setPicture(plain(64, 48, clWhite));
    controls.select(Tool::EraserGlyph);
    controls.width = 9;
    drag({5, 5}, {{30, 8}, {12, 40}}, {12, 40});
    EXPECT_TRUE(samePixels(surface(), plain(64, 48, clWhite)));
    EXPECT_EQ(controls.width, 4);
    EXPECT_EQ(controls.peek().Pen.Width, 4);
    EXPECT_EQ(state.C, clWhite);

    // The width stays in the box: the next pencil stroke is 4 wide.
    controls.select(Tool::Pencil);
    controls.penColour = kRed;
    drag({10, 20}, {{50, 25}}, {50, 25});
    TCanvas expected(plain(64, 48, clWhite));
    setPen(expected, kRed, 4, pmCopy);
    expected.MoveTo(10, 20);
    expected.LineTo(50, 25);
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
}

// Each segment takes the colour that its end pixel had just before.
TEST_F(ToolsTest, EraserGlyphLaysTheColourFoundUnderThePointerAlongThePath) {
    Surface start = plain(64, 48, clWhite);
    paintBox(start, 30, 0, 64, 48, kRed);
    controls.setPicture(start);
    controls.select(Tool::EraserGlyph);
    controls.penColour = kGreen;  // not used by this tool
    drag({5, 20}, {{20, 20}, {40, 20}, {50, 30}}, {50, 30});

    // White over white from (5, 20) to (20, 20) changes nothing; the segment
    // that reaches the red area and the one inside it are red.
    TCanvas expected(start);
    setPen(expected, kRed, 4, pmCopy);
    expected.MoveTo(20, 20);
    expected.LineTo(40, 20);
    expected.LineTo(50, 30);
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
    EXPECT_NE(surface(), start);
    EXPECT_EQ(state.C, kRed);
}

TEST_F(ToolsTest, EraserGlyphDrawsBlackUpToTheEdgeWhenThePointerLeavesTheSurface) {
    controls.setPicture(plain(64, 48, clWhite));
    controls.select(Tool::EraserGlyph);
    drag({40, 20}, {{70, 26}}, {70, 26});

    TCanvas expected(plain(64, 48, clWhite));
    setPen(expected, clBlack, 4, pmCopy);
    expected.MoveTo(40, 20);
    expected.LineTo(70, 26);
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
    EXPECT_EQ(state.C, clInvalid);
}

// A click leaves a dot in the colour under the pointer, as wide as the box
// says; the box keeps its value.
TEST_F(ToolsTest, EraserGlyphClickDrawsADotOfTheWidthBoxInTheColourFoundThere) {
    Surface start = plain(64, 48, clWhite);
    paintBox(start, 30, 0, 64, 48, kRed);
    controls.setPicture(start);
    controls.select(Tool::EraserGlyph);
    controls.width = 7;
    drag({31, 20}, {}, {31, 20});

    TCanvas expected(start);
    setPen(expected, kRed, 7, pmCopy);
    expected.MoveTo(31, 20);
    expected.LineTo(32, 20);
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
    EXPECT_NE(surface(), start);
    EXPECT_EQ(controls.width, 7);
    EXPECT_EQ(controls.widthWrites, 0);
    EXPECT_EQ(state.C, kRed);
}

// ---- Line, rectangle and ellipse ----------------------------------------

using RubberBandCase = std::tuple<Shape, TBrushStyle, int /*width*/>;

class RubberBandTest : public ToolsTest, public testing::WithParamInterface<RubberBandCase> {
protected:
    Shape shape() const { return std::get<0>(GetParam()); }
    TBrushStyle brushStyle() const { return std::get<1>(GetParam()); }
    int width() const { return std::get<2>(GetParam()); }

    // A patterned picture with the brush style a fill-style command set.
    void startOn(Surface picture) {
        controls.setPicture(std::move(picture));
        controls.setup().Brush.Style = brushStyle();
        controls.select(toolOf(shape()));
        controls.penColour = kSteelBlue;
        controls.fillColour = kLime;
        controls.width = width();
    }
    // `before` with the tool's settings and the given pen mode.
    TCanvas canvasOver(const Surface& before, TColor pen, TColor fill, int penWidth,
                       TPenMode mode) const {
        TCanvas c(before);
        setPen(c, pen, penWidth, mode);
        c.Brush.Color = fill;
        c.Brush.Style = brushStyle();
        return c;
    }
};

// The first move erases a shape of no size on the anchor, which a width-1
// pen does not draw at all; whatever a wider pen makes of it stays. Beyond
// that, the surface shows exactly the picture before the press with the one
// current preview over it, and after the release the final shape instead.
TEST_P(RubberBandTest, PreviewLeavesThePictureAsBeforeAndTheReleaseOnlyTheShape) {
    startOn(patterned(64, 48));
    const Surface before = surface();
    const TPoint anchor{10, 8};
    press(anchor);
    EXPECT_EQ(controls.peek().Pen.Mode, pmNotXor);
    EXPECT_TRUE(samePixels(surface(), before));

    TCanvas firstErase = canvasOver(before, kSteelBlue, kLime, width(), pmNotXor);
    drawShape(firstErase, shape(), anchor, anchor);
    const Surface base = firstErase.surface();
    if (width() == 1) {
        EXPECT_TRUE(samePixels(base, before));
    }

    const TPoint moves[] = {{30, 20}, {50, 40}, {20, 35}, {5, 3}, {70, -5}, {-3, 47}, {40, 25}};
    for (TPoint p : moves) {
        SCOPED_TRACE(testing::Message() << "move to " << p.X << "," << p.Y);
        move(p);
        TCanvas expected = canvasOver(base, kSteelBlue, kLime, width(), pmNotXor);
        drawShape(expected, shape(), anchor, p);
        EXPECT_TRUE(samePixels(surface(), expected.surface()));
        EXPECT_EQ(controls.peek().Pen.Mode, pmNotXor);
        EXPECT_EQ(state.X2, p.X);
        EXPECT_EQ(state.Y2, p.Y);
    }

    release({40, 25});
    TCanvas expected = canvasOver(base, kSteelBlue, kLime, width(), pmCopy);
    drawShape(expected, shape(), anchor, {40, 25});
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
    EXPECT_EQ(controls.peek().Pen.Mode, pmCopy);
    EXPECT_EQ(controls.peek().Pen.Color, kSteelBlue);
    EXPECT_EQ(controls.peek().Pen.Width, width());
    EXPECT_EQ(controls.peek().Brush.Color, shape() == Shape::Line ? clWhite : kLime);
    EXPECT_FALSE(state.R);

    move({20, 10});
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
}

// When the release comes elsewhere than the last move, the shape to the last
// move and the shape to the release point both stay.
TEST_P(RubberBandTest, ReleaseAwayFromTheLastMoveLeavesBothShapes) {
    startOn(patterned(64, 48));
    const Surface before = surface();
    drag({10, 10}, {{30, 20}}, {45, 35});

    TCanvas expected = canvasOver(before, kSteelBlue, kLime, width(), pmNotXor);
    drawShape(expected, shape(), {10, 10}, {10, 10});
    expected.Pen.Mode = pmCopy;
    drawShape(expected, shape(), {10, 10}, {30, 20});
    drawShape(expected, shape(), {10, 10}, {45, 35});
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
}

// Width and colours are read at every move, so a change in the middle of a
// drag erases the old preview with the new settings and leaves remains of it.
TEST_P(RubberBandTest, EachMoveTakesTheSettingsOfThatMoment) {
    startOn(patterned(64, 48));
    const Surface before = surface();
    press({10, 10});
    move({45, 35});
    controls.penColour = kRed;
    controls.fillColour = kGreen;
    controls.width = width() + 2;
    move({30, 20});
    release({30, 20});

    const TColor secondFill = shape() == Shape::Line ? clWhite : kGreen;
    const TColor firstFill = shape() == Shape::Line ? clWhite : kLime;
    TCanvas expected = canvasOver(before, kSteelBlue, firstFill, width(), pmNotXor);
    drawShape(expected, shape(), {10, 10}, {10, 10});
    drawShape(expected, shape(), {10, 10}, {45, 35});
    setPen(expected, kRed, width() + 2, pmNotXor);
    expected.Brush.Color = secondFill;
    drawShape(expected, shape(), {10, 10}, {45, 35});
    drawShape(expected, shape(), {10, 10}, {30, 20});
    expected.Pen.Mode = pmCopy;
    drawShape(expected, shape(), {10, 10}, {30, 20});
    drawShape(expected, shape(), {10, 10}, {30, 20});
    EXPECT_TRUE(samePixels(surface(), expected.surface()));

    // The final shape is smaller than the first preview, so the remains
    // show beyond it.
    TCanvas clean = canvasOver(before, kRed, secondFill, width() + 2, pmCopy);
    drawShape(clean, shape(), {10, 10}, {30, 20});
    EXPECT_NE(surface(), clean.surface()) << "the old preview should leave remains";
}

// A press whose release never arrives: R stays true, later moves (no button
// held) keep moving the preview, and the pen stays in not-xor mode.
TEST_P(RubberBandTest, AfterALostReleaseMovesKeepPreviewing) {
    startOn(patterned(64, 48));
    const Surface before = surface();
    press({10, 10});
    move({30, 20});
    move({45, 35});
    EXPECT_TRUE(state.R);
    EXPECT_EQ(controls.peek().Pen.Mode, pmNotXor);

    TCanvas expected = canvasOver(before, kSteelBlue, kLime, width(), pmNotXor);
    drawShape(expected, shape(), {10, 10}, {10, 10});
    drawShape(expected, shape(), {10, 10}, {45, 35});
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RubberBandTest,
    testing::Combine(testing::Values(Shape::Line, Shape::Rectangle, Shape::Ellipse),
                     testing::Values(bsSolid, bsCross), testing::Values(1, 4)),
    [](const testing::TestParamInfo<RubberBandCase>& c) {
        return nameOf(std::get<0>(c.param)) + (std::get<1>(c.param) == bsSolid ? "Solid" : "Cross") +
               "Width" + std::to_string(std::get<2>(c.param));
    });

class RubberBandWidth1Test : public ToolsTest, public testing::WithParamInterface<Shape> {};

TEST_P(RubberBandWidth1Test, ClickWithoutMovementChangesNothing) {
    controls.setPicture(patterned(64, 48));
    controls.select(toolOf(GetParam()));
    controls.penColour = kSteelBlue;
    drag({20, 20}, {}, {20, 20});
    EXPECT_TRUE(samePixels(surface(), patterned(64, 48)));
    EXPECT_EQ(controls.peek().Pen.Mode, pmCopy);
}

// A release over the area of a press made elsewhere runs the release steps
// with the previous stroke's anchor and corner: (0, 0) before any stroke.
TEST_P(RubberBandWidth1Test, ReleaseWithoutPressReusesThePreviousAnchor) {
    controls.setPicture(plain(64, 48, clWhite));
    controls.select(toolOf(GetParam()));
    release({20, 15});
    TCanvas expected(plain(64, 48, clWhite));
    drawShape(expected, GetParam(), {0, 0}, {20, 15});
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
    EXPECT_NE(surface(), plain(64, 48, clWhite));

    controls.penColour = kSteelBlue;
    controls.fillColour = kLime;
    drag({10, 10}, {{30, 20}}, {30, 20});
    const Surface afterStroke = surface();
    // A colour command changes the canvas pen in between; the repeated
    // drawing uses the pen and brush as they are now.
    controls.setup().Pen.Color = kRed;
    release({45, 35});

    TCanvas again(afterStroke);
    setPen(again, kRed, 1, pmCopy);
    again.Brush.Color = kLime;  // lines do not use it
    drawShape(again, GetParam(), {10, 10}, {30, 20});
    drawShape(again, GetParam(), {10, 10}, {45, 35});
    EXPECT_TRUE(samePixels(surface(), again.surface()));
}

INSTANTIATE_TEST_SUITE_P(Shapes, RubberBandWidth1Test,
                         testing::Values(Shape::Line, Shape::Rectangle, Shape::Ellipse),
                         [](const testing::TestParamInfo<Shape>& c) {
                             return nameOf(c.param);
                         });

TEST(RectangleToolTest, DragUpAndLeftCoversTheBoxBetweenPressAndRelease) {
    DrawingState state;
    FakeControls controls(796, 650);
    controls.setPicture(plain(796, 650, clWhite));
    controls.select(Tool::Rectangle);
    controls.penColour = kRed;
    controls.fillColour = kGreen;
    toolsMouseDown(controls, controls, state, 100, 100);
    toolsMouseMove(controls, controls, state, 80, 70);
    toolsMouseMove(controls, controls, state, 50, 40);
    toolsMouseUp(controls, controls, state, 50, 40);

    Surface expected = plain(796, 650, clWhite);
    paintBox(expected, 50, 40, 100, 100, kRed);
    paintBox(expected, 51, 41, 99, 99, kGreen);
    EXPECT_TRUE(samePixels(controls.peek().surface(), expected));
}

// After a lost release with a shape tool the pen stays in not-xor mode, and
// the pencil then strokes in that mode while no button is held.
TEST_F(ToolsTest, PencilAfterALostShapeReleaseDrawsInNotXor) {
    controls.setPicture(patterned(64, 48));
    const Surface before = surface();
    controls.select(Tool::Rectangle);
    press({10, 10});
    controls.select(Tool::Pencil);
    controls.penColour = kSteelBlue;
    move({30, 20});
    move({40, 5});
    EXPECT_TRUE(state.R);

    TCanvas expected(before);
    setPen(expected, kSteelBlue, 1, pmNotXor);
    expected.LineTo(30, 20);  // from the pen position the rectangle press left alone
    expected.LineTo(40, 5);
    EXPECT_TRUE(samePixels(surface(), expected.surface()));
}

// ---- Fill bucket --------------------------------------------------------

// A white picture with a black ring on columns 10..29, rows 10..19.
Surface ringPicture() {
    Surface s = plain(64, 48, clWhite);
    paintBox(s, 10, 10, 30, 20, clBlack);
    paintBox(s, 11, 11, 29, 19, clWhite);
    return s;
}

struct FillCase {
    const char* name;
    TPoint at;
    bool inside;  // inside the ring, else the white outside it
};

void PrintTo(const FillCase& c, std::ostream* os) {
    *os << "release at (" << c.at.X << ", " << c.at.Y << ")";
}

class FillBucketTest : public ToolsTest, public testing::WithParamInterface<FillCase> {};

// The release fills the connected area of the colour under it with the brush
// the canvas holds (the fill dialog's colour plays no part).
TEST_P(FillBucketTest, ReleaseFillsTheAreaUnderItWithTheCanvasBrush) {
    controls.setPicture(ringPicture());
    controls.setup().Brush.Color = kGreen;
    controls.fillColour = kRed;
    controls.select(Tool::Bucket);
    drag({3, 3}, {{20, 15}}, GetParam().at);

    Surface expected = ringPicture();
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inRing = x >= 11 && x < 29 && y >= 11 && y < 19;
            const bool white = expected.row(y)[x] == pixelOf(clWhite);
            if (white && inRing == GetParam().inside) expected.row(y)[x] = pixelOf(kGreen);
        }
    }
    EXPECT_TRUE(samePixels(surface(), expected));
    EXPECT_EQ(state.C, clWhite);
}

INSTANTIATE_TEST_SUITE_P(Regions, FillBucketTest,
                         testing::Values(FillCase{"InsideTheRing", {20, 15}, true},
                                         FillCase{"InsideTheRingsCorner", {11, 18}, true},
                                         FillCase{"OutsideTheRing", {40, 40}, false},
                                         FillCase{"AtTheSurfacesCorner", {0, 0}, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ToolsTest, FillBucketReleaseOffTheSurfaceChangesNothing) {
    controls.setPicture(ringPicture());
    controls.setup().Brush.Color = kGreen;
    controls.select(Tool::Bucket);
    for (TPoint p : {TPoint{-5, 10}, {64, 0}, {0, 48}, {-1, -1}}) {
        SCOPED_TRACE(testing::Message() << "release at " << p.X << "," << p.Y);
        state.C = 0;
        drag({20, 15}, {{-20, 10}}, p);
        EXPECT_TRUE(samePixels(surface(), ringPicture()));
        EXPECT_EQ(state.C, clInvalid);
    }
}

// ---- Several buttons down -----------------------------------------------

// The release steps run in their fixed order: the pencil's dot first, then
// the fill, which reads the dot's colour and fills just that pixel.
TEST_F(ToolsTest, ReleaseStepsRunInTheirFixedOrder) {
    controls.setPicture(plain(64, 48, clWhite));
    controls.setup().Brush.Color = kGreen;
    controls.down = {Tool::Bucket, Tool::Pencil};
    controls.penColour = kRed;
    drag({20, 20}, {}, {20, 20});

    Surface expected = plain(64, 48, clWhite);
    expected.row(20)[20] = pixelOf(kGreen);
    EXPECT_TRUE(samePixels(surface(), expected));
    EXPECT_EQ(state.C, kRed);
}

}  // namespace
