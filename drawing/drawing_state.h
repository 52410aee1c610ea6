// The program-wide state that carries a stroke from one mouse event to the
// next. All of it is 0 or false when the program starts.
#pragma once

#include <cstdint>

#include "colour.h"

struct DrawingState {
    bool R = false;           // a button went down on the drawing area and has not come up
    // 1 from window creation until a picture is opened or saved. Only the
    // window reads and writes it (its tool lock and its Open and Save), and
    // no tool step touches it; it lives here because the program keeps its
    // drawing state as these seven variables in one place, which the mouse
    // handlers, the tool lock and the file commands all share.
    std::int32_t FLAG = 0;
    std::int32_t X0 = 0, Y0 = 0;  // where the current stroke or shape began
    std::int32_t X2 = 0, Y2 = 0;  // the far end of the preview that is on the surface now
    TColor C = 0;             // the colour last read from the surface
};

// The one instance the whole program shares. The window hands it to the
// tool steps (tools.h) and reads FLAG itself.
extern DrawingState drawingState;
