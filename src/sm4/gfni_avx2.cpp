// SM4 with GFNI on AVX2 registers (VEX encoding), for processors with GFNI
// but no AVX-512: 8 blocks per register, 6 groups (48 blocks) in flight, the
// byte rotations as byte shuffles. Also the S-box alone (tests), which needs
// only GFNI's SSE form. The maps are in gfni_tables.h, the kernel in
// gfni_kernel.inc.
//
// Valgrind (3.19) does not run GFNI, so the secret-marking check cannot see
// this code (its CPUID hides the feature): it is constant time by
// construction, register operations only, loads and stores at addresses and
// branches on counts that depend on the length alone.
#include "sm4/kernels.h"

#if defined(MVT_SM4_X86)

#include <immintrin.h>

#include <cstring>

#include "common/secure_wipe.h"
#include "sm4/gfni_tables.h"
#include "sm4/standard_tables.h"

#define MVT_K_TARGET __attribute__((target("sse2,ssse3,avx,avx2,gfni")))
#define MVT_TARGET_GFNI __attribute__((target("sse2,ssse3,gfni")))

namespace mvt::sm4 {

namespace gfni {

// The S-box on each byte: one affine map into the AES field, its inverse and
// the affine map out.
MVT_TARGET_GFNI uint32_t test_seam::tau(uint32_t a) noexcept {
    const __m128i x = _mm_cvtsi32_si128(static_cast<int>(a));
    const __m128i y =
        _mm_gf2p8affine_epi64_epi8(x, _mm_set1_epi64x(static_cast<long long>(tables::kM1)), tables::kM1Const);
    const __m128i s =
        _mm_gf2p8affineinv_epi64_epi8(y, _mm_set1_epi64x(static_cast<long long>(tables::kM2)), tables::kM2Const);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

}  // namespace gfni

namespace gfni_avx2 {
namespace {

namespace tables = gfni::tables;
using V = __m256i;
constexpr std::size_t kRegBlocks = 2;
constexpr int kGroups = 6;

MVT_K_TARGET inline V vxor(V a, V b) noexcept { return _mm256_xor_si256(a, b); }
MVT_K_TARGET inline V vxor3(V a, V b, V c) noexcept { return _mm256_xor_si256(_mm256_xor_si256(a, b), c); }
// Rotations of the big-endian words in memory order (gfni_kernel.inc): left
// by 8k bits is right by 8k on the lane, byte j taking byte j + k.
MVT_K_TARGET inline V vlrol8(V a) noexcept {
    return _mm256_shuffle_epi8(a, _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0, 5,
                                                   6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
}
MVT_K_TARGET inline V vlrol16(V a) noexcept {
    return _mm256_shuffle_epi8(a, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6,
                                                   7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}
MVT_K_TARGET inline V vlrol24(V a) noexcept {
    return _mm256_shuffle_epi8(a, _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3, 0, 1, 2, 7,
                                                   4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14));
}
template <uint8_t C>
MVT_K_TARGET inline V vaffine(V x, V m) noexcept {
    return _mm256_gf2p8affine_epi64_epi8(x, m, C);
}
template <uint8_t C>
MVT_K_TARGET inline V vaffinv(V x, V m) noexcept {
    return _mm256_gf2p8affineinv_epi64_epi8(x, m, C);
}
MVT_K_TARGET inline V vset1_64(uint64_t w) noexcept { return _mm256_set1_epi64x(static_cast<long long>(w)); }
MVT_K_TARGET inline V vset1_32(uint32_t w) noexcept { return _mm256_set1_epi32(static_cast<int>(w)); }
MVT_K_TARGET inline V vload(const unsigned char *p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
MVT_K_TARGET inline void vstore(unsigned char *p, V v) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}
MVT_K_TARGET inline V vbcast_block(const unsigned char *p) noexcept {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
// The blocks before those of cur: the last block of before, then cur's first.
MVT_K_TARGET inline V vprev(V cur, V before) noexcept { return _mm256_permute2x128_si256(before, cur, 0x21); }
MVT_K_TARGET inline V unpacklo32(V a, V b) noexcept { return _mm256_unpacklo_epi32(a, b); }
MVT_K_TARGET inline V unpackhi32(V a, V b) noexcept { return _mm256_unpackhi_epi32(a, b); }
MVT_K_TARGET inline V unpacklo64(V a, V b) noexcept { return _mm256_unpacklo_epi64(a, b); }
MVT_K_TARGET inline V unpackhi64(V a, V b) noexcept { return _mm256_unpackhi_epi64(a, b); }
MVT_K_TARGET inline V vadd32(V a, V b) noexcept { return _mm256_add_epi32(a, b); }
MVT_K_TARGET inline V vbswap32(V a) noexcept {
    return _mm256_shuffle_epi8(
        a, _mm256_broadcastsi128_si256(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12)));
}
MVT_K_TARGET inline V vcounter_order() noexcept { return _mm256_set_epi32(7, 5, 3, 1, 6, 4, 2, 0); }

// Keeps the compiler from reassociating the XOR trees of the one-block round
// into deeper ones.
MVT_K_TARGET __attribute__((always_inline)) inline __m128i pin(__m128i v) noexcept {
    __asm__("" : "+x"(v));
    return v;
}
MVT_K_TARGET inline __m128i x128xor3(__m128i a, __m128i b, __m128i c) noexcept {
    return _mm_xor_si128(pin(_mm_xor_si128(a, b)), c);
}
MVT_K_TARGET inline __m128i x128lrol8(__m128i a) noexcept {
    return _mm_shuffle_epi8(a, _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
}
MVT_K_TARGET inline __m128i x128lrol16(__m128i a) noexcept {
    return _mm_shuffle_epi8(a, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}
MVT_K_TARGET inline __m128i x128lrol24(__m128i a) noexcept {
    return _mm_shuffle_epi8(a, _mm_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14));
}

}  // namespace

#include "sm4/gfni_kernel.inc"

}  // namespace gfni_avx2
}  // namespace mvt::sm4

#endif  // MVT_SM4_X86
