// SM4 internals (GB/T 32907): key schedule, block function, ECB and CBC over
// whole blocks, and the choice between the portable code and the AES-NI code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::sm4 {

inline constexpr std::size_t kBlockLen = 16;

// Results of the one-call operations besides -1, -3005 and -3006.
inline constexpr int kTooLong = -3012;    // length + 16 would not fit in an int
inline constexpr int kNoMemory = -3013;   // the padded copy could not be had
inline constexpr int kNotBlocks = -3014;  // decryption length not a multiple of 16

// Key-schedule record. mode is set to 1 and never read: the order of sk fixes
// the direction.
struct sm4_context {
    int mode;
    uint32_t sk[32];
};

void sm4_setkey_enc(sm4_context *ctx, const unsigned char key[16]) noexcept;
void sm4_setkey_dec(sm4_context *ctx, const unsigned char key[16]) noexcept;

// One block through the 32 rounds; input and output may be the same buffer.
void sm4_one_round(const uint32_t sk[32], const unsigned char input[16], unsigned char output[16]) noexcept;

// ceil(length / 16) blocks from input to output (both that many whole blocks,
// the same buffer or disjoint); mode is not read. Returns 16 * ceil(length / 16),
// 0 for length <= 0.
int sm4_crypt_ecb(const sm4_context *ctx, int mode, int length, const unsigned char *input,
                  unsigned char *output) noexcept;

// CBC over ceil(length / 16) blocks, mode 1 encrypts, other values decrypt.
// iv is updated to the last ciphertext block. input == output is allowed.
void sm4_crypt_cbc(const sm4_context *ctx, int mode, int length, unsigned char iv[16], const unsigned char *input,
                   unsigned char *output) noexcept;

// Implementations, slowest first. Every one gives the same results.
enum class Impl : int {
    reference = 0,  // byte-wise S-box table, any processor
    aesni = 1,      // AES-NI + SSSE3: S-box by AESENCLAST, 4 blocks per register
    vaes_avx2 = 2,  // VAES + AVX2: 8 blocks per register
};

// The implementation in use: the best the processor has, capped by force_impl.
Impl active_impl() noexcept;
// The best implementation this processor and build support.
Impl detected_impl() noexcept;
// Tests and benchmarks: caps the implementation at `cap` (reference forces the
// portable code); the cap applies process-wide.
void force_impl(Impl cap) noexcept;
// Tests: true forces the portable code, false returns to the CPUID choice.
void force_reference(bool on) noexcept;

// The portable S-box, for tests.
unsigned char sbox_byte(unsigned char x) noexcept;

// Accelerated code (sm4_aesni.cpp). Only called when detected_impl() is at
// least the level needed; on builds without it, detect() is reference.
namespace accel {
Impl detect() noexcept;
// The S-box on each byte of a word, computed without tables (tests).
uint32_t tau(uint32_t a) noexcept;
// Round keys of key in encryption order, without tables.
void key_schedule(uint32_t sk[32], const unsigned char key[16]) noexcept;
// blocks whole blocks; in == out allowed.
void ecb(Impl impl, const uint32_t sk[32], std::size_t blocks, const unsigned char *in, unsigned char *out) noexcept;
void cbc_encrypt(Impl impl, const uint32_t sk[32], std::size_t blocks, unsigned char iv[16],
                 const unsigned char *in, unsigned char *out) noexcept;
void cbc_decrypt(Impl impl, const uint32_t sk[32], std::size_t blocks, unsigned char iv[16],
                 const unsigned char *in, unsigned char *out) noexcept;
}  // namespace accel

}  // namespace mvt::sm4
