#include "memory_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t pageSize() {
    static const std::size_t size = [] {
        const long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? std::size_t(s) : std::size_t(4096);
    }();
    return size;
}

std::size_t roundUp(std::size_t v, std::size_t to) { return (v + to - 1) / to * to; }

// Under AddressSanitizer every block comes from operator new, where the
// sanitizer sees a read or write past its end.
bool isMapped(std::size_t bytes) {
    return !kAddressSanitizerBuild && bytes >= MemoryBlock::kMappedBytes;
}

// The length of a mapped block's mapping.
std::size_t mappedLength(std::size_t bytes) { return roundUp(bytes, pageSize()); }

}  // namespace

void* MemoryBlock::allocate(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    // Refused before the allocator sees it (the sanitizer's would stop the
    // process), and so that the mapping's length below cannot wrap.
    if (bytes > kMaxBlockBytes) throw std::bad_alloc();
    if (!isMapped(bytes)) return ::operator new(bytes);
    const std::size_t length = mappedLength(bytes);
    // Map 2 MiB more than needed and cut off what lies before the first
    // 2 MiB boundary and after the block: a huge page can only back a whole
    // aligned 2 MiB of the mapping.
    const std::size_t span = length + kHugePage;
    void* const mapped =
        ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundUp(start, kHugePage);
    const std::size_t head = aligned - start;
    if (head > 0) ::munmap(mapped, head);
    if (span - head > length) ::munmap(reinterpret_cast<void*>(aligned + length), span - head - length);
    void* const block = reinterpret_cast<void*>(aligned);
    // Only advice: without huge pages the block works all the same.
    ::madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void MemoryBlock::release(void* data, std::size_t bytes) noexcept {
    if (data == nullptr) return;
    if (!isMapped(bytes))
        ::operator delete(data);
    else
        ::munmap(data, mappedLength(bytes));
}

MemoryBlock::MemoryBlock(std::size_t bytes) : data_(allocate(bytes)), size_(bytes) {}

MemoryBlock::MemoryBlock(MemoryBlock&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& o) noexcept {
    if (this != &o) {
        release(data_, size_);
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
    }
    return *this;
}

void MemoryBlock::shrink(std::size_t bytes) noexcept {
    // A block from operator new keeps its size; a mapped one keeps whole
    // 2 MiB pages, and stays a mapped block.
    if (!isMapped(size_) || bytes >= size_) return;
    std::size_t keep = roundUp(bytes, kHugePage);
    if (keep < kMappedBytes) keep = kMappedBytes;
    if (keep >= size_) return;
    const std::size_t from = mappedLength(keep), to = mappedLength(size_);
    if (to > from) ::munmap(static_cast<char*>(data_) + from, to - from);
    size_ = keep;
}
