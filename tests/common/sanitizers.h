// Whether this build runs under a sanitizer that keeps memory of its own, so
// that the process's resident memory is not the program's alone:
// AddressSanitizer's shadow and quarantine (kAddressSanitizerBuild, which
// the block allocator also asks), ThreadSanitizer's shadow of every byte
// touched.
#pragma once

#include "memory_block.h"

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizerBuild = true;
#else
inline constexpr bool kThreadSanitizerBuild = false;
#endif
#else
inline constexpr bool kThreadSanitizerBuild = false;
#endif

inline constexpr bool kSanitizerKeepsMemory = kAddressSanitizerBuild || kThreadSanitizerBuild;
