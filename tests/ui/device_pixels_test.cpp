// The device pixels' mapping at display scales, against a reference that
// walks forwards in exact fractions: each area pixel, and each picture pixel
// stretched over the area, covers the span of device positions its edges
// give, and owns the device pixels whose centres (for the area's pixels) or
// top-left corners (for a stretched picture) fall in that span.
#include <gtest/gtest.h>

#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

#include "device_pixels.h"

namespace {

struct Grid {
    const char* name;
    std::int64_t num, den;  // the scale num / den
    int offset;             // the area's left edge, in logical pixels of the window
    int areaSize, pictureSize;
};

// Positions in units of 1 / (2 den) device pixels.
struct Reference {
    Grid g;
    std::int64_t edge() const { return 2 * g.num * g.offset; }
    // Area pixel x's span is (edge + 2 num x, edge + 2 num (x + 1)]: a centre
    // on an edge belongs to the pixel before it.
    std::vector<int> areaPixels(int from, int to) const {
        std::vector<int> out;
        std::int64_t x = -g.offset - 3;  // left of device pixel 0
        for (int d = from; d < to; ++d) {
            const std::int64_t centre = 2 * g.den * d + g.den;
            while (centre > edge() + 2 * g.num * (x + 1)) ++x;
            out.push_back(static_cast<int>(x));
        }
        return out;
    }
    // Picture pixel v's span is [edge + 2 num A v / P, edge + 2 num A (v + 1)
    // / P); a corner before the area shows pixel 0, and none beyond the
    // picture's last.
    std::vector<int> pictureColumns(int from, int to) const {
        std::vector<int> out;
        std::int64_t v = 0;
        const std::int64_t length = 2 * g.num * g.areaSize;
        for (int d = from; d < to; ++d) {
            const std::int64_t corner = 2 * g.den * d - edge();
            while (v + 1 < g.pictureSize && g.pictureSize * corner >= length * (v + 1)) ++v;
            out.push_back(static_cast<int>(v));
        }
        return out;
    }
};

class DevicePixelsTest : public ::testing::TestWithParam<Grid> {};

TEST_P(DevicePixelsTest, EachDevicePixelIsAtThePixelsTheEdgesGive) {
    const Grid g = GetParam();
    const double scale = double(g.num) / double(g.den);
    const DevicePixels grid(scale, QPointF(scale * g.offset, 0), QSize(g.areaSize, 1));
    const Reference ref{g};
    // Device pixels from before the area to beyond it.
    const int from = 0, to = static_cast<int>((g.offset + g.areaSize + 3) * scale) + 2;
    const std::vector<int> areaPixels = ref.areaPixels(from, to);
    int first = -1, end = -1;
    for (int d = from; d < to; ++d) {
        const int x = areaPixels[static_cast<std::size_t>(d - from)];
        ASSERT_EQ(grid.areaPixel({d, 0}).x(), x) << "device " << d;
        if (x >= 0 && first < 0) first = d;
        if (x >= g.areaSize && end < 0) end = d;
    }
    const QRect area = grid.area();
    ASSERT_EQ(area.left(), first);
    ASSERT_EQ(area.left() + area.width(), end);
    std::vector<std::uint32_t> stepped(static_cast<std::size_t>(end - first));
    grid.areaColumns(first, stepped.size(), stepped.data());
    for (int d = first; d < end; ++d)
        ASSERT_EQ(stepped[std::size_t(d - first)], std::uint32_t(areaPixels[std::size_t(d - from)]))
            << "stepped device " << d;

    const DevicePixels::Stretched view = grid.stretched(QSize(g.pictureSize, 1));
    const std::vector<int> columns = ref.pictureColumns(first, end);
    view.columns(first, stepped.size(), stepped.data());
    for (int d = first; d < end; ++d) {
        const int v = columns[std::size_t(d - first)];
        ASSERT_EQ(view.column(d), v) << "device " << d;
        ASSERT_EQ(stepped[std::size_t(d - first)], std::uint32_t(v)) << "stepped device " << d;
    }
    // The first device pixel that shows picture pixel v or one after it.
    for (int v = -1, d = first; v <= g.pictureSize + 1; ++v) {
        while (d < end && columns[std::size_t(d - first)] < v) ++d;
        ASSERT_EQ(view.firstColumnFrom(v), d) << "picture pixel " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, DevicePixelsTest,
    ::testing::Values(Grid{"Scale1", 1, 1, 2, 796, 1592}, Grid{"Scale1Smaller", 1, 1, 2, 796, 400},
                      Grid{"Scale125", 5, 4, 2, 796, 1592}, Grid{"Scale125OneToOne", 5, 4, 2, 796, 796},
                      Grid{"Scale15", 3, 2, 2, 796, 797}, Grid{"Scale175Tall", 7, 4, 47, 650, 70000},
                      Grid{"Scale175One", 7, 4, 47, 650, 1}, Grid{"Scale2", 2, 1, 2, 796, 3184},
                      Grid{"Scale3", 3, 1, 2, 796, 400}, Grid{"Scale11Tenths", 11, 10, 3, 796, 1592}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
