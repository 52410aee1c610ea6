// One property test over thousands of random operations: not-xor drawing
// is its own inverse, the same call on the same state covers the same
// pixels, each covered pixel is touched once, and the change record holds
// every changed pixel.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "canvas.h"
#include "surface_checks.h"

using namespace dt;

namespace {

enum class Op { Line, Rect, Ellipse };

struct Call {
    Op op;
    int x1, y1, x2, y2, width;
    TBrushStyle style;
    TColor pen, brush;

    void run(TCanvas& c, TPenMode mode) const {
        c.Pen.Mode = mode;
        c.Pen.Width = width;
        c.Pen.Color = pen;
        c.Brush.Color = brush;
        c.Brush.Style = style;
        switch (op) {
        case Op::Line:
            c.MoveTo(x1, y1);
            c.LineTo(x2, y2);
            break;
        case Op::Rect: c.Rectangle(x1, y1, x2, y2); break;
        case Op::Ellipse: c.Ellipse(x1, y1, x2, y2); break;
        }
    }
    std::string describe() const {
        std::ostringstream s;
        s << (op == Op::Line ? "line" : op == Op::Rect ? "rectangle" : "ellipse") << " (" << x1
          << "," << y1 << ")-(" << x2 << "," << y2 << ") width " << width << " style " << style
          << std::hex << " pen " << pen << " brush " << brush;
        return s.str();
    }
};

constexpr int kW = 47, kH = 35;

// Coordinates near the surface, a little off it, or anywhere in 32 bits.
int randomCoord(std::mt19937_64& rng, int extent) {
    switch (rng() % 6) {
    case 0: return static_cast<int>(static_cast<std::int64_t>(rng() % (std::uint64_t(1) << 32)) + INT_MIN);
    case 1: return (rng() % 2) ? INT_MIN : INT_MAX;
    case 2: return static_cast<int>(rng() % 2001) - 1000;
    default: return static_cast<int>(rng() % std::uint64_t(extent + 20)) - 10;
    }
}

Call randomCall(std::mt19937_64& rng) {
    const TBrushStyle styles[] = {bsSolid, bsHorizontal, bsVertical, bsCross};
    Call c;
    c.op = static_cast<Op>(rng() % 3);
    c.x1 = randomCoord(rng, kW);
    c.y1 = randomCoord(rng, kH);
    c.x2 = randomCoord(rng, kW);
    c.y2 = randomCoord(rng, kH);
    c.width = 1 + static_cast<int>(rng() % 20);
    c.style = styles[rng() % 4];
    c.pen = static_cast<TColor>(rng() & 0xFFFFFF);
    c.brush = static_cast<TColor>(rng() & 0xFFFFFF);
    return c;
}

// Whether each pixel differs between two surfaces (cheaper than a PixelSet
// for thousands of comparisons).
std::vector<bool> changedMask(const Surface& a, const Surface& b) {
    std::vector<bool> m(a.pixelCount());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = a.bits()[i] != b.bits()[i];
    return m;
}

bool inside(const PixelRect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

TEST(RandomOperations, NotXorTwiceRestoresAndCoverageIsExact) {
    const std::uint64_t seed = 0x5EED2024;
    std::mt19937_64 rng(seed);
    Surface start(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) start.row(y)[x] = 0xFF000000u | static_cast<std::uint32_t>(rng() & 0xFFFFFF);
    TCanvas canvas(start);
    for (int i = 0; i < 3000; ++i) {
        const Call call = randomCall(rng);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " operation " << i << ": "
                                        << call.describe());
        const Surface before = canvas.surface();
        canvas.surface().takeChanged();

        // Drawn once: the change record holds every changed pixel.
        call.run(canvas, pmNotXor);
        const Surface once = canvas.surface();
        const PixelRect changed = canvas.surface().takeChanged();
        const std::vector<bool> touched = changedMask(before, once);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (touched[std::size_t(y) * kW + x]) {
                    ASSERT_TRUE(inside(changed, x, y)) << x << "," << y;
                }

        // Drawn again: back bit for bit.
        call.run(canvas, pmNotXor);
        ASSERT_TRUE(canvas.surface() == before);

        // The same call on the same state covers the same pixels.
        TCanvas again(before);
        call.run(again, pmNotXor);
        ASSERT_TRUE(again.surface() == once);

        // Each covered pixel is touched once: with a black pen and brush
        // not-xor inverts every covered pixel, so a pixel touched twice
        // would show unchanged; compare with what pmCopy covers.
        Call black = call;
        black.pen = clBlack;
        black.brush = clBlack;
        TCanvas inverted(Surface(kW, kH, kWhitePx));
        black.run(inverted, pmNotXor);
        TCanvas copied(Surface(kW, kH, kWhitePx));
        black.run(copied, pmCopy);
        const Surface white(kW, kH, kWhitePx);
        if (changedMask(inverted.surface(), white) != changedMask(copied.surface(), white)) {
            ASSERT_EQ(diff(inverted.surface(), white), diff(copied.surface(), white));
        }

        // Keep the picture changing for the next operations.
        call.run(canvas, rng() % 4 == 0 ? pmCopy : pmNotXor);
    }
}

}  // namespace
