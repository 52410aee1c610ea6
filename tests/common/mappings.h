// Which pages of an address range are mapped, as mincore() tells: how the
// suites see a memory block given back to the system.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace mappings {

inline std::size_t page() { return std::size_t(::sysconf(_SC_PAGESIZE)); }

// Whether every page of [p, p + bytes) is mapped.
inline bool mapped(const void* p, std::size_t bytes) {
    std::vector<unsigned char> pages((bytes + page() - 1) / page());
    return ::mincore(const_cast<void*>(p), bytes, pages.data()) == 0;
}

// Whether no page of [p, p + bytes) is mapped.
inline bool unmapped(const void* p, std::size_t bytes) {
    for (std::size_t at = 0; at < bytes; at += page())
        if (mapped(static_cast<const char*>(p) + at, page())) return false;
    return true;
}

}  // namespace mappings
