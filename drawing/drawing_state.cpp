/*
 * Gives the shared stroke state its single definition, which the header only declares.
 */
#include "drawing_state.h"

// Constant-initialised, so its values are set before any dynamic initialiser runs.
DrawingState drawingState;
