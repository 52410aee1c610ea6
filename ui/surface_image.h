// How a QImage reads a surface's pixels in place.
#pragma once

#include <QImage>

#include "surface.h"

// The format of a QImage over a surface's pixels: the alpha byte counts in
// the Alpha form only; the other forms' pixels are opaque.
inline QImage::Format imageFormatOf(Surface::Form form) {
    return form == Surface::Form::Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}
