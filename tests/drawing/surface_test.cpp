// The pixel rectangles of the change record: which hold no pixel, and what
// uniting and growing give. A surface's memory: a smaller picture reuses a
// larger one's block, and sizes too large are refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdint>
#include <new>
#include <string>

#include "fault_child.h"
#include "mappings.h"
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

namespace {

using faults::kMiB;
using mappings::mapped;
using mappings::unmapped;

}  // namespace

// An open after a larger picture: the new picture takes the old one's
// memory, which keeps only its whole huge pages; freed, nothing stays
// resident. The same steps once before, unmeasured, so that the code they
// run is in memory (under an emulator, translated) before the count.
TEST(SurfaceMemory, ASmallerPictureReusesTheBlockAndTheRestGoesBack) {
    if (kAddressSanitizerBuild) GTEST_SKIP() << "every block comes from operator new there";
    {
        Surface large(4096, 4096, 0xFF102030u);
        const void* start = large.bits();
        Surface small = Surface::uninitialized(1000, 1000, Surface::Form::Rgb, large.takeMemory());
        EXPECT_TRUE(mapped(start, 4 * kMiB));
        EXPECT_TRUE(unmapped(static_cast<const char*>(start) + 4 * kMiB, 60 * kMiB));
        small = Surface();
        EXPECT_TRUE(unmapped(start, 4 * kMiB));
        EXPECT_GT(faults::resident(), 0u);
    }
    const std::size_t before = faults::resident();
    Surface large(4096, 4096, 0xFF102030u);  // 64 MiB, all touched
    EXPECT_GE(faults::resident(), before + 60 * kMiB);
    const void* start = large.bits();
    Surface small = Surface::uninitialized(1000, 1000, Surface::Form::Rgb, large.takeMemory());
    EXPECT_EQ(static_cast<const void*>(small.bits()), start);
    EXPECT_TRUE(mapped(start, 4 * kMiB));
    EXPECT_TRUE(unmapped(static_cast<const char*>(start) + 4 * kMiB, 60 * kMiB));
    EXPECT_LE(faults::resident(), before + 8 * kMiB);
    small = Surface();
    EXPECT_TRUE(unmapped(start, 4 * kMiB));
    EXPECT_LE(faults::resident(), before + 2 * kMiB);
}

// Byte counts are checked, never wrapped: a surface whose bytes pass what
// one object may have (PTRDIFF_MAX: 2 GiB on a 32-bit target) is refused
// with std::bad_alloc before any memory is asked for. On a 32-bit target
// 40000 x 40000 pixels (6.4e9 bytes) once became a block of 2,105,032,704
// bytes, and 65536 x 65536 one of 0 bytes.
TEST(Sizes, AByteCountTooLargeForThisTargetIsRefusedNotWrapped) {
    const struct {
        int width, height;
    } sizes[] = {{40000, 40000}, {65536, 65536}, {INT_MAX, INT_MAX}, {INT_MAX, 3}, {1 << 29, 2}, {3, INT_MAX}};
    int refused = 0;
    for (const auto& s : sizes) {
        const std::uint64_t bytes = std::uint64_t(s.width) * std::uint64_t(s.height) * 4;  // < 2^64
        if (bytes <= std::uint64_t(PTRDIFF_MAX)) continue;  // fits here: see the next test
        ++refused;
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        EXPECT_THROW(Surface(s.width, s.height), std::bad_alloc);
        EXPECT_THROW(Surface::uninitialized(s.width, s.height, Surface::Form::Rgb), std::bad_alloc);
    }
    // Every target refuses INT_MAX x INT_MAX; a 32-bit one all six.
    EXPECT_EQ(refused, sizeof(void*) == 4 ? 6 : 1);
    EXPECT_EQ(Surface(INT_MAX, 0).sizeBytes(), 0u);  // no pixels, whatever the width
}

// 40000 x 40000 pixels where the byte count fits (64-bit targets): the
// memory itself is refused, in a child whose address space is limited.
TEST(Sizes, ASurfaceBeyondTheAddressSpaceLeftThrowsBadAlloc) {
    if (kAddressSanitizerBuild) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
    if (!faults::addressSpaceLimitHolds()) GTEST_SKIP() << faults::kNoAddressSpaceLimit;
    const std::string result = faults::inChild(faults::Who::Self, {RLIM_INFINITY, 256 * kMiB}, [] {
        try {
            Surface s(40000, 40000);
            return "made, " + std::to_string(s.sizeBytes()) + " bytes";
        } catch (const std::bad_alloc&) {
            return std::string("std::bad_alloc");
        }
    });
    EXPECT_EQ(result, "std::bad_alloc");
}

// An empty surface gives away an empty block, also where it is made in
// memory that held other bytes: a size left unset would make a reader take
// the block for memory to reuse.
TEST(SurfaceMemory, AnEmptySurfaceGivesAwayABlockOfSizeZero) {
    EXPECT_EQ(Surface().takeMemory().size(), 0u);
    alignas(Surface) unsigned char surfaceBytes[sizeof(Surface)];
    std::memset(surfaceBytes, 0xA5, sizeof surfaceBytes);
    Surface* surface = ::new (surfaceBytes) Surface;
    EXPECT_EQ(surface->takeMemory().size(), 0u);
    surface->~Surface();
}
