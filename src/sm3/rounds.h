// The SM3 round (GB/T 32905) shared by the compression functions: the
// helpers and the round written once as macros, so that every variant
// unrolls the same code. A round costs about 7 cycles of latency on the E
// chain: E -> (a12 + T + E, rotl 7) and E -> GG, both 2 operations, then 2
// additions, then P0 (3). value_barrier (pin) fixes the order of the
// additions so that every operand that is ready early is summed before the
// late one arrives (otherwise the compiler folds (a12 + T) + E into one
// three-operand lea of 2 cycles and adds SS1 first).
#pragma once

#include <cstdint>

#include "common/ct.h"

namespace mvt::sm3::rounds {

__attribute__((always_inline)) constexpr uint32_t rotl(uint32_t x, unsigned n) noexcept {
    return (x << (n & 31)) | (x >> ((32 - n) & 31));
}
__attribute__((always_inline)) inline uint32_t p0(uint32_t x) noexcept { return x ^ rotl(x, 9) ^ rotl(x, 17); }
__attribute__((always_inline)) inline uint32_t p1(uint32_t x) noexcept { return x ^ rotl(x, 15) ^ rotl(x, 23); }
__attribute__((always_inline)) inline uint32_t pin(uint32_t x) noexcept { return ct::value_barrier(x); }

// T_j <<< (j mod 32); the unrolled rounds ask for it with constant j, so the
// values become immediates.
constexpr uint32_t round_constant(unsigned j) noexcept { return rotl(j < 16 ? 0x79cc4519u : 0x7a879d8au, j % 32); }

inline uint32_t load_word_be(const unsigned char *p) noexcept {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace mvt::sm3::rounds

// TT1 and TT2 of rounds 0..15 (FF, GG = x ^ y ^ z) and 16..63 (FF = majority,
// GG = choice). Majority as (a & (b ^ c)) + (b & c): the two terms have no
// common bit, and only the second-to-last addition waits for a.
// clang-format off
#define MVT_SM3_TT1_XOR(a, b, c, d, wp) ((pin((d) + (wp)) + ((a) ^ (b) ^ (c))) + ss2)
#define MVT_SM3_TT2_XOR(e, f, g, h, w) ((pin((h) + (w)) + ss1) + ((e) ^ (f) ^ (g)))
#define MVT_SM3_TT1_MAJ(a, b, c, d, wp) ((pin((d) + (wp) + ((b) & (c))) + ((a) & ((b) ^ (c)))) + ss2)
#define MVT_SM3_TT2_CHO(e, f, g, h, w) ((pin((h) + (w)) + ss1) + ((((f) ^ (g)) & (e)) ^ (g)))

// One round j with W[j] = WJ and W'[j] = WPJ; afterwards the new A..H are the
// variables (d, a, b, c, h, e, f, g). Needs mvt::sm3::rounds in scope.
#define MVT_SM3_ROUND(TT1, TT2, a, b, c, d, e, f, g, h, j, WJ, WPJ)             \
    do {                                                                    \
        const uint32_t a12 = rotl(a, 12);                                   \
        const uint32_t ss1 = rotl(pin(a12 + round_constant(j)) + (e), 7);   \
        const uint32_t ss2 = ss1 ^ a12;                                     \
        const uint32_t tt1 = TT1(a, b, c, d, WPJ);                          \
        const uint32_t tt2 = TT2(e, f, g, h, WJ);                           \
        b = rotl(b, 9);                                                     \
        f = rotl(f, 19);                                                    \
        d = tt1;                                                            \
        h = p0(tt2);                                                        \
    } while (0)

// The chaining value in s0..s7 around the rounds over A..H.
#define MVT_SM3_LOAD_STATE(state) \
    uint32_t s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3], s4 = state[4], s5 = state[5], s6 = state[6], s7 = state[7]
#define MVT_SM3_FEED_FORWARD() \
    do { s0 ^= A; s1 ^= B; s2 ^= C; s3 ^= D; s4 ^= E; s5 ^= F; s6 ^= G; s7 ^= H; } while (0)
#define MVT_SM3_STORE_STATE(state) \
    do { state[0] = s0; state[1] = s1; state[2] = s2; state[3] = s3; state[4] = s4; state[5] = s5; state[6] = s6; state[7] = s7; } while (0)
// clang-format on
