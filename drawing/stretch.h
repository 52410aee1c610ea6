// Showing a picture stretched or squeezed over an area of another size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "surface.h"

// Nearest-neighbour sampling of a picture of pictureWidth x pictureHeight
// over an area of areaWidth x areaHeight: area pixel (ax, ay) shows the
// picture's pixel (floor(ax * W / areaWidth), floor(ay * H / areaHeight)),
// worked out in 64 bits so that no size of picture wraps. The rule needs
// only the sizes, so a picture that is never whole in memory (a preview
// read row by row from its file) is sampled by it too.
struct NearestSampling {
    int pictureWidth;
    int pictureHeight;
    int areaWidth;
    int areaHeight;

    // The picture column and row that area column ax and area row ay show.
    int columnOf(int ax) const;
    int rowOf(int ay) const;
    // The first area column (row) that shows picture column x (row y) or one
    // right of (below) it, so that the area columns [firstColumnFrom(l),
    // firstColumnFrom(r)) are exactly those that show picture columns
    // [l, r). Never beyond the area.
    int firstColumnFrom(int x) const;
    int firstRowFrom(int y) const;
    // The picture columns of area columns left..left+count-1, into `out`.
    void columns(int left, int count, std::uint32_t* out) const;
};

// A surface shown over an area by that rule.
struct StretchedView {
    const Surface& picture;
    int areaWidth;
    int areaHeight;

    NearestSampling sampling() const {
        return {picture.width(), picture.height(), areaWidth, areaHeight};
    }
    int columnOf(int ax) const { return sampling().columnOf(ax); }
    int rowOf(int ay) const { return sampling().rowOf(ay); }
    int firstColumnFrom(int x) const { return sampling().firstColumnFrom(x); }
    int firstRowFrom(int y) const { return sampling().firstRowFrom(y); }

    // Writes the area pixels of columns left..left+width-1 and rows
    // top..top+height-1, all inside the area, to `out`, row after row, each
    // row `outStride` pixels after the one above. The picture must not be
    // empty.
    void sample(int left, int top, int width, int height, std::uint32_t* out,
                std::size_t outStride) const;
};

// The pixels of `picture` at the given columns of the given rows, to `out`,
// row after row, each row `outStride` pixels after the one above: out row j
// shows picture row rows[j], its pixel i picture column columns[i]. A row
// that shows the same picture row as the one above is copied from it. Every
// index must lie in the picture.
void gatherPixels(const Surface& picture, std::span<const std::uint32_t> columns,
                  std::span<const int> rows, std::uint32_t* out, std::size_t outStride);
