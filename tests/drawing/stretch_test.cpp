// The stretched display's sampling: which picture pixel each area pixel
// shows, and which area pixels show a given picture rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "big_number.h"
#include "stretch.h"
#include "test_pictures.h"

namespace {

using testpictures::indexPicture;

struct Shape {
    int width, height, areaWidth, areaHeight;
};

std::string name(const Shape& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " over " +
           std::to_string(s.areaWidth) + "x" + std::to_string(s.areaHeight);
}

const Shape kShapes[] = {
    {1, 70000, 796, 650}, {70000, 1, 796, 650}, {400, 300, 796, 650}, {797, 651, 796, 650},
    {3, 2, 796, 650},     {796, 650, 796, 650}, {5, 7, 3, 11},
};

}  // namespace

TEST(StretchedViewTest, EachAreaPixelShowsThePicturePixelAtItsScaledDownPosition) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(name(shape));
        const Surface picture = indexPicture(shape.width, shape.height);
        const StretchedView view{picture, shape.areaWidth, shape.areaHeight};
        // The whole area, a rectangle inside it, and its last pixel, each
        // written with a row stride wider than the rectangle.
        const struct {
            int left, top, width, height;
        } rects[] = {{0, 0, shape.areaWidth, shape.areaHeight},
                     {1, 2, shape.areaWidth / 2, shape.areaHeight / 3},
                     {shape.areaWidth - 1, shape.areaHeight - 1, 1, 1}};
        for (const auto& r : rects) {
            const std::size_t stride = static_cast<std::size_t>(r.width) + 3;
            std::vector<std::uint32_t> out(stride * static_cast<std::size_t>(r.height), 0);
            view.sample(r.left, r.top, r.width, r.height, out.data(), stride);
            int wrong = 0;
            for (int j = 0; j < r.height; ++j)
                for (int i = 0; i < static_cast<int>(stride); ++i) {
                    const std::uint32_t got = out[static_cast<std::size_t>(j) * stride + i];
                    std::uint32_t want = 0;  // the stride's gap stays untouched
                    if (i < r.width) {
                        const std::int64_t x =
                            std::int64_t{r.left + i} * shape.width / shape.areaWidth;
                        const std::int64_t y =
                            std::int64_t{r.top + j} * shape.height / shape.areaHeight;
                        want = 0xFF000000u |
                               static_cast<std::uint32_t>((y * shape.width + x) & 0xFFFFFF);
                    }
                    if (got != want && ++wrong <= 3)
                        ADD_FAILURE() << "rect at (" << r.left << "," << r.top << "): pixel ("
                                      << i << "," << j << ") is " << got << ", not " << want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A change of picture columns [l, r) repaints area columns [first(l),
// first(r)): exactly those that show one of the changed columns.
TEST(StretchedViewTest, TheFirstAreaColumnAndRowFromAPictureOneAreExact) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(name(shape));
        const Surface picture(shape.width, shape.height);
        const StretchedView view{picture, shape.areaWidth, shape.areaHeight};
        // The first area column whose picture column is x or more, found by
        // walking the area columns.
        for (int x = -1, first = 0; x <= shape.width + 1; ++x) {
            while (first < shape.areaWidth &&
                   std::int64_t{first} * shape.width / shape.areaWidth < x)
                ++first;
            ASSERT_EQ(view.firstColumnFrom(x), first) << "column " << x;
        }
        for (int y = -1, first = 0; y <= shape.height + 1; ++y) {
            while (first < shape.areaHeight &&
                   std::int64_t{first} * shape.height / shape.areaHeight < y)
                ++first;
            ASSERT_EQ(view.firstRowFrom(y), first) << "row " << y;
        }
    }
}

// The rule along one axis, judged by its definition in exact integers of
// any size: unit u shows pixel v when v * span <= u * P < (v + 1) * span,
// and the first unit of pixel v is the u with (u - 1) * P < v * span <= u * P.
// Sizes up to an int's and spans near 2^62, units before, in and beyond the
// area, and stepped runs whose remainders add up past the span.
struct AxisCase {
    std::int64_t pictureSize, span;
    std::int64_t u0, step;
};

class SampledAxisTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(SampledAxisTest, EachUnitShowsThePixelOfTheDefinition) {
    const AxisCase c = GetParam();
    const SampledAxis axis{c.pictureSize, c.span};
    using dt::BigNumber;
    const BigNumber P(c.pictureSize), S(c.span);
    constexpr std::size_t kCount = 300;
    std::vector<std::uint32_t> stepped(kCount);
    axis.pixels(c.u0, c.step, kCount, stepped.data());
    for (std::size_t i = 0; i < kCount; ++i) {
        const std::int64_t u = c.u0 + static_cast<std::int64_t>(i) * c.step;
        const std::int64_t v = axis.at(u);
        ASSERT_TRUE(BigNumber(v) * S <= BigNumber(u) * P && BigNumber(u) * P < BigNumber(v + 1) * S)
            << "unit " << u << " shows " << v;
        const std::int64_t inside = std::clamp<std::int64_t>(v, 0, c.pictureSize - 1);
        ASSERT_EQ(axis.pixelAt(u), inside) << "unit " << u;
        ASSERT_EQ(stepped[i], static_cast<std::uint32_t>(inside)) << "stepped unit " << u;
        const std::int64_t first = axis.firstFrom(v);
        ASSERT_TRUE(BigNumber(first - 1) * P < BigNumber(v) * S && BigNumber(v) * S <= BigNumber(first) * P)
            << "first unit of pixel " << v << " is " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SampledAxisTest,
    ::testing::Values(AxisCase{796, 796, -5, 1}, AxisCase{70000, 650, 0, 1}, AxisCase{1, 650, -3, 1},
                      // The drawing area's units at 5/4 and 7/4: a device pixel is 2q units.
                      AxisCase{1592, 2 * 5 * 796, -7, 8}, AxisCase{3184, 2 * 7 * 796, 3, 8},
                      AxisCase{650, 2 * 7 * 650, 14 * 650 - 40, 8},
                      // Products far beyond 64 bits.
                      AxisCase{2147483647, (std::int64_t{1} << 61) + 12345, (std::int64_t{1} << 61) - 1000, 7},
                      AxisCase{2147483647, 3, -2, 1}, AxisCase{1000003, (std::int64_t{1} << 60) + 1, -(std::int64_t{1} << 59), 2147483647}),
    [](const auto& row) { return "Row" + std::to_string(row.index); });

// A display scale as the fraction it names: the smallest denominator that
// gives it, the nearest of denominator 1024 when none up to it does.
TEST(RatioTest, AScaleIsTheFractionItNames) {
    const struct {
        double value;
        std::int64_t num, den;
    } rows[] = {{1, 1, 1},       {1.25, 5, 4},    {1.5, 3, 2},        {1.75, 7, 4},
                {2, 2, 1},       {3, 3, 1},       {1.1, 11, 10},      {1.0 / 3, 1, 3},
                {2.0 / 3, 2, 3}, {1.2, 6, 5},     {3.14159, 3217, 1024}};
    for (const auto& row : rows) {
        const Ratio r = Ratio::of(row.value);
        EXPECT_EQ(r.num, row.num) << row.value;
        EXPECT_EQ(r.den, row.den) << row.value;
    }
}
