// The scalar-twin rule, and how a vector path or its twin is chosen, in
// drawing/ and picture/ alike.
//
// Every loop written with vector instructions has a twin in plain C++ that
// gives the same result: the tests run every version on the same input,
// and a benchmark (bench_simd) runs them side by side. The
// vector versions are compiled only where GRAFEDIT_VECTOR is 1: on x86-64,
// unless the build defines GRAFEDIT_SCALAR (CMake option GRAFEDIT_SCALAR,
// which the sanitizer build of `make test` turns on so that every suite
// runs the twins).
//  - SSE2 belongs to every x86-64 processor, so its versions need no
//    question at run time: GRAFEDIT_VECTOR decides.
//  - Later instruction sets are enabled per function with
//    GRAFEDIT_TARGET("ssse3") or GRAFEDIT_TARGET("avx2"), and a call takes
//    such a version only when simd::has() says the processor runs it.
//
// The one idiom, the same in every file: each version in a namespace named
// after its instruction set, under the same name, and the plain name picks:
//
//     namespace scalar { void pack(...) { ... } }
//     #if GRAFEDIT_VECTOR
//     GRAFEDIT_TARGET("ssse3") void ssse3::pack(...) { ... }
//     #endif
//     void pack(...) {
//     #if GRAFEDIT_VECTOR
//         if (simd::has(simd::Isa::Ssse3)) return ssse3::pack(...);
//     #endif
//         scalar::pack(...);
//     }
//
// An SSE2 version (namespace sse2) stands where the scalar call is, inside
// the #if, with the scalar one in the #else.
#pragma once

#if defined(__x86_64__) && !defined(GRAFEDIT_SCALAR)
#define GRAFEDIT_VECTOR 1
#define GRAFEDIT_TARGET(isa) __attribute__((target(isa)))
#else
#define GRAFEDIT_VECTOR 0
#endif

namespace simd {

enum class Isa : unsigned { Ssse3 = 1, Avx2 = 2 };

// The instruction sets beyond SSE2 that this processor runs (asked once).
unsigned detected();

// Whether this processor runs `isa`; always false without GRAFEDIT_VECTOR.
inline bool has(Isa isa) {
#if GRAFEDIT_VECTOR
    static const unsigned bits = detected();
    return (bits & static_cast<unsigned>(isa)) != 0;
#else
    (void)isa;
    return false;
#endif
}

}  // namespace simd
