#include "stretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "wide_int.h"

namespace {

using wide::Int128;

// floor(u * to / from) and ceil(u * to / from) for any u, 0 <= to, 0 < from,
// in 128 bits; the quotient is taken as within 64 bits (beyond, to 2^62).
std::int64_t scaled(std::int64_t u, std::int64_t to, std::int64_t from, bool up) {
    constexpr std::int64_t kSmall = std::int64_t{1} << 31;
    if (u > -kSmall && u < kSmall && to < kSmall) {  // the product fits in 64 bits
        return up ? wide::ceilDiv(u * to, from) : wide::floorDiv(u * to, from);
    }
    const Int128 product = Int128(u) * Int128(to);
    const Int128 q = up ? wide::ceilDiv(product, Int128(from)) : wide::floorDiv(product, Int128(from));
    constexpr std::int64_t kFar = std::int64_t{1} << 62;
    return static_cast<std::int64_t>(std::clamp(q, Int128(-kFar), Int128(kFar)));
}

}  // namespace

Ratio Ratio::of(double value) {
    constexpr std::int64_t kMostDen = 1024;
    for (std::int64_t den = 1; den <= kMostDen; ++den) {
        const double num = std::round(value * double(den));
        if (num >= 1 && std::abs(num / double(den) - value) <= 1e-9)
            return {static_cast<std::int64_t>(num), den};
    }
    return {std::max<std::int64_t>(1, std::llround(value * double(kMostDen))), kMostDen};
}

std::int64_t SampledAxis::at(std::int64_t u) const { return scaled(u, pictureSize, span, false); }

int SampledAxis::pixelAt(std::int64_t u) const {
    return static_cast<int>(std::clamp<std::int64_t>(at(u), 0, pictureSize - 1));
}

std::int64_t SampledAxis::firstFrom(std::int64_t v) const { return scaled(v, span, pictureSize, true); }

void SampledAxis::pixels(std::int64_t u0, std::int64_t step, std::size_t count,
                         std::uint32_t* out) const {
    // at(u + step) = at(u) + step * P / span, plus one more whenever the
    // remainders of step * P % span add up past span.
    const std::int64_t wholeStep = step * pictureSize / span;
    const std::int64_t partStep = step * pictureSize % span;
    std::int64_t pixel = at(u0);
    // u0 * P - pixel * span, in [0, span).
    std::int64_t part = static_cast<std::int64_t>(Int128(u0) * Int128(pictureSize) -
                                                  Int128(pixel) * Int128(span));
    const std::int64_t last = pictureSize - 1;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(pixel, 0, last));
        pixel += wholeStep;
        part += partStep;
        if (part >= span) {
            part -= span;
            ++pixel;
        }
    }
}

namespace {

int firstFrom(const SampledAxis& axis, int v) {
    if (v <= 0) return 0;
    if (v >= axis.pictureSize) return static_cast<int>(axis.span);
    return static_cast<int>(axis.firstFrom(v));
}

}  // namespace

int NearestSampling::firstColumnFrom(int x) const { return firstFrom(this->x(), x); }

int NearestSampling::firstRowFrom(int y) const { return firstFrom(this->y(), y); }

void StretchedView::sample(int left, int top, int width, int height, std::uint32_t* out,
                           std::size_t outStride) const {
    if (width <= 0 || height <= 0) return;
    const NearestSampling rule = sampling();
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(width));
    rule.columns(left, width, columns.data());
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(height));
    rule.y().pixels(top, 1, rows.size(), rows.data());
    gatherPixels(picture, columns, rows, out, outStride);
}

namespace {

// Four rows at a time, each column of the four read together, so that the
// memory system fetches four rows' lines at once: a large gather from a
// picture that is not in the cache (as after an open) waits on memory far
// more than it computes, and one row at a time keeps one stream of reads in
// flight. (Two rows gain less, eight no more, measured on a 4096 x 4096
// picture shown whole.)
constexpr std::size_t kRowsTogether = 4;

}  // namespace

void gatherPixels(const Surface& picture, std::span<const std::uint32_t> columns,
                  std::span<const std::uint32_t> rows, std::uint32_t* out, std::size_t outStride) {
    const std::size_t rowBytes = columns.size() * sizeof(std::uint32_t);
    const auto again = [&](std::size_t j) { return j > 0 && rows[j] == rows[j - 1]; };
    for (std::size_t j = 0; j < rows.size();) {
        std::uint32_t* dst = out + j * outStride;
        if (again(j)) {
            // An enlarged picture shows the same row again.
            std::memcpy(dst, dst - outStride, rowBytes);
            ++j;
            continue;
        }
        std::size_t n = 1;
        while (n < kRowsTogether && j + n < rows.size() && !again(j + n)) ++n;
        if (n == kRowsTogether) {
            const std::uint32_t* s0 = picture.row(static_cast<int>(rows[j]));
            const std::uint32_t* s1 = picture.row(static_cast<int>(rows[j + 1]));
            const std::uint32_t* s2 = picture.row(static_cast<int>(rows[j + 2]));
            const std::uint32_t* s3 = picture.row(static_cast<int>(rows[j + 3]));
            std::uint32_t* d1 = dst + outStride;
            std::uint32_t* d2 = d1 + outStride;
            std::uint32_t* d3 = d2 + outStride;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const std::uint32_t c = columns[i];
                dst[i] = s0[c];
                d1[i] = s1[c];
                d2[i] = s2[c];
                d3[i] = s3[c];
            }
        } else {
            n = 1;
            const std::uint32_t* src = picture.row(static_cast<int>(rows[j]));
            for (std::size_t i = 0; i < columns.size(); ++i) dst[i] = src[columns[i]];
        }
        j += n;
    }
}
