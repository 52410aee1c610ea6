// The canvas of the drawing area's picture: a surface with a pen position,
// a pen and a brush, and the drawing operations.
//
// Coordinates are any 32-bit values on the unbounded plane; what falls off
// the surface is dropped, and an operation costs what its visible part
// costs. Every operation first works out which pixels it covers (each
// exactly once), then paints them in the pen mode, and records the
// rectangle it changed (Surface::markChanged). The same call on the same
// state always covers the same pixels.
//
// The pixel rules:
//  - Colours paint as ColorToRGB says (clDefault and clInvalid paint black).
//  - LineTo, width 1: the start pixel is drawn, the end pixel is not; a
//    line whose end is its start draws nothing.
//  - LineTo, width w >= 2: every pixel whose centre lies within w/2 of the
//    segment (a band with round ends; for an even w the segment is taken
//    half a pixel up and left, so the band is w pixels across). A line of
//    zero length draws nothing at any width.
//  - Rectangle and Ellipse: the box is min..max-1 of the two corners in x
//    and in y (right and bottom edges excluded); a box of no width or no
//    height draws nothing at any width. The interior is painted with the
//    brush, the outline with the pen over it; where the outline lies the
//    interior is not painted at all, so a shape touches each pixel once.
//    Width 1: the rectangle's outline is the box's outermost ring; the
//    ellipse's outline is those pixels of the filled ellipse through the
//    centres of the box's outermost pixels that have a horizontal or
//    vertical neighbour outside it. Width w: the rectangle's outline is the
//    band of width w along that ring (round outer corners); the ellipse's
//    is the band between the ellipses w/2 larger and w/2 smaller.
//  - pmCopy stores the colour; pmNotXor turns each covered pixel p into
//    NOT (c XOR p) on its 24 RGB bits, so drawing the same thing twice
//    restores the surface exactly.
//  - Hatched brushes paint only the hatch lines: the rows (bsHorizontal),
//    the columns (bsVertical) or both (bsCross) whose coordinate is a
//    multiple of 8, counted from the surface's origin; the pixels between
//    them keep their colour, in both pen modes.
//  - FloodFill paints the 4-connected region of exactly the given RGB
//    around the point with the brush (with a hatch, only its hatch pixels),
//    in the pen mode like every other operation. Off the surface, or on a
//    pixel of another colour, it does nothing. It is all or nothing: when
//    memory runs out it throws ShownError("Not enough memory to
//    fill the area") and not one pixel has changed.
//  - Pixels reads the RGB (0x00BBGGRR) only; off the surface clInvalid.
//
// The surface forms (surface.h):
//  - Rgb: painted pixels keep alpha 0xFF.
//  - Alpha: pmCopy makes a painted pixel opaque (alpha 0xFF); pmNotXor
//    keeps each pixel's alpha, so a preview drawn twice restores it.
//  - TwoLevel: the colour is first reduced to black or white (white when
//    R + G + B >= 384), then the mode applies; pixels stay black or white
//    and not-xor stays its own inverse.
#pragma once

#include <cstdint>
#include <utility>

#include "colour.h"
#include "surface.h"

enum TPenMode { pmCopy, pmNotXor };
// Brush styles with their customary numeric codes.
enum TBrushStyle { bsSolid = 0, bsHorizontal = 2, bsVertical = 3, bsCross = 6 };
enum TFillStyle { fsSurface };

// Pen widths are drawn as at least 1 and at most this (the program uses
// 1 to 20); it bounds the arithmetic of wide bands.
inline constexpr int kMaxPenWidth = 4096;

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
