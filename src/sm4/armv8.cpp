// SM4 with the ARMv8.2 SM4 instructions, chosen at run time (HWCAP_SM4).
//
// SM4E Vd, Vn runs four rounds: Vd holds the state words X0..X3 (lane 0 is
// X0) and Vn four round keys; afterwards Vd holds X4..X7. SM4EKEY Vd, Vn, Vm
// does the same for the key schedule with the CK words in Vm. A block is
// 8 dependent SM4E, so one block alone waits 8 times the instruction's
// latency; ECB and CBC decryption keep 8 blocks in flight (8 independent
// chains, 8 round-key registers, 8 states, in CBC 8 saved ciphertexts: 25
// of the 32 vector registers). CBC encryption is one chain by its nature.
//
// The S-box is inside the instruction: no table, no address or branch that
// depends on data or key.
//
// This file is compiled for armv8-a+sm4 (src/CMakeLists.txt): clang 14
// declares the SM4 intrinsics only under that target, not under a function
// attribute. Nothing here runs before modes.cpp has seen HWCAP_SM4.
#include "sm4/kernels.h"

#if defined(MVT_SM4_ARM)

#include <arm_neon.h>

#include "sm4/standard_tables.h"

namespace mvt::sm4::armv8 {
namespace {

// Big-endian words <-> lanes.
inline uint32x4_t load_block(const uint8_t *p) noexcept { return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p))); }

// The state X32..X35 leaves as X35, X34, X33, X32, each big-endian: the 16
// bytes of the lanes reversed.
inline uint8x16_t to_bytes(uint32x4_t x) noexcept {
    const uint8x16_t r = vrev64q_u8(vreinterpretq_u8_u32(x));
    return vextq_u8(r, r, 8);
}

inline void store_block(uint8_t *p, uint32x4_t x) noexcept { vst1q_u8(p, to_bytes(x)); }

// The eight round-key registers, rk[i] = sk[4i..4i + 3]: values the compiler
// keeps in registers, no copy of the schedule in memory.
struct RoundKeys {
    uint32x4_t rk[8];
    explicit RoundKeys(const uint32_t sk[32]) noexcept {
        for (int i = 0; i < 8; ++i) rk[i] = vld1q_u32(sk + 4 * i);
    }
};

inline uint32x4_t rounds(const RoundKeys &k, uint32x4_t x) noexcept {
    for (int i = 0; i < 8; ++i) x = vsm4eq_u32(x, k.rk[i]);
    return x;
}

// n blocks side by side, round by round, so that their chains overlap.
template <int n>
inline void rounds_n(const RoundKeys &k, uint32x4_t (&x)[n]) noexcept {
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < n; ++b) x[b] = vsm4eq_u32(x[b], k.rk[i]);
}

template <int n>
inline void ecb_n(const RoundKeys &k, const uint8_t *in, uint8_t *out) noexcept {
    uint32x4_t x[n];
    for (int b = 0; b < n; ++b) x[b] = load_block(in + 16 * b);
    rounds_n<n>(k, x);
    for (int b = 0; b < n; ++b) store_block(out + 16 * b, x[b]);
}

// prev: the ciphertext block before the batch; returns the batch's last.
// All ciphertext is read before any plaintext is written (in == out).
template <int n>
inline uint8x16_t cbc_decrypt_n(const RoundKeys &k, uint8x16_t prev, const uint8_t *in, uint8_t *out) noexcept {
    uint8x16_t c[n];
    uint32x4_t x[n];
    for (int b = 0; b < n; ++b) {
        c[b] = vld1q_u8(in + 16 * b);
        x[b] = vreinterpretq_u32_u8(vrev32q_u8(c[b]));
    }
    rounds_n<n>(k, x);
    for (int b = 0; b < n; ++b) {
        vst1q_u8(out + 16 * b, veorq_u8(to_bytes(x[b]), prev));
        prev = c[b];
    }
    return prev;
}

}  // namespace

void key_schedule(uint32_t sk[32], const uint8_t key[16]) noexcept {
    uint32x4_t k = veorq_u32(load_block(key), vld1q_u32(FK));
    for (int i = 0; i < 8; ++i) {
        k = vsm4ekeyq_u32(k, vld1q_u32(CK.v + 4 * i));
        vst1q_u32(sk + 4 * i, k);
    }
}

void ecb(const uint32_t sk[32], std::size_t blocks, const uint8_t *in, uint8_t *out) noexcept {
    const RoundKeys k(sk);
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) ecb_n<8>(k, in, out);
    if (blocks >= 4) {
        ecb_n<4>(k, in, out);
        blocks -= 4, in += 64, out += 64;
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) ecb_n<1>(k, in, out);
}

void cbc_encrypt(const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in, uint8_t *out) noexcept {
    const RoundKeys k(sk);
    uint8x16_t c = vld1q_u8(iv);
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        const uint8x16_t p = veorq_u8(vld1q_u8(in), c);
        c = to_bytes(rounds(k, vreinterpretq_u32_u8(vrev32q_u8(p))));
        vst1q_u8(out, c);
    }
    vst1q_u8(iv, c);
}

void cbc_decrypt(const uint32_t sk[32], std::size_t blocks, uint8_t iv[16], const uint8_t *in, uint8_t *out) noexcept {
    const RoundKeys k(sk);
    uint8x16_t prev = vld1q_u8(iv);
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) prev = cbc_decrypt_n<8>(k, prev, in, out);
    if (blocks >= 4) {
        prev = cbc_decrypt_n<4>(k, prev, in, out);
        blocks -= 4, in += 64, out += 64;
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) prev = cbc_decrypt_n<1>(k, prev, in, out);
    vst1q_u8(iv, prev);
}

}  // namespace mvt::sm4::armv8

#endif  // MVT_SM4_ARM
