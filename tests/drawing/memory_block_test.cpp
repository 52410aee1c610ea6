// Large memory blocks seen from outside: each a mapping of its own aligned
// to 2 MiB, trimmed to whole 2 MiB pages when a smaller picture reuses it,
// and given back to the system when freed. mincore() tells whether an
// address range is mapped. The sanitizer build takes every block from
// operator new, so these run only outside it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fault_child.h"
#include "memory_block.h"
#include "surface.h"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

std::size_t page() { return std::size_t(::sysconf(_SC_PAGESIZE)); }

// Whether every page of [p, p + bytes) is mapped.
bool mapped(const void* p, std::size_t bytes) {
    std::vector<unsigned char> pages((bytes + page() - 1) / page());
    return ::mincore(const_cast<void*>(p), bytes, pages.data()) == 0;
}

// Whether no page of [p, p + bytes) is mapped.
bool unmapped(const void* p, std::size_t bytes) {
    for (std::size_t at = 0; at < bytes; at += page())
        if (mapped(static_cast<const char*>(p) + at, page())) return false;
    return true;
}

const char* at(const MemoryBlock& b, std::size_t offset) {
    return static_cast<const char*>(b.data()) + offset;
}

}  // namespace

TEST(MemoryBlock, LargeBlocksAreAlignedMappingsTrimmedToWholeHugePages) {
    if (kAddressSanitizerBuild) GTEST_SKIP() << "every block comes from operator new there";
    const struct {
        std::size_t bytes, shrinkTo, kept;  // kept: size() after shrink(shrinkTo)
    } cases[] = {
        {2 * kMiB, 1, 2 * kMiB},                       // never below one huge page
        {5 * kMiB + 123, 3 * kMiB, 4 * kMiB},          // whole huge pages
        {64 * kMiB, 10 * kMiB + 1, 12 * kMiB},
        {64 * kMiB, 64 * kMiB, 64 * kMiB},             // nothing to give back
        {9 * kMiB + 5, 8 * kMiB + 1, 9 * kMiB + 5},    // rounding up keeps it all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " shrunk to " + std::to_string(c.shrinkTo));
        const void* start;
        {
            MemoryBlock block(c.bytes);
            start = block.data();
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(start) % (2 * kMiB), 0u);
            EXPECT_TRUE(mapped(start, c.bytes));
            std::memset(block.data(), 0x5A, block.size());
            block.shrink(c.shrinkTo);
            EXPECT_EQ(block.size(), c.kept);
            EXPECT_EQ(block.data(), start);
            EXPECT_TRUE(mapped(start, c.kept));
            const std::size_t end = (c.kept + page() - 1) / page() * page();
            const std::size_t was = (c.bytes + page() - 1) / page() * page();
            EXPECT_TRUE(unmapped(at(block, end), was - end)) << "the rest was not given back";
            // What is kept keeps its bytes.
            EXPECT_EQ(*at(block, 0), 0x5A);
            EXPECT_EQ(*at(block, c.kept - 1), 0x5A);
        }
        EXPECT_TRUE(unmapped(start, c.kept)) << "the freed block is still mapped";
    }
}

// An empty block has size 0, also where it is made in memory that held
// other bytes (a default-initialised member or a surface given its memory
// away): a size left unset would make a reader take the block for memory to
// reuse.
TEST(MemoryBlock, AnEmptyBlockHasSizeZero) {
    EXPECT_EQ(MemoryBlock().size(), 0u);
    EXPECT_EQ(Surface().takeMemory().size(), 0u);
    alignas(MemoryBlock) unsigned char blockBytes[sizeof(MemoryBlock)];
    std::memset(blockBytes, 0xA5, sizeof blockBytes);
    MemoryBlock* block = ::new (blockBytes) MemoryBlock;
    EXPECT_EQ(block->data(), nullptr);
    EXPECT_EQ(block->size(), 0u);
    block->~MemoryBlock();
    alignas(Surface) unsigned char surfaceBytes[sizeof(Surface)];
    std::memset(surfaceBytes, 0xA5, sizeof surfaceBytes);
    Surface* surface = ::new (surfaceBytes) Surface;
    EXPECT_EQ(surface->takeMemory().size(), 0u);
    surface->~Surface();
}

// An open after a larger picture: the new picture takes the old one's
// memory, which keeps only its whole huge pages; freed, nothing stays
// resident. The same steps once before, unmeasured, so that the code they
// run is in memory (under an emulator, translated) before the count.
TEST(MemoryBlock, ASmallerPictureReusesTheBlockAndTheRestGoesBack) {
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

// Byte counts are checked, never wrapped: a surface, a block or a buffer
// whose bytes pass what one object may have (PTRDIFF_MAX: 2 GiB on a 32-bit
// target) is refused with std::bad_alloc before any memory is asked for.
// On a 32-bit target 40000 x 40000 pixels (6.4e9 bytes) once became a
// block of 2,105,032,704 bytes, and 65536 x 65536 one of 0 bytes.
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
    EXPECT_THROW(MemoryBlock(std::size_t(PTRDIFF_MAX) + 1), std::bad_alloc);
    EXPECT_THROW(MemoryBlock(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(DefaultInitAllocator<std::uint32_t>().allocate(SIZE_MAX / 4 + 1), std::bad_alloc);
    EXPECT_THROW(DefaultInitAllocator<std::uint32_t>().allocate(std::size_t(PTRDIFF_MAX) / 4 + 1),
                 std::bad_alloc);
    EXPECT_THROW(checkedProduct(std::size_t(PTRDIFF_MAX) / 4 + 1, 4), std::bad_alloc);
    EXPECT_EQ(checkedProduct(std::size_t(PTRDIFF_MAX) / 4, 4), std::size_t(PTRDIFF_MAX) / 4 * 4);
    EXPECT_EQ(checkedProduct(std::size_t(PTRDIFF_MAX), 0), 0u);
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
