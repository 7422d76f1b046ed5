// SM3 compression function (GB/T 32905), shared by the digest and HMAC code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::sm3 {

// Compresses block_count consecutive 64-byte blocks at data into state (the
// chaining value A..H). data needs no alignment; block_count may be 0. Takes
// the AVX2 variant (x86) or the SM3-instruction variant (aarch64) when the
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
// Several messages side by side on vector lanes (lanes.h), on x86-64 and
// i686 alike: with its 8 vector registers the 32-bit build spills, and
// still runs a batch 2.4 (AVX2) and 5.4 (AVX-512) times as fast as its
// single-block code (AMD EPYC family 26, gcc -m32).
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define MVT_SM3_LANES_X86 1
#else
#define MVT_SM3_LANES_X86 0
#endif

// The levels of this architecture, numbered from 0 without gaps, a higher
// one faster where it runs. A level names what single digests and batches
// (hash_many) each run on.
enum class Level : int {
    portable = 0,  // one block at a time, four schedules side by side where vectors allow; batches one by one
#if MVT_SM3_X86_DISPATCH
    avx2 = 1,  // AVX2 + BMI2: compress_blocks_avx2; batches on 8 lanes of 32 bits
#if MVT_SM3_LANES_X86
    avx512 = 2,  // + AVX-512 F, BW, VL: batches on 16 lanes with VPROLD and VPTERNLOGD; single digests as avx2
#endif
#elif MVT_SM3_ARM_DISPATCH
    armv8 = 1,  // SM3 instructions: compress_blocks_armv8; batches one by one
#endif
};
#if MVT_SM3_LANES_X86
constexpr int kLevelCount = static_cast<int>(Level::avx512) + 1;
#elif MVT_SM3_X86_DISPATCH
constexpr int kLevelCount = static_cast<int>(Level::avx2) + 1;
#elif MVT_SM3_ARM_DISPATCH
constexpr int kLevelCount = static_cast<int>(Level::armv8) + 1;
#else
constexpr int kLevelCount = 1;
#endif

// The best level that the CPU features in `features` allow.
Level best_level(uint32_t features) noexcept;
// The best level the enabled CPU features allow: best_level(cpu::features()).
Level active_level() noexcept;
namespace test_seam {
// Tests: the features to switch off (cpu::test_seam::disable) so that a
// processor with a higher level runs `level`.
uint32_t features_above(Level level) noexcept;
}  // namespace test_seam

}  // namespace mvt::sm3
