#include "tools.h"

#include <array>
#include <limits>
#include <optional>

// Every tool is a small object with the three steps it takes; a step that a
// tool does not take does nothing. The handlers test the tool buttons one
// after another, each test on its own, in one fixed order, and run the steps
// of every tool whose button is down. A step fetches the canvas only if it
// touches it: the first fetch makes the surface.

namespace {

using Coord = std::int32_t;

// What a step works on: the window's controls, the picture's canvas and the
// stroke state.
struct StepOn {
    ToolControls& controls;
    PictureCanvas& picture;
    DrawingState& state;
};

class ToolSteps {
public:
    virtual void down(const StepOn&, Coord, Coord) const {}
    virtual void move(const StepOn&, Coord, Coord) const {}
    virtual void up(const StepOn&, Coord, Coord) const {}

protected:
    ~ToolSteps() = default;
};

// The stroke accumulates: the press puts the pen down, every move adds a
// segment from the previous point, and a release where the press was leaves
// a dot.
class FreehandStroke final : public ToolSteps {
public:
    // Where the stroke's colour comes from.
    enum class Ink {
        PenDialog,     // the pen colour dialog
        UnderPointer,  // the pixel under the pointer just before the segment
    };

    // moveWidth: a width each move first puts into the width box, so that the
    // box (and every later stroke) keeps it.
    constexpr FreehandStroke(Ink ink, std::optional<int> moveWidth)
        : ink_(ink), moveWidth_(moveWidth) {}

    void down(const StepOn& on, Coord X, Coord Y) const override {
        on.picture.canvas().MoveTo(X, Y);
        on.state.X0 = X;
        on.state.Y0 = Y;
    }

    void move(const StepOn& on, Coord X, Coord Y) const override {
        TCanvas& canvas = on.picture.canvas();
        canvas.Pen.Color = inkAt(on, canvas, X, Y);
        if (moveWidth_) on.controls.setWidthValue(*moveWidth_);
        canvas.Pen.Width = on.controls.widthValue();
        canvas.LineTo(X, Y);
    }

    void up(const StepOn& on, Coord X, Coord Y) const override {
        TCanvas& canvas = on.picture.canvas();
        if (X == on.state.X0 && Y == on.state.Y0) {
            // From the pen position, which after a click is the press point,
            // a line one pixel to the right: a width-1 pen sets exactly
            // (X, Y), a wider one a round dot.
            canvas.Pen.Color = inkAt(on, canvas, X, Y);
            canvas.Pen.Width = on.controls.widthValue();
            canvas.LineTo(oneRightOf(X), Y);
        } else {
            canvas.MoveTo(X, Y);
        }
    }

private:
    // At the very end of the coordinate range the dot lies off the surface
    // anyway; the line then stays put instead of wrapping round to the other
    // end of the range and crossing the whole surface.
    static Coord oneRightOf(Coord X) {
        return X == std::numeric_limits<Coord>::max() ? X : X + 1;
    }

    TColor inkAt(const StepOn& on, const TCanvas& canvas, Coord X, Coord Y) const {
        if (ink_ == Ink::PenDialog) return on.controls.penDialogColor();
        // Off the surface this is the invalid value, which paints black.
        on.state.C = canvas.Pixels(X, Y);
        return on.state.C;
    }

    Ink ink_;
    std::optional<int> moveWidth_;
};

// Only the last preview stays: the press sets the anchor and switches the pen
// to not-xor; each move draws the shape on the anchor and the previous corner
// again, which erases that preview, then on the anchor and the pointer; the
// release switches to copy mode and draws both of those shapes for good.
// Normally the release comes where the last move was and the two coincide.
class RubberBand final : public ToolSteps {
public:
    // One drawing of the shape on the box from (X1, Y1) to (X2, Y2).
    using Shape = void (*)(TCanvas&, Coord X1, Coord Y1, Coord X2, Coord Y2);
    // Whether the shape has an interior, painted with the fill colour.
    enum class Interior { None, FillColour };

    constexpr RubberBand(Shape shape, Interior interior) : shape_(shape), interior_(interior) {}

    void down(const StepOn& on, Coord X, Coord Y) const override {
        on.state.X0 = X;
        on.state.Y0 = Y;
        on.state.X2 = X;
        on.state.Y2 = Y;
        on.picture.canvas().Pen.Mode = pmNotXor;
    }

