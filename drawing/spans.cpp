#include <algorithm>
#include <cwchar>

#include "raster.h"

namespace raster {

// The C library picks the widest store its processor has for wmemset; on
// this platform wchar_t is a 32-bit word like a pixel.
void fillWords(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t value) {
    if constexpr (sizeof(wchar_t) == sizeof(std::uint32_t)) {
        std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(value),
                     static_cast<std::size_t>(n));
    } else {
        std::fill_n(p, n, value);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void xorWords(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t mask) {
    for (std::ptrdiff_t i = 0; i < n; ++i) p[i] ^= mask;
}

}  // namespace raster
