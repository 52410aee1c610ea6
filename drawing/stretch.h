// Showing a picture stretched or squeezed over an area of another size: the
// program's one nearest-neighbour rule, exact in integers. The drawing area
// follows it per device pixel at any display scale (ui/device_pixels.h),
// and so does the open dialog's preview, which is never whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "surface.h"

// A scale as a fraction num / den of whole numbers, 0 < num, 0 < den.
struct Ratio {
    std::int64_t num = 1;
    std::int64_t den = 1;

    // The fraction with the smallest denominator up to 1024 that lies within
    // 1e-9 of `value` (a display scale such as 1.25, 5/4, or 1.1, 11/10),
    // or else the nearest with denominator 1024. `value` lies in (0, 2^20].
    static Ratio of(double value);
};

// Nearest-neighbour sampling along one axis: `pictureSize` picture pixels
// over an area `span` units long (0 < pictureSize < 2^31, 0 < span < 2^62).
// Unit u of the area shows picture pixel floor(u * pictureSize / span),
// worked out in 128 bits so that no size wraps. A unit is whatever the user
// counts in: the area's own pixels for the preview, fractions of device
// pixels for the drawing area at a display scale.
struct SampledAxis {
    std::int64_t pictureSize;
    std::int64_t span;

    // floor(u * pictureSize / span), for any u: before the area it is
    // negative, beyond it pictureSize or more.
    std::int64_t at(std::int64_t u) const;
    // The same within the picture: the nearest pixel for units outside the
    // area.
    int pixelAt(std::int64_t u) const;
    // The first unit whose pixel is v or one after it: ceil(v * span /
    // pictureSize), for any v.
    std::int64_t firstFrom(std::int64_t v) const;
    // pixelAt(u0 + i * step) for i in [0, count), into `out`; stepped
    // without a division (0 <= step < 2^31).
    void pixels(std::int64_t u0, std::int64_t step, std::size_t count, std::uint32_t* out) const;
};

// The rule over an area of whole pixels: area pixel (ax, ay) shows the
// picture's pixel (floor(ax * W / areaWidth), floor(ay * H / areaHeight)).
// It needs only the sizes, so a picture that is never whole in memory (a
// preview read row by row from its file) is sampled by it too.
struct NearestSampling {
    int pictureWidth;
    int pictureHeight;
    int areaWidth;
    int areaHeight;

    SampledAxis x() const { return {pictureWidth, areaWidth}; }
    SampledAxis y() const { return {pictureHeight, areaHeight}; }
    // The picture column and row that area column ax and area row ay show.
    int columnOf(int ax) const { return x().pixelAt(ax); }
    int rowOf(int ay) const { return y().pixelAt(ay); }
    // The first area column (row) that shows picture column x (row y) or one
    // right of (below) it, so that the area columns [firstColumnFrom(l),
    // firstColumnFrom(r)) are exactly those that show picture columns
    // [l, r). Never beyond the area.
    int firstColumnFrom(int x) const;
    int firstRowFrom(int y) const;
    // The picture columns of area columns left..left+count-1, into `out`.
    void columns(int left, int count, std::uint32_t* out) const {
        x().pixels(left, 1, static_cast<std::size_t>(count), out);
    }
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
                  std::span<const std::uint32_t> rows, std::uint32_t* out, std::size_t outStride);
