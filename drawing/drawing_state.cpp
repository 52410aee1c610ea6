#include "drawing_state.h"

DrawingState drawingState;

void resetDrawingState() { drawingState = DrawingState{}; }
