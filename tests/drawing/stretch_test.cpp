// The stretched display's sampling: which picture pixel each area pixel
// shows, and which area pixels show a given picture rectangle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
