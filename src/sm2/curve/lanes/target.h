// The regions of a source file compiled for a lane backend's instructions:
// the IFMA backend (ifma.h) between MVT_LANES_IFMA_BEGIN and _END, compiled
// for AVX-512 F and IFMA; the AVX2 backend (avx2.h) between
// MVT_LANES_AVX2_BEGIN and _END, compiled for AVX2. Each backend and the lane
// templates instantiated with it go in its region, after every other
// include, so that no inline function shared with the rest of the library
// is compiled with those instructions in this file (the linker keeps one
// copy of an inline function, from any file). The code in a region runs
// only where the processor has its features: cpu::has(kAvx512f |
// kAvx512ifma), cpu::has(kAvx2).
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
#define MVT_LANES_IFMA 1
#define MVT_LANES_IFMA_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512ifma\")")
#define MVT_LANES_IFMA_END _Pragma("GCC pop_options")
#endif

// x86-64 and i686: in 32-bit code the AVX2 field's nine open columns do
// not fit the eight vector registers and some live on the stack, and the
// lanes still beat the 32-bit limbs by far (docs/design.md).
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
#define MVT_LANES_AVX2 1
#define MVT_LANES_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define MVT_LANES_AVX2_END _Pragma("GCC pop_options")
#endif
