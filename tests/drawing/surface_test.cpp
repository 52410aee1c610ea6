// The pixel rectangles of the change record: which hold no pixel, and what
// uniting and growing give.
#include <gtest/gtest.h>

#include <string>

#include "surface.h"

namespace {

struct Union {
    const char* name;
    PixelRect a, b, united;
};

void PrintTo(const Union& c, std::ostream* os) { *os << c.name; }

class PixelRectUnion : public testing::TestWithParam<Union> {};

// Every rectangle that holds no pixel unites as PixelRect{}, inverted ones
// and those of no width or no height among them.
TEST_P(PixelRectUnion, GivesTheSmallestRectangleOrTheEmptyOne) {
    const Union& c = GetParam();
    EXPECT_EQ(c.a.united(c.b), c.united);
    EXPECT_EQ(c.b.united(c.a), c.united);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PixelRectUnion,
    testing::Values(
        Union{"BothEmpty", {}, {}, {}},
        Union{"InvertedAndEmpty", {5, 5, 3, 3}, {}, {}},
        Union{"InvertedAndNoWidth", {5, 5, 3, 3}, {2, 2, 2, 8}, {}},
        Union{"NoHeightAndNoWidth", {1, 4, 9, 4}, {2, 2, 2, 8}, {}},
        Union{"OneAndInverted", {1, 1, 3, 3}, {5, 5, 3, 3}, {1, 1, 3, 3}},
        Union{"OneAndNoWidth", {1, 1, 3, 3}, {7, 0, 7, 9}, {1, 1, 3, 3}},
        Union{"Apart", {1, 1, 3, 3}, {4, 0, 6, 2}, {1, 0, 6, 3}},
        Union{"Inside", {0, 0, 10, 10}, {2, 3, 4, 5}, {0, 0, 10, 10}},
        Union{"OnePixelEach", {-2, -2, -1, -1}, {7, 8, 8, 9}, {-2, -2, 8, 9}}),
    [](const testing::TestParamInfo<Union>& row) { return std::string(row.param.name); });

// Growing a rectangle that holds no pixel, whatever its fields, starts over
// from the run.
TEST(PixelRect, ARunGrowsAnInvertedRectangleIntoTheRunAlone) {
    PixelRect r{5, 5, 3, 3};
    EXPECT_TRUE(r.empty());
    r.addRun(2, 1, 4);
    EXPECT_EQ(r, (PixelRect{1, 2, 5, 3}));
    r.addRun(0, 6, 6);
    EXPECT_EQ(r, (PixelRect{1, 0, 7, 3}));
}

// A surface of no pixels records no change however it is marked.
TEST(PixelRect, ASurfaceWithoutPixelsRecordsTheEmptyRectangle) {
    for (const Surface& s : {Surface(0, 5), Surface(5, 0), Surface()}) {
        Surface marked = s;
        marked.markAllChanged();
        marked.markChanged({4, 4, 2, 2});
        EXPECT_EQ(marked.takeChanged(), PixelRect{}) << s.width() << " x " << s.height();
    }
}

}  // namespace
