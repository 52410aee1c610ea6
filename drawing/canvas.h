// The canvas of the drawing area's picture: a surface with a pen position,
// a pen and a brush, and the drawing operations.
//
// Coordinates are any 32-bit values on the unbounded plane; what falls off
// the surface is dropped. Every operation first works out which pixels it
// covers (each at most once), then paints them in the pen mode, and records
// what it changed on the surface (Surface::markChanged).
#pragma once

#include <cstdint>
#include <utility>

#include "colour.h"
#include "surface.h"

enum TPenMode { pmCopy, pmNotXor };
// Brush styles with their customary numeric codes.
enum TBrushStyle { bsSolid = 0, bsHorizontal = 2, bsVertical = 3, bsCross = 6 };
enum TFillStyle { fsSurface };

struct TPoint {
    std::int32_t X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenMode Mode = pmCopy;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

class TCanvas {
public:
    TCanvas() = default;
    explicit TCanvas(Surface surface) : surface_(std::move(surface)) {}

    // The picture. Opening a file replaces it; the pen, brush and pen
    // position stay as they are.
    Surface& surface() { return surface_; }
    const Surface& surface() const { return surface_; }

    TPoint PenPos;
    TPen Pen;
    TBrush Brush;

    void MoveTo(std::int32_t X, std::int32_t Y);
    // A line from PenPos to (X, Y), then PenPos := (X, Y).
    void LineTo(std::int32_t X, std::int32_t Y);
    void Rectangle(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2);
    void Ellipse(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2);
    void FloodFill(std::int32_t X, std::int32_t Y, TColor color, TFillStyle style);
    // 0x00BBGGRR of pixel (X, Y), or clInvalid off the surface.
    TColor Pixels(std::int32_t X, std::int32_t Y) const;

private:
    Surface surface_;
};
