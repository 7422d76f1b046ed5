// SM3 compression with the ARMv8.2 SM3 instructions, chosen at run time
// (HWCAP_SM3) by compress_blocks in compress.cpp.
//
// Registers hold four words: abcd = {D, C, B, A} and efgh = {H, G, F, E}
// (lane 3 is A, E), the layout of SM3TT1x/SM3TT2x. A round is
//   ss1  = SM3SS1(abcd, efgh, T_j <<< j)      SS1 in lane 3
//   abcd = SM3TT1x(abcd, ss1, W'[j])          TT1, then B <<< 9 and the shift
//   efgh = SM3TT2x(efgh, ss1, W[j])           P0(TT2), then F <<< 19 and the shift
// with x = A (XOR forms, rounds 0..15) or B (majority/choice, 16..63), so
// the chain from one round to the next is SM3SS1 then SM3TT1x/SM3TT2x (the
// two in parallel): a block costs 64 times their two latencies.
//
// The expansion makes W[j..j + 3] from the four registers before them:
//   t = SM3PARTW1(W[j-16..], W[j-9..], W[j-4..])   P1(W[j-16] ^ W[j-9] ^ W[j-3] <<< 15)
//   W[j..] = SM3PARTW2(t, W[j-6..], W[j-13..])     ^ W[j-13] <<< 7 ^ W[j-6], lane 3 fixed up
// one group of four ahead of the rounds, off their chain.
//
// This file is compiled for armv8-a+sm4 (src/CMakeLists.txt): clang 14
// declares the SM3 intrinsics only under that target, not under a function
// attribute. Nothing here runs before compress.cpp has seen HWCAP_SM3.
#include "sm3/compress.h"

#if MVT_SM3_ARM_DISPATCH

#include <arm_neon.h>

#include <utility>

#include "sm3/rounds.h"
#include "sm3/sm3.h"

namespace mvt::sm3 {
namespace {

inline uint32x4_t load_words(const unsigned char *p) noexcept { return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p))); }

// {x0, x1, x2, x3} <-> {x3, x2, x1, x0}.
inline uint32x4_t reverse(uint32x4_t x) noexcept {
    const uint32x4_t r = vrev64q_u32(x);
    return vextq_u32(r, r, 2);
}

// W[j..j + 3] from w_16 = W[j-16..], w_12, w_8, w_4 (groups of four).
inline uint32x4_t expand(uint32x4_t w_16, uint32x4_t w_12, uint32x4_t w_8, uint32x4_t w_4) noexcept {
    const uint32x4_t t = vsm3partw1q_u32(w_16, vextq_u32(w_12, w_8, 3), w_4);
    return vsm3partw2q_u32(t, vextq_u32(w_8, w_4, 2), vextq_u32(w_16, w_12, 3));
}

#define MVT_SM3_ARM_INLINE __attribute__((always_inline)) inline

// Round j = 4k + lane of group k, on W[4k..] (w) and W'[4k..] (wp).
template <int k, int lane>
MVT_SM3_ARM_INLINE void round(uint32x4_t &abcd, uint32x4_t &efgh, uint32x4_t w, uint32x4_t wp) noexcept {
    const uint32x4_t ss1 = vsm3ss1q_u32(abcd, efgh, vdupq_n_u32(rounds::round_constant(4 * k + lane)));
    if constexpr (k < 4) {  // rounds 0..15: FF and GG are XORs
        abcd = vsm3tt1aq_u32(abcd, ss1, wp, lane);
        efgh = vsm3tt2aq_u32(efgh, ss1, w, lane);
    } else {  // rounds 16..63: majority and choice
        abcd = vsm3tt1bq_u32(abcd, ss1, wp, lane);
        efgh = vsm3tt2bq_u32(efgh, ss1, w, lane);
    }
}

// Group k: g[k % 5] holds W[4k..4k + 3]; its rounds need group k + 1 too,
// which is made here from the four groups before it (from k = 3 on).
template <int k>
MVT_SM3_ARM_INLINE void group(uint32x4_t &abcd, uint32x4_t &efgh, uint32x4_t (&g)[5]) noexcept {
    if constexpr (k >= 3) g[(k + 1) % 5] = expand(g[(k - 3) % 5], g[(k - 2) % 5], g[(k - 1) % 5], g[k % 5]);
    const uint32x4_t w = g[k % 5], wp = veorq_u32(w, g[(k + 1) % 5]);
    round<k, 0>(abcd, efgh, w, wp);
    round<k, 1>(abcd, efgh, w, wp);
    round<k, 2>(abcd, efgh, w, wp);
    round<k, 3>(abcd, efgh, w, wp);
}

template <int... k>
MVT_SM3_ARM_INLINE void all_groups(uint32x4_t &abcd, uint32x4_t &efgh, uint32x4_t (&g)[5],
                                   std::integer_sequence<int, k...>) noexcept {
    (group<k>(abcd, efgh, g), ...);
}

#undef MVT_SM3_ARM_INLINE

}  // namespace

void compress_blocks_armv8(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept {
    uint32x4_t abcd = reverse(vld1q_u32(state)), efgh = reverse(vld1q_u32(state + 4));
    for (; block_count > 0; --block_count, data += kBlockLen) {
        const uint32x4_t abcd0 = abcd, efgh0 = efgh;
        uint32x4_t g[5] = {load_words(data), load_words(data + 16), load_words(data + 32), load_words(data + 48)};
        all_groups(abcd, efgh, g, std::make_integer_sequence<int, 16>{});
        abcd = veorq_u32(abcd, abcd0);
        efgh = veorq_u32(efgh, efgh0);
    }
    vst1q_u32(state, reverse(abcd));
    vst1q_u32(state + 4, reverse(efgh));
}

}  // namespace mvt::sm3

#endif  // MVT_SM3_ARM_DISPATCH