    void move(const StepOn& on, Coord X, Coord Y) const override {
        TCanvas& canvas = on.picture.canvas();
        canvas.Pen.Color = on.controls.penDialogColor();
        if (interior_ == Interior::FillColour) canvas.Brush.Color = on.controls.fillDialogColor();
        canvas.Pen.Width = on.controls.widthValue();
        drawFromAnchor(canvas, on.state, on.state.X2, on.state.Y2);
        drawFromAnchor(canvas, on.state, X, Y);
        on.state.X2 = X;
        on.state.Y2 = Y;
    }

    // The pen and the brush stay as the last move left them.
    void up(const StepOn& on, Coord X, Coord Y) const override {
        TCanvas& canvas = on.picture.canvas();
        canvas.Pen.Mode = pmCopy;
        drawFromAnchor(canvas, on.state, on.state.X2, on.state.Y2);
        drawFromAnchor(canvas, on.state, X, Y);
    }

private:
    void drawFromAnchor(TCanvas& canvas, const DrawingState& state, Coord X, Coord Y) const {
        shape_(canvas, state.X0, state.Y0, X, Y);
    }

    Shape shape_;
    Interior interior_;
};

void lineShape(TCanvas& canvas, Coord X1, Coord Y1, Coord X2, Coord Y2) {
    canvas.MoveTo(X1, Y1);
    canvas.LineTo(X2, Y2);
}
void rectangleShape(TCanvas& canvas, Coord X1, Coord Y1, Coord X2, Coord Y2) {
    canvas.Rectangle(X1, Y1, X2, Y2);
}
void ellipseShape(TCanvas& canvas, Coord X1, Coord Y1, Coord X2, Coord Y2) {
    canvas.Ellipse(X1, Y1, X2, Y2);
}

// The release fills the area of the colour found under the pointer with the
// brush the canvas holds. Off the surface the read gives the invalid value
// and the fill does nothing.
class FillBucket final : public ToolSteps {
public:
    void up(const StepOn& on, Coord X, Coord Y) const override {
        TCanvas& canvas = on.picture.canvas();
        on.state.C = canvas.Pixels(X, Y);
        canvas.FloodFill(X, Y, on.state.C, fsSurface);
    }
};

constexpr FreehandStroke pencil{FreehandStroke::Ink::PenDialog, std::nullopt};
constexpr FreehandStroke eraserGlyph{FreehandStroke::Ink::UnderPointer, 4};
constexpr RubberBand line{lineShape, RubberBand::Interior::None};
constexpr RubberBand rectangle{rectangleShape, RubberBand::Interior::FillColour};
constexpr RubberBand ellipse{ellipseShape, RubberBand::Interior::FillColour};
constexpr FillBucket fillBucket{};

struct ToolButton {
    Tool button;
    const ToolSteps& steps;
};

// The order in which the handlers test the buttons. The fill bucket, which
// acts only on release, comes last.
constexpr std::array<ToolButton, 6> toolOrder{{
    {Tool::Pencil, pencil},
    {Tool::EraserGlyph, eraserGlyph},
    {Tool::Line, line},
    {Tool::Rectangle, rectangle},
    {Tool::Ellipse, ellipse},
    {Tool::Bucket, fillBucket},
}};

template <class Step>
void runToolSteps(const StepOn& on, Step step) {
    for (const ToolButton& tool : toolOrder) {
        if (on.controls.toolDown(tool.button)) step(tool.steps);
    }
}

}  // namespace

void toolsMouseDown(ToolControls& controls, PictureCanvas& picture, DrawingState& state,
                    std::int32_t X, std::int32_t Y) {
    state.R = true;
    const StepOn on{controls, picture, state};
    runToolSteps(on, [&](const ToolSteps& steps) { steps.down(on, X, Y); });
}

void toolsMouseMove(ToolControls& controls, PictureCanvas& picture, DrawingState& state,
                    std::int32_t X, std::int32_t Y) {
    // Without a press since the last release, moves draw nothing. A press
    // whose release never arrived keeps every later move drawing.
    if (!state.R) return;
    const StepOn on{controls, picture, state};
    runToolSteps(on, [&](const ToolSteps& steps) { steps.move(on, X, Y); });
}

void toolsMouseUp(ToolControls& controls, PictureCanvas& picture, DrawingState& state,
                  std::int32_t X, std::int32_t Y) {
    // No check of R: a release without a press over the area runs the steps
    // with the previous stroke's anchor and corner.
    const StepOn on{controls, picture, state};
    runToolSteps(on, [&](const ToolSteps& steps) { steps.up(on, X, Y); });
    state.R = false;
}
