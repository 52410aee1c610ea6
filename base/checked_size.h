// Sizes computed with an overflow check: a byte count that would pass what
// one block of memory may hold is refused, never wrapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// The most bytes one block (a picture, a row, a buffer, a mapping) may
// have: no object is larger than PTRDIFF_MAX, on any target.
inline constexpr std::size_t kMaxBlockBytes = static_cast<std::size_t>(PTRDIFF_MAX);

// a x b, for a byte count: std::bad_alloc when it is more than a block may
// have, so that a size is refused and never wraps (on a 32-bit target a
// picture's size easily passes 4 GiB).
inline std::size_t checkedProduct(std::size_t a, std::size_t b) {
    if (b != 0 && a > kMaxBlockBytes / b) throw std::bad_alloc();
    return a * b;
}
