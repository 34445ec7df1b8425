// The engine's inner loops get a second build for processors with AVX2,
// chosen when the program loads. Their arithmetic is element by element and
// no multiply-add is fused (the build keeps contraction off), so both builds
// give the same bits.
#pragma once

#include <cstddef>  // defines __GLIBC__ where the C library is glibc

// The choice at load time needs the C library's indirect functions (glibc).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__GLIBC__) && !defined(QUENDA_NO_CLONES)
#define QUENDA_HOT_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define QUENDA_HOT_LOOPS
#endif
