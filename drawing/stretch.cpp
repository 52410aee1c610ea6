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

int NearestSampling::columnOf(int ax) const {
    return static_cast<int>(scaledDown(ax, pictureWidth, areaWidth));
}

int NearestSampling::rowOf(int ay) const {
    return static_cast<int>(scaledDown(ay, pictureHeight, areaHeight));
}

int NearestSampling::firstColumnFrom(int x) const { return firstFrom(x, pictureWidth, areaWidth); }

int NearestSampling::firstRowFrom(int y) const { return firstFrom(y, pictureHeight, areaHeight); }

void NearestSampling::columns(int left, int count, std::uint32_t* out) const {
    // Stepped without a division: column(ax + 1) = column(ax) + W /
    // areaWidth, plus one more whenever the remainders W % areaWidth add up
    // past areaWidth.
    const std::int64_t w = pictureWidth, a = areaWidth;
    const std::int64_t wholeStep = w / a, partStep = w % a;
    std::int64_t column = std::int64_t{left} * w / a, part = std::int64_t{left} * w % a;
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint32_t>(column);
        column += wholeStep;
        part += partStep;
        if (part >= a) {
            part -= a;
            ++column;
        }
    }
}

void StretchedView::sample(int left, int top, int width, int height, std::uint32_t* out,
                           std::size_t outStride) const {
    if (width <= 0 || height <= 0) return;
    const NearestSampling rule = sampling();
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(width));
    rule.columns(left, width, columns.data());
    std::vector<int> rows(static_cast<std::size_t>(height));
    for (int j = 0; j < height; ++j) rows[static_cast<std::size_t>(j)] = rule.rowOf(top + j);
    gatherPixels(picture, columns, rows, out, outStride);
}

void gatherPixels(const Surface& picture, std::span<const std::uint32_t> columns,
                  std::span<const int> rows, std::uint32_t* out, std::size_t outStride) {
    const std::size_t rowBytes = columns.size() * sizeof(std::uint32_t);
    for (std::size_t j = 0; j < rows.size(); ++j) {
        std::uint32_t* dst = out + j * outStride;
        if (j > 0 && rows[j] == rows[j - 1]) {
            // An enlarged picture shows the same row again.
            std::memcpy(dst, dst - outStride, rowBytes);
            continue;
        }
        const std::uint32_t* src = picture.row(rows[j]);
        for (std::size_t i = 0; i < columns.size(); ++i) dst[i] = src[columns[i]];
    }
}
