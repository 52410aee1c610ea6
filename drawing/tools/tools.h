// The drawing area's mouse tool steps. They keep no state of their own: the
// stroke lives in the DrawingState they are handed and in the picture's
// canvas (both the document's), and the settings are read from the window's
// controls through ToolControls at the moment each step runs.
#pragma once

#include <cstdint>

#include "canvas.h"
#include "colour.h"
#include "drawing_state.h"

// The six tools; the window answers for each whether its toolbar button is
// down (ToolControls::toolDown).
enum class Tool { Pencil, Bucket, EraserGlyph, Line, Rectangle, Ellipse };

// What the tool steps need of the main window.
class ToolControls {
public:
    virtual ~ToolControls() = default;
    // Whether the tool's toolbar button is down.
    virtual bool toolDown(Tool tool) const = 0;
    // The width box: read its value (1 to 20), set it from the program.
    virtual int widthValue() = 0;
    virtual void setWidthValue(int value) = 0;
    // The colours held by the pen and the fill colour dialogs.
    virtual TColor penDialogColor() const = 0;
    virtual TColor fillDialogColor() const = 0;
};

// The canvas of the picture the steps draw on. Each step that touches the
// canvas fetches it, and only such a step: the first fetch makes the picture
// (black, the drawing area's size) when there is none yet.
class PictureCanvas {
public:
    virtual TCanvas& canvas() = 0;

protected:
    ~PictureCanvas() = default;
};

// The tool work of the three mouse handlers (the document runs the tool
// lock's unlock step before toolsMouseMove). They keep R in `state` and pass
// `state` on to the steps of every tool whose button is down, which keep
// the anchor, the corner and the colour read (X0, Y0, X2, Y2, C) there and
// draw on `picture`. X and Y are drawing-area pixels.
void toolsMouseDown(ToolControls& controls, PictureCanvas& picture, DrawingState& state,
                    std::int32_t X, std::int32_t Y);
void toolsMouseMove(ToolControls& controls, PictureCanvas& picture, DrawingState& state,
                    std::int32_t X, std::int32_t Y);
void toolsMouseUp(ToolControls& controls, PictureCanvas& picture, DrawingState& state,
                  std::int32_t X, std::int32_t Y);
