// The region of a source file compiled for AVX-512 F and IFMA: the IFMA
// backend (ifma.h) and the lane templates instantiated with it go between
// MVT_LANES_IFMA_BEGIN and MVT_LANES_IFMA_END, after every other include, so
// that no inline function shared with the rest of the library is compiled
// with AVX-512 instructions in this file (the linker keeps one copy of an
// inline function, from any file). The code in the region runs only where
// cpu::has(kAvx512f | kAvx512ifma).
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
#define MVT_LANES_IFMA 1
#define MVT_LANES_IFMA_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512ifma\")")
#define MVT_LANES_IFMA_END _Pragma("GCC pop_options")
#endif
