// The SM4 implementations behind sm4.h, and the choice among them. Each level
// computes the same function; the choice asks the CPU-feature module on
// every call, so that tests can force every level on one machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#define MVT_SM4_X86 1
#elif defined(__aarch64__) && defined(__GNUC__)
#define MVT_SM4_ARM 1
#endif

namespace mvt::sm4 {

// The levels of this architecture, numbered from 0 without gaps.
enum class Level : int {
    portable = 0,  // byte-wise S-box table: indexes memory by data, not constant time
#if defined(MVT_SM4_X86)
    aesni = 1,        // AES-NI + SSSE3: S-box by AESENCLAST, 4 blocks per register
    vaes_avx2 = 2,    // VAES + AVX2: 8 blocks per register
    gfni_avx2 = 3,    // GFNI + AVX2: S-box by GF2P8AFFINEINVQB, 8 blocks per register
    gfni_avx512 = 4,  // GFNI + AVX-512: 16 blocks per register, VPROLD and VPTERNLOGD
#elif defined(MVT_SM4_ARM)
    armv8_sm4 = 1,  // ARMv8.2 SM4E/SM4EKEY: 4 rounds per instruction, 8 blocks in flight
#endif
};
// How many levels this architecture has (tests and fuzzing walk them all).
#if defined(MVT_SM4_X86)
constexpr int kLevelCount = static_cast<int>(Level::gfni_avx512) + 1;
#elif defined(MVT_SM4_ARM)
constexpr int kLevelCount = static_cast<int>(Level::armv8_sm4) + 1;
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

// Portable code (cipher.cpp), any processor.
namespace portable {
void key_schedule(uint32_t sk[32], const uint8_t key[16]) noexcept;
// One block through the 32 rounds; in == out allowed.
void crypt_block(const uint32_t sk[32], const uint8_t in[16], uint8_t out[16]) noexcept;
// Two independent blocks at once (CCM's MAC beside its counter blocks);
// each in == its out allowed.
void crypt_two_blocks(const uint32_t sk[32], const uint8_t in0[16], uint8_t out0[16], const uint8_t in1[16],
                      uint8_t out1[16]) noexcept;
}  // namespace portable

#if defined(MVT_SM4_X86)
// AES-NI and VAES code (aesni.cpp). level is aesni or vaes_avx2; blocks whole
// blocks, in == out allowed.
namespace aesni {
void key_schedule(uint32_t sk[32], const uint8_t key[16]) noexcept;
void ecb(Level level, const uint32_t sk[32], std::size_t blocks, const uint8_t *in, uint8_t *out) noexcept;
void cbc_encrypt(Level level, const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in,
                 uint8_t *out) noexcept;
void cbc_decrypt(Level level, const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in,
                 uint8_t *out) noexcept;
// CBC-MAC beside ECB, interleaved (cbc_mac.h), on the VAES level.
void cbc_mac_ecb_wide(const uint32_t sk[32], uint8_t mac[16], std::size_t mac_blocks, const uint8_t *mac_in,
                      std::size_t ecb_blocks, const uint8_t *ecb_in, uint8_t *ecb_out) noexcept;
namespace test_seam {
// The S-box on each byte of a word without tables.
uint32_t tau(uint32_t a) noexcept;
}  // namespace test_seam
}  // namespace aesni

// The GFNI S-box on each byte of a word (gfni_avx2.cpp).
namespace gfni::test_seam {
uint32_t tau(uint32_t a) noexcept;
}  // namespace gfni::test_seam
// The key schedule and block modes of each GFNI level (gfni_avx2.cpp,
// gfni_avx512.cpp): whole blocks, in == out allowed.
namespace gfni_avx2 {
void key_schedule(uint32_t sk[32], const uint8_t key[16]) noexcept;
void ecb(const uint32_t sk[32], std::size_t blocks, const uint8_t *in, uint8_t *out) noexcept;
void cbc_encrypt(const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in, uint8_t *out) noexcept;
void cbc_decrypt(const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in, uint8_t *out) noexcept;
// CBC-MAC of mac_blocks blocks chained from and into mac, beside ECB of
// ecb_blocks blocks, interleaved (cbc_mac.h).
void cbc_mac_ecb(const uint32_t sk[32], uint8_t mac[16], std::size_t mac_blocks, const uint8_t *mac_in,
                 std::size_t ecb_blocks, const uint8_t *ecb_in, uint8_t *ecb_out) noexcept;
// CTR with the counter in the last 32 bits of ctr (modulo 2^32), advanced
// by blocks: out = in ^ E(ctr), ...
void ctr32(const uint32_t sk[32], std::size_t blocks, uint8_t ctr[16], const uint8_t *in, uint8_t *out) noexcept;
}  // namespace gfni_avx2
namespace gfni_avx512 {
void key_schedule(uint32_t sk[32], const uint8_t key[16]) noexcept;
void ecb(const uint32_t sk[32], std::size_t blocks, const uint8_t *in, uint8_t *out) noexcept;
void cbc_encrypt(const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in, uint8_t *out) noexcept;
void cbc_decrypt(const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in, uint8_t *out) noexcept;
// CBC-MAC of mac_blocks blocks chained from and into mac, beside ECB of
// ecb_blocks blocks, interleaved (cbc_mac.h).
void cbc_mac_ecb(const uint32_t sk[32], uint8_t mac[16], std::size_t mac_blocks, const uint8_t *mac_in,
                 std::size_t ecb_blocks, const uint8_t *ecb_in, uint8_t *ecb_out) noexcept;
// CTR with the counter in the last 32 bits of ctr (modulo 2^32), advanced
// by blocks: out = in ^ E(ctr), ...
void ctr32(const uint32_t sk[32], std::size_t blocks, uint8_t ctr[16], const uint8_t *in, uint8_t *out) noexcept;
}  // namespace gfni_avx512
#endif

#if defined(MVT_SM4_ARM)
// SM4E/SM4EKEY code (armv8.cpp), for processors with the SM4 instructions;
// blocks whole blocks, in == out allowed.
namespace armv8 {
void key_schedule(uint32_t sk[32], const uint8_t key[16]) noexcept;
void ecb(const uint32_t sk[32], std::size_t blocks, const uint8_t *in, uint8_t *out) noexcept;
void cbc_encrypt(const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in, uint8_t *out) noexcept;
void cbc_decrypt(const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in, uint8_t *out) noexcept;
}  // namespace armv8
#endif

}  // namespace mvt::sm4
