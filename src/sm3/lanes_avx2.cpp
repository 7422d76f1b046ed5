// SM3 on 8 lanes of AVX2, chosen at run time by the batch digests
// (batch.cpp) on processors without AVX-512: one message a lane, lanes 0..7
// of the lane state. AVX2 has no vector rotation and no three-input logic,
// so a rotation is two shifts and an OR and a round costs about 37
// operations for 8 messages, against 24 integer operations for one in
// compress_avx2.cpp; the 8-lane kernel still wins because the single-block
// code waits on its E chain (docs/performance.md has the pair).
#include "sm3/lanes.h"

#if MVT_SM3_LANES_X86

#include <immintrin.h>

#include "sm3/rounds.h"
#include "sm3/sm3.h"

#define MVT_L_TARGET __attribute__((target("avx2")))
#define MVT_L_INLINE MVT_L_TARGET __attribute__((always_inline)) inline

namespace mvt::sm3::lanes {
namespace {

using V = __m256i;
using Mask = __m256i;

MVT_L_INLINE V add(V a, V b) noexcept { return _mm256_add_epi32(a, b); }
MVT_L_INLINE V xor2(V a, V b) noexcept { return _mm256_xor_si256(a, b); }
MVT_L_INLINE V xor3(V a, V b, V c) noexcept { return xor2(xor2(a, b), c); }
// (a & (b ^ c)) ^ (b & c): b where b and c agree, a where they differ.
MVT_L_INLINE V maj(V a, V b, V c) noexcept { return xor2(_mm256_and_si256(a, xor2(b, c)), _mm256_and_si256(b, c)); }
MVT_L_INLINE V ch(V e, V f, V g) noexcept { return xor2(_mm256_and_si256(xor2(f, g), e), g); }
template <int n>
MVT_L_INLINE V rol(V x) noexcept {
    return _mm256_or_si256(_mm256_slli_epi32(x, n), _mm256_srli_epi32(x, 32 - n));
}
MVT_L_INLINE V splat(uint32_t c) noexcept { return _mm256_set1_epi32(static_cast<int>(c)); }
MVT_L_INLINE V load_row(const uint32_t *p) noexcept { return _mm256_load_si256(reinterpret_cast<const V *>(p)); }
MVT_L_INLINE void store_row(uint32_t *p, V x) noexcept { _mm256_store_si256(reinterpret_cast<V *>(p), x); }
// All-ones in lane l when bit l of active is set.
MVT_L_INLINE Mask lane_mask(uint32_t active) noexcept {
    const V bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(splat(active), bit), bit);
}
MVT_L_INLINE V merge(V s, V x, Mask m) noexcept { return xor2(s, _mm256_and_si256(x, m)); }

constexpr int kChunks = 2;
MVT_L_INLINE V bswap32(V x) noexcept {
    const V order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11,
                                     10, 9, 8, 15, 14, 13, 12);
    return _mm256_shuffle_epi8(x, order);
}
MVT_L_INLINE void store_chunk(uint8_t *p, V x, int c) noexcept {
    const __m128i half = c == 0 ? _mm256_castsi256_si128(x) : _mm256_extracti128_si256(x, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), half);
}
MVT_L_INLINE V unpack_lo32(V a, V b) noexcept { return _mm256_unpacklo_epi32(a, b); }
MVT_L_INLINE V unpack_hi32(V a, V b) noexcept { return _mm256_unpackhi_epi32(a, b); }
MVT_L_INLINE V unpack_lo64(V a, V b) noexcept { return _mm256_unpacklo_epi64(a, b); }
MVT_L_INLINE V unpack_hi64(V a, V b) noexcept { return _mm256_unpackhi_epi64(a, b); }

#include "sm3/lanes_kernel.inc"

// Two 8 x 8 transposes of 32-bit words (words 0..7, then 8..15), each in
// three steps of 8 shuffles: after the 32- and 64-bit unpacks, 128-bit half c
// of u[4g + k] holds word 4c + k of lanes 4g..4g + 3.
MVT_L_INLINE void load_block(V w[16], const unsigned char *const data[], std::size_t offset) noexcept {
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        V r[8], u[8];
#pragma GCC unroll 8
        for (int l = 0; l < 8; ++l) {
            const V x = _mm256_loadu_si256(reinterpret_cast<const V *>(data[l] + offset + 32 * half));
            r[l] = bswap32(x);
        }
        unpack_words<8>(u, r);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            w[8 * half + k] = _mm256_permute2x128_si256(u[k], u[4 + k], 0x20);
            w[8 * half + 4 + k] = _mm256_permute2x128_si256(u[k], u[4 + k], 0x31);
        }
    }
}

}  // namespace

void compress_avx2(State &s, const unsigned char *const data[8], uint32_t active, std::size_t blocks) noexcept {
    compress_lanes(s, data, active, blocks);
}

}  // namespace mvt::sm3::lanes

#endif  // MVT_SM3_LANES_X86
