// The engine's inner loops get further builds for processors with AVX-512
// (the x86-64-v4 level) and with AVX2, the widest one the processor has
// chosen when the program loads. Their arithmetic is element by element and
// no multiply-add is fused (the build keeps contraction off), so every build
// gives the same bits. QUENDA_NO_AVX512 leaves the AVX-512 one out and
// QUENDA_NO_CLONES all of them, to check that.
#pragma once

#include <cstddef>  // defines __GLIBC__ where the C library is glibc

// The choice at load time needs the C library's indirect functions (glibc).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__GLIBC__) && !defined(QUENDA_NO_CLONES)
#if defined(QUENDA_NO_AVX512)
#define QUENDA_HOT_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define QUENDA_HOT_LOOPS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
#else
#define QUENDA_HOT_LOOPS
#endif
