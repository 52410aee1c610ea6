// Memory for a picture's pixels or a file's bytes, owned block by block.
//
// Blocks of kMappedBytes or more are mappings of their own, aligned to 2 MiB,
// for which the kernel is asked to use transparent huge pages: fresh memory
// then costs one page fault per 2 MiB instead of one per 4 KiB, which on a
// virtual machine is most of the cost of touching a fresh picture. A freed
// block goes straight back to the system, so nothing stays resident once a
// large picture or file is gone. Smaller blocks come from operator new.
//
// Nothing here changes how the rest of the process allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "checked_size.h"

// Whether this build runs under AddressSanitizer, which reserves address
// space of its own and sees overruns only in blocks from operator new.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizerBuild = true;
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif

class MemoryBlock {
public:
    static constexpr std::size_t kMappedBytes = std::size_t(2) << 20;

    MemoryBlock() = default;
    // `bytes` bytes, left unset; std::bad_alloc when they cannot be had
    // (always beyond kMaxBlockBytes).
    explicit MemoryBlock(std::size_t bytes);
    MemoryBlock(MemoryBlock&& o) noexcept;
    MemoryBlock& operator=(MemoryBlock&& o) noexcept;
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;
    ~MemoryBlock() { release(data_, size_); }

    void* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Keeps the first `bytes` bytes (at most size()); a mapped block gives
    // the whole 2 MiB pages beyond them back to the system.
    void shrink(std::size_t bytes) noexcept;

    // The same memory for containers' allocators: release() must be given
    // the size that allocate() was given.
    static void* allocate(std::size_t bytes);
    static void release(void* data, std::size_t bytes) noexcept;

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// An allocator whose containers leave the bytes they grow by unset, for a
// buffer that its writer fills completely: no pass that zeroes it first.
// Large buffers are memory blocks of their own.
template <class T>
struct DefaultInitAllocator {
    using value_type = T;
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(MemoryBlock::allocate(checkedProduct(n, sizeof(T)))); }
    void deallocate(T* p, std::size_t n) noexcept { MemoryBlock::release(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const DefaultInitAllocator<U>&) const noexcept {
        return true;
    }
};
