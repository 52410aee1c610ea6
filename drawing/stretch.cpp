#include "stretch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// floor(v * to / from) and ceil(v * to / from) for 0 <= v, 0 < from; both
// sizes are ints, so the product fits in 64 bits.
std::int64_t scaledDown(std::int64_t v, std::int64_t to, std::int64_t from) { return v * to / from; }
std::int64_t scaledUp(std::int64_t v, std::int64_t to, std::int64_t from) {
    return (v * to + from - 1) / from;
}

int firstFrom(int v, int pictureSize, int areaSize) {
    if (v <= 0) return 0;
    if (v >= pictureSize) return areaSize;
    return static_cast<int>(scaledUp(v, areaSize, pictureSize));
}

}  // namespace

int StretchedView::columnOf(int ax) const {
    return static_cast<int>(scaledDown(ax, picture.width(), areaWidth));
}

int StretchedView::rowOf(int ay) const {
    return static_cast<int>(scaledDown(ay, picture.height(), areaHeight));
}

int StretchedView::firstColumnFrom(int x) const { return firstFrom(x, picture.width(), areaWidth); }

int StretchedView::firstRowFrom(int y) const { return firstFrom(y, picture.height(), areaHeight); }

void StretchedView::sample(int left, int top, int width, int height, std::uint32_t* out,
                           std::size_t outStride) const {
    if (width <= 0 || height <= 0) return;
    // The picture column of each area column, stepped without a division:
    // column(ax + 1) = column(ax) + W / areaWidth, plus one more whenever
    // the remainders W % areaWidth add up past areaWidth.
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(width));
    const std::int64_t w = picture.width(), a = areaWidth;
    const std::int64_t wholeStep = w / a, partStep = w % a;
    std::int64_t column = std::int64_t{left} * w / a, part = std::int64_t{left} * w % a;
    for (std::uint32_t& c : columns) {
        c = static_cast<std::uint32_t>(column);
        column += wholeStep;
        part += partStep;
        if (part >= a) {
            part -= a;
            ++column;
        }
    }

    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    int lastRow = -1;
    for (int j = 0; j < height; ++j) {
        std::uint32_t* dst = out + static_cast<std::size_t>(j) * outStride;
        const int y = rowOf(top + j);
        if (y == lastRow) {
            // An enlarged picture shows the same row again.
            std::memcpy(dst, dst - outStride, rowBytes);
            continue;
        }
        lastRow = y;
        const std::uint32_t* src = picture.row(y);
        for (std::size_t i = 0; i < columns.size(); ++i) dst[i] = src[columns[i]];
    }
}
