// SM3 on 16 lanes of AVX-512 (F, BW, VL), chosen at run time by the batch
// digests (batch.cpp): one message a lane, VPROLD for every rotation and
// VPTERNLOGD for the three-input functions (FF, GG, the XORs of P0 and P1
// and of the expansion), 19 operations a round and 7 a schedule word for 16
// messages. Lanes outside the active mask are computed and then dropped by
// a masked XOR into the chaining value.
//
// Valgrind (3.19) does not run AVX-512, so the secret-marking check cannot
// see this code; it is register arithmetic and loads at addresses that the
// lengths alone decide, with no table (docs/design.md).
#include "sm3/lanes.h"

#if MVT_SM3_LANES_X86

// GCC 12's AVX-512 headers pass _mm512_undefined_epi32() as the unused source
// of the unmasked forms, which its own uninitialised-use warnings then report.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "sm3/rounds.h"
#include "sm3/sm3.h"

#define MVT_L_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
#define MVT_L_INLINE MVT_L_TARGET __attribute__((always_inline)) inline

namespace mvt::sm3::lanes {
namespace {

using V = __m512i;
using Mask = __mmask16;

MVT_L_INLINE V add(V a, V b) noexcept { return _mm512_add_epi32(a, b); }
MVT_L_INLINE V xor2(V a, V b) noexcept { return _mm512_xor_si512(a, b); }
MVT_L_INLINE V xor3(V a, V b, V c) noexcept { return _mm512_ternarylogic_epi32(a, b, c, 0x96); }
MVT_L_INLINE V maj(V a, V b, V c) noexcept { return _mm512_ternarylogic_epi32(a, b, c, 0xe8); }
MVT_L_INLINE V ch(V e, V f, V g) noexcept { return _mm512_ternarylogic_epi32(e, f, g, 0xca); }
template <int n>
MVT_L_INLINE V rol(V x) noexcept {
    return _mm512_rol_epi32(x, n);
}
MVT_L_INLINE V splat(uint32_t c) noexcept { return _mm512_set1_epi32(static_cast<int>(c)); }
MVT_L_INLINE V load_row(const uint32_t *p) noexcept { return _mm512_load_si512(p); }
MVT_L_INLINE void store_row(uint32_t *p, V x) noexcept { _mm512_store_si512(p, x); }
MVT_L_INLINE Mask lane_mask(uint32_t active) noexcept { return static_cast<Mask>(active); }
MVT_L_INLINE V merge(V s, V x, Mask m) noexcept { return _mm512_mask_xor_epi32(s, m, s, x); }

constexpr int kChunks = 4;
MVT_L_INLINE V bswap32(V x) noexcept {
    return _mm512_shuffle_epi8(x, _mm512_set4_epi32(0x0c0d0e0f, 0x08090a0b, 0x04050607, 0x00010203));
}
template <int c>
MVT_L_INLINE void store_chunk_at(uint8_t *p, V x) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm512_extracti32x4_epi32(x, c));
}
MVT_L_INLINE void store_chunk(uint8_t *p, V x, int c) noexcept {
    switch (c) {
        case 0:
            return store_chunk_at<0>(p, x);
        case 1:
            return store_chunk_at<1>(p, x);
        case 2:
            return store_chunk_at<2>(p, x);
        default:
            return store_chunk_at<3>(p, x);
    }
}
MVT_L_INLINE V unpack_lo32(V a, V b) noexcept { return _mm512_unpacklo_epi32(a, b); }
MVT_L_INLINE V unpack_hi32(V a, V b) noexcept { return _mm512_unpackhi_epi32(a, b); }
MVT_L_INLINE V unpack_lo64(V a, V b) noexcept { return _mm512_unpacklo_epi64(a, b); }
MVT_L_INLINE V unpack_hi64(V a, V b) noexcept { return _mm512_unpackhi_epi64(a, b); }

#include "sm3/lanes_kernel.inc"

// A 16 x 16 transpose of 32-bit words in four steps of 16 shuffles: after
// the 32- and 64-bit unpacks, 128-bit chunk c of u[4g + k] holds word 4c + k
// of lanes 4g..4g + 3; two steps of 128-bit shuffles gather the four chunks
// of each word.
MVT_L_INLINE void load_block(V w[16], const unsigned char *const data[], std::size_t offset) noexcept {
    V r[16], u[16];
#pragma GCC unroll 16
    for (int l = 0; l < 16; ++l) r[l] = bswap32(_mm512_loadu_si512(data[l] + offset));
    unpack_words<16>(u, r);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const V lo01 = _mm512_shuffle_i32x4(u[k], u[4 + k], 0x44), hi01 = _mm512_shuffle_i32x4(u[k], u[4 + k], 0xee);
        const V lo23 = _mm512_shuffle_i32x4(u[8 + k], u[12 + k], 0x44),
                hi23 = _mm512_shuffle_i32x4(u[8 + k], u[12 + k], 0xee);
        w[k] = _mm512_shuffle_i32x4(lo01, lo23, 0x88);
        w[4 + k] = _mm512_shuffle_i32x4(lo01, lo23, 0xdd);
        w[8 + k] = _mm512_shuffle_i32x4(hi01, hi23, 0x88);
        w[12 + k] = _mm512_shuffle_i32x4(hi01, hi23, 0xdd);
    }
}

}  // namespace

void compress_avx512(State &s, const unsigned char *const data[16], uint32_t active, std::size_t blocks) noexcept {
    compress_lanes(s, data, active, blocks);
}

}  // namespace mvt::sm3::lanes

#endif  // MVT_SM3_LANES_X86
