#include "simd.h"

namespace simd {

unsigned detected() {
    unsigned bits = 0;
#if GRAFEDIT_VECTOR
    // The first question may come before the runtime has filled in its own
    // answer (a static initialiser of another file), so fill it in here.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) bits |= static_cast<unsigned>(Isa::Ssse3);
    if (__builtin_cpu_supports("avx2")) bits |= static_cast<unsigned>(Isa::Avx2);
#endif
    return bits;
}

}  // namespace simd
