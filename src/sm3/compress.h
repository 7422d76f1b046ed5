// SM3 compression function (GB/T 32905), shared by the digest and HMAC code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::sm3 {

// Compresses block_count consecutive 64-byte blocks at data into state (the
// chaining value A..H). data needs no alignment; block_count may be 0. Takes
// the AVX2 variant (x86-64) or the SM3-instruction variant (aarch64) when the
// CPU-feature module allows it.
void compress_blocks(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept;

// The implementations behind compress_blocks, for the tests that compare
// them: the portable code, and on x86 (64- and 32-bit) with GCC or Clang a
// variant for processors with AVX2 and BMI2 (compress_avx2.cpp).
void compress_blocks_portable(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept;
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define MVT_SM3_X86_DISPATCH 1
void compress_blocks_avx2(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept;
#else
#define MVT_SM3_X86_DISPATCH 0
#endif
// On aarch64, a variant for processors with the ARMv8.2 SM3 instructions
// (compress_armv8.cpp).
#if defined(__aarch64__) && defined(__GNUC__)
#define MVT_SM3_ARM_DISPATCH 1
void compress_blocks_armv8(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept;
#else
#define MVT_SM3_ARM_DISPATCH 0
#endif

}  // namespace mvt::sm3
