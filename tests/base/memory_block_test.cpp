// Large memory blocks seen from outside: each a mapping of its own aligned
// to 2 MiB, trimmed to whole 2 MiB pages when it shrinks, and given back to
// the system when freed. mincore() tells whether an address range is
// mapped. The sanitizer build takes every block from operator new, so these
// run only outside it. Byte counts too large for one block are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "checked_size.h"
#include "mappings.h"
#include "memory_block.h"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

using mappings::mapped;
using mappings::page;
using mappings::unmapped;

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
// other bytes (a default-initialised member): a size left unset would make a
// reader take the block for memory to reuse.
TEST(MemoryBlock, AnEmptyBlockHasSizeZero) {
    EXPECT_EQ(MemoryBlock().size(), 0u);
    alignas(MemoryBlock) unsigned char blockBytes[sizeof(MemoryBlock)];
    std::memset(blockBytes, 0xA5, sizeof blockBytes);
    MemoryBlock* block = ::new (blockBytes) MemoryBlock;
    EXPECT_EQ(block->data(), nullptr);
    EXPECT_EQ(block->size(), 0u);
    block->~MemoryBlock();
}

// Byte counts are checked, never wrapped: a block or a buffer whose bytes
// pass what one object may have (PTRDIFF_MAX: 2 GiB on a 32-bit target) is
// refused with std::bad_alloc before any memory is asked for.
TEST(Sizes, ABlockTooLargeForThisTargetIsRefusedNotWrapped) {
    EXPECT_THROW(MemoryBlock(std::size_t(PTRDIFF_MAX) + 1), std::bad_alloc);
    EXPECT_THROW(MemoryBlock(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(DefaultInitAllocator<std::uint32_t>().allocate(SIZE_MAX / 4 + 1), std::bad_alloc);
    EXPECT_THROW(DefaultInitAllocator<std::uint32_t>().allocate(std::size_t(PTRDIFF_MAX) / 4 + 1),
                 std::bad_alloc);
    EXPECT_THROW(checkedProduct(std::size_t(PTRDIFF_MAX) / 4 + 1, 4), std::bad_alloc);
    EXPECT_EQ(checkedProduct(std::size_t(PTRDIFF_MAX) / 4, 4), std::size_t(PTRDIFF_MAX) / 4 * 4);
    EXPECT_EQ(checkedProduct(std::size_t(PTRDIFF_MAX), 0), 0u);
}
