// The engine's inner loops get a second build for processors with AVX2,
// chosen when the program loads. Their arithmetic is element by element and
// no multiply-add is fused (the build keeps contraction off), so both builds
// give the same bits.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(QUENDA_NO_CLONES)
#define QUENDA_HOT_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define QUENDA_HOT_LOOPS
#endif
