// The state that carries a stroke from one mouse event to the next. All of
// it is 0 or false when the program starts. The document (document/) holds
// it, beside the tool lock's FLAG, and hands it to the tool steps (tools.h).
#pragma once

#include <cstdint>

#include "colour.h"

struct DrawingState {
    bool R = false;               // a button went down on the drawing area and has not come up
    std::int32_t X0 = 0, Y0 = 0;  // where the current stroke or shape began
    std::int32_t X2 = 0, Y2 = 0;  // the far end of the preview that is on the surface now
    TColor C = 0;                 // the colour last read from the surface

    bool operator==(const DrawingState&) const = default;
};
