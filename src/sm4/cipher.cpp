// The portable SM4 cipher of GB/T 32907: S-box, the transforms T and T', the
// key schedule and the block function, as the standard writes them. The
// S-box is a table indexed by data: this path is not constant time.
#include <cstring>

#include "common/secure_wipe.h"
#include "sm4/kernels.h"
#include "sm4/standard_tables.h"

namespace mvt::sm4::portable {
namespace {

constexpr uint32_t rotl(uint32_t x, unsigned n) noexcept { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_word_be(const uint8_t *p) noexcept {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void store_word_be(uint8_t *p, uint32_t v) noexcept {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline uint8_t sm4Sbox(uint8_t inch) noexcept { return SboxTable[inch >> 4][inch & 0x0f]; }

// tau: the S-box on each byte of the word.
inline uint32_t sm4_tau(uint32_t a) noexcept {
    return (uint32_t{sm4Sbox(static_cast<uint8_t>(a >> 24))} << 24) |
           (uint32_t{sm4Sbox(static_cast<uint8_t>(a >> 16))} << 16) |
           (uint32_t{sm4Sbox(static_cast<uint8_t>(a >> 8))} << 8) | uint32_t{sm4Sbox(static_cast<uint8_t>(a))};
}

// T = L(tau(ka)), L(B) = B ^ B<<<2 ^ B<<<10 ^ B<<<18 ^ B<<<24.
inline uint32_t sm4Lt(uint32_t ka) noexcept {
    const uint32_t b = sm4_tau(ka);
    return b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
}

inline uint32_t sm4F(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t rk) noexcept {
    return x0 ^ sm4Lt(x1 ^ x2 ^ x3 ^ rk);
}

// T' = L'(tau(ka)), L'(B) = B ^ B<<<13 ^ B<<<23.
inline uint32_t sm4CalciRK(uint32_t ka) noexcept {
    const uint32_t b = sm4_tau(ka);
    return b ^ rotl(b, 13) ^ rotl(b, 23);
}

}  // namespace

void key_schedule(uint32_t sk[32], const uint8_t key[16]) noexcept {
    uint32_t k[36];
    WipeOnExit<uint32_t[36]> wipe_k(k);
    for (unsigned i = 0; i < 4; ++i) k[i] = load_word_be(key + 4 * i) ^ FK[i];
    for (unsigned i = 0; i < 32; ++i) {
        k[i + 4] = k[i] ^ sm4CalciRK(k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ CK.v[i]);
        sk[i] = k[i + 4];
    }
}

namespace {

// N independent blocks round by round, so that their table lookups overlap;
// every block is loaded before any is stored.
template <int N>
void crypt_interleaved(const uint32_t sk[32], const uint8_t *const in[N], uint8_t *const out[N]) noexcept {
    uint32_t x[N][4];
    for (int n = 0; n < N; ++n) {
        for (int j = 0; j < 4; ++j) x[n][j] = load_word_be(in[n] + 4 * j);
    }
    // Four rounds per pass with the roles renamed instead of moved.
    for (unsigned i = 0; i < 32; i += 4) {
        for (int n = 0; n < N; ++n) x[n][0] = sm4F(x[n][0], x[n][1], x[n][2], x[n][3], sk[i]);
        for (int n = 0; n < N; ++n) x[n][1] = sm4F(x[n][1], x[n][2], x[n][3], x[n][0], sk[i + 1]);
        for (int n = 0; n < N; ++n) x[n][2] = sm4F(x[n][2], x[n][3], x[n][0], x[n][1], sk[i + 2]);
        for (int n = 0; n < N; ++n) x[n][3] = sm4F(x[n][3], x[n][0], x[n][1], x[n][2], sk[i + 3]);
    }
    // X35, X34, X33, X32.
    for (int n = 0; n < N; ++n) {
        for (int j = 0; j < 4; ++j) store_word_be(out[n] + 4 * j, x[n][3 - j]);
    }
}

}  // namespace

void crypt_block(const uint32_t sk[32], const uint8_t in[16], uint8_t out[16]) noexcept {
    const uint8_t *const ins[1] = {in};
    uint8_t *const outs[1] = {out};
    crypt_interleaved<1>(sk, ins, outs);
}

void crypt_two_blocks(const uint32_t sk[32], const uint8_t in0[16], uint8_t out0[16], const uint8_t in1[16],
                      uint8_t out1[16]) noexcept {
    const uint8_t *const ins[2] = {in0, in1};
    uint8_t *const outs[2] = {out0, out1};
    crypt_interleaved<2>(sk, ins, outs);
}

}  // namespace mvt::sm4::portable
