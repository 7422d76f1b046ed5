// SM3 compression for x86 processors with AVX2 and BMI2 (selected at run
// time by compress_blocks in compress.cpp), 64- and 32-bit: on i686 it
// hashes a MiB in about 0.64 of the portable code's time, its eight vector
// registers enough for the expansion. The message expansion runs in 128-bit vectors,
// four words at a time, interleaved with the scalar rounds of the same block:
// the vector units compute W[j + 16..j + 19] while the integer units run
// rounds j..j + 3, so the expansion costs no round time.
//
// Four words of W at once, although W[j] needs W[j - 3]: lanes 0..2 are
// computed with a zero in place of W[j] <<< 15, and since P1 is linear over
// XOR, lane 3 is fixed up afterwards by XORing P1(W[j] <<< 15)
// = (W[j] <<< 15) ^ (W[j] <<< 30) ^ (W[j] <<< 6).
//
// The rounds keep A..H in registers whose roles are renamed every round; a
// round is 7 cycles of latency on the E chain (E -> SS1 and GG, 2 operations;
// two additions; P0, 3) and 24 integer operations, 6 of them rotations.
// value_barrier pins the order of the additions so that the operands that
// are ready early are summed before the late ones. BMI2 (rorx, non-
// destructive) saves the register copies in front of the rotations.
#include "sm3/compress.h"

#if MVT_SM3_X86_DISPATCH

#include <immintrin.h>

#include "common/secure_wipe.h"
#include "sm3/rounds.h"
#include "sm3/sm3.h"

#define MVT_SM3_TARGET __attribute__((target("avx2,bmi,bmi2")))
#define MVT_SM3_INLINE MVT_SM3_TARGET __attribute__((always_inline)) inline

namespace mvt::sm3 {
namespace {

using namespace rounds;

typedef __m128i v128;

template <int n>
MVT_SM3_INLINE v128 vrotl(v128 x) noexcept {
    return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
}

// x[k % 8] holds W[4k..4k + 3]. Step k (4 <= k <= 16) computes it into x and
// w, and W'[4k - 4..4k - 1] into wp; the memory clobber keeps the stores in
// place, so that the rounds read the words from the stack instead of
// extracting vector lanes.
#define MVT_SM3_EXPAND(k)                                                                              \
    do {                                                                                               \
        const v128 m16 = x[((k)-4) & 7];                                                               \
        const v128 m9 = _mm_alignr_epi8(x[((k)-2) & 7], x[((k)-3) & 7], 12);                           \
        const v128 m13 = _mm_alignr_epi8(x[((k)-3) & 7], x[((k)-4) & 7], 12);                          \
        const v128 m6 = _mm_alignr_epi8(x[((k)-1) & 7], x[((k)-2) & 7], 8);                            \
        const v128 m3 = _mm_srli_si128(x[((k)-1) & 7], 4);                                             \
        v128 t = _mm_xor_si128(_mm_xor_si128(m16, m9), vrotl<15>(m3));                                 \
        t = _mm_xor_si128(_mm_xor_si128(t, vrotl<15>(t)), vrotl<23>(t));                               \
        t = _mm_xor_si128(t, _mm_xor_si128(vrotl<7>(m13), m6));                                        \
        const v128 u = _mm_slli_si128(t, 12);                                                          \
        t = _mm_xor_si128(t, _mm_xor_si128(vrotl<15>(u), _mm_xor_si128(vrotl<30>(u), vrotl<6>(u))));   \
        x[(k)&7] = t;                                                                                  \
        _mm_store_si128(reinterpret_cast<v128 *>(w + 4 * (k)), t);                                     \
        _mm_store_si128(reinterpret_cast<v128 *>(wp + 4 * ((k)-1)), _mm_xor_si128(x[((k)-1) & 7], t)); \
        __asm__ volatile("" ::: "memory");                                                             \
    } while (0)

// Rounds 4g..4g + 3, after computing W[4g + 16..4g + 19] (needed from round
// 4g + 12 on, which leaves the vector chain three groups of slack).
#define MVT_SM3_FOUR(TT1, TT2, g)                                                                      \
    do {                                                                                               \
        if ((g) + 4 <= 16) MVT_SM3_EXPAND((g) + 4);                                                    \
        MVT_SM3_ROUND(TT1, TT2, A, B, C, D, E, F, G, H, 4 * (g), w[4 * (g)], wp[4 * (g)]);             \
        MVT_SM3_ROUND(TT1, TT2, D, A, B, C, H, E, F, G, 4 * (g) + 1, w[4 * (g) + 1], wp[4 * (g) + 1]); \
        MVT_SM3_ROUND(TT1, TT2, C, D, A, B, G, H, E, F, 4 * (g) + 2, w[4 * (g) + 2], wp[4 * (g) + 2]); \
        MVT_SM3_ROUND(TT1, TT2, B, C, D, A, F, G, H, E, 4 * (g) + 3, w[4 * (g) + 3], wp[4 * (g) + 3]); \
    } while (0)

}  // namespace

MVT_SM3_TARGET
void compress_blocks_avx2(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept {
    // W[0..67] and W'[0..63]; one object, so that one wipe clears it.
    alignas(16) uint32_t sched[68 + 64];
    uint32_t *const w = sched;
    uint32_t *const wp = sched + 68;
    const v128 bswap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    MVT_SM3_LOAD_STATE(state);
    for (; block_count > 0; --block_count, data += kBlockLen) {
        v128 x[8];
        for (int i = 0; i < 4; ++i) {
            x[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const v128 *>(data + 16 * i)), bswap);
            _mm_store_si128(reinterpret_cast<v128 *>(w + 4 * i), x[i]);
        }
        for (int i = 0; i < 3; ++i) {
            _mm_store_si128(reinterpret_cast<v128 *>(wp + 4 * i), _mm_xor_si128(x[i], x[i + 1]));
        }
        __asm__ volatile("" ::: "memory");
        uint32_t A = s0, B = s1, C = s2, D = s3, E = s4, F = s5, G = s6, H = s7;
        MVT_SM3_FOUR(MVT_SM3_TT1_XOR, MVT_SM3_TT2_XOR, 0);
        MVT_SM3_FOUR(MVT_SM3_TT1_XOR, MVT_SM3_TT2_XOR, 1);
        MVT_SM3_FOUR(MVT_SM3_TT1_XOR, MVT_SM3_TT2_XOR, 2);
        MVT_SM3_FOUR(MVT_SM3_TT1_XOR, MVT_SM3_TT2_XOR, 3);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 4);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 5);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 6);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 7);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 8);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 9);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 10);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 11);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 12);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 13);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 14);
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 15);
        MVT_SM3_FEED_FORWARD();
    }
    MVT_SM3_STORE_STATE(state);
    // The schedule is a copy of the message (an HMAC key block, a KDF input).
    mvt::secure_wipe(sched, sizeof sched);
}

}  // namespace mvt::sm3

#endif  // MVT_SM3_X86_DISPATCH
