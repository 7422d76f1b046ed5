// SM3 compression function (GB/T 32905), shared by the digest and HMAC code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::sm3 {

inline constexpr std::size_t kBlockLen = 64;
inline constexpr std::size_t kDigestLen = 32;

// Compresses block_count consecutive 64-byte blocks at data into state (the
// chaining value A..H). data needs no alignment; block_count may be 0.
void compress_blocks(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept;

// The implementations behind compress_blocks, for the tests that compare
// them: the portable code, and on x86-64 with GCC or Clang a variant for
// processors with AVX2 and BMI2 (sm3_compress_avx2.cpp), which
// compress_blocks selects when have_avx2_variant() is true.
void compress_blocks_portable(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept;
bool have_avx2_variant() noexcept;
#if defined(__x86_64__) && defined(__GNUC__)
#define MVT_SM3_X86_DISPATCH 1
void compress_blocks_avx2(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept;
#else
#define MVT_SM3_X86_DISPATCH 0
#endif

}  // namespace mvt::sm3
