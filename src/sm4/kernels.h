// The SM4 implementations behind sm4.h, and the choice among them. Each level
// computes the same function; the choice asks the CPU-feature module on
// every call, so that tests can force every level on one machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"

namespace mvt::sm4 {

enum class Level : int {
    portable = 0,   // byte-wise S-box table: indexes memory by data, not constant time
    aesni = 1,      // AES-NI + SSSE3: S-box by AESENCLAST, 4 blocks per register
    vaes_avx2 = 2,  // VAES + AVX2: 8 blocks per register
};

// The best level that the CPU features in `features` allow.
Level best_level(uint32_t features) noexcept;
// The best level the enabled CPU features allow: best_level(cpu::features()).
Level active_level() noexcept;
// Tests: the features to switch off (cpu::test_seam::disable) so that a
// processor with a higher level runs `level`.
uint32_t features_above(Level level) noexcept;

// Portable code (cipher.cpp), any processor.
namespace portable {
void key_schedule(uint32_t sk[32], const uint8_t key[16]) noexcept;
// One block through the 32 rounds; in == out allowed.
void crypt_block(const uint32_t sk[32], const uint8_t in[16], uint8_t out[16]) noexcept;
uint8_t sbox(uint8_t x) noexcept;
}  // namespace portable

#if defined(__x86_64__) || defined(__i386__)
#define MVT_SM4_X86 1
// AES-NI and VAES code (aesni.cpp). level is aesni or vaes_avx2; blocks whole
// blocks, in == out allowed.
namespace aesni {
void key_schedule(uint32_t sk[32], const uint8_t key[16]) noexcept;
void ecb(Level level, const uint32_t sk[32], std::size_t blocks, const uint8_t *in, uint8_t *out) noexcept;
void cbc_encrypt(Level level, const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in,
                 uint8_t *out) noexcept;
void cbc_decrypt(Level level, const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in,
                 uint8_t *out) noexcept;
// The S-box on each byte of a word without tables (tests).
uint32_t tau(uint32_t a) noexcept;
}  // namespace aesni
#endif

}  // namespace mvt::sm4
