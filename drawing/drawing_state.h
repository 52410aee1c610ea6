// The program-wide state that carries a stroke from one mouse event to the
// next. All of it is 0 or false when the program starts.
#pragma once

#include <cstdint>

#include "colour.h"

struct DrawingState {
    bool R = false;           // a button went down on the drawing area and has not come up
    std::int32_t FLAG = 0;    // 1 from window creation until a picture is opened or saved
    std::int32_t X0 = 0, Y0 = 0;  // where the current stroke or shape began
    std::int32_t X2 = 0, Y2 = 0;  // the far end of the preview that is on the surface now
    TColor C = 0;             // the colour last read from the surface
};

// The one instance the whole program shares.
extern DrawingState drawingState;

// Back to the start-up values (for tests).
void resetDrawingState();
