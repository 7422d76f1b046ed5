// SM4 with GFNI on AVX-512 registers (EVEX encoding), chosen at run time:
// 16 blocks per register, 6 groups (96 blocks) in flight (2 on i686), VPROLD
// for the byte rotations and VPTERNLOGD for the three-way XORs; CBC
// encryption one block at a time on 128-bit registers with the same
// instructions. The maps are in gfni_tables.h, the kernel in
// gfni_kernel.inc.
//
// Valgrind (3.19) does not run AVX-512 or GFNI, so the secret-marking check
// cannot see this code (its CPUID hides the features): it is constant time
// by construction, register operations only, loads and stores at addresses
// and branches on counts that depend on the length alone.
#include "sm4/kernels.h"

#if defined(MVT_SM4_X86)

// GCC 12's AVX-512 headers pass _mm512_undefined_epi32() as the unused source
// of the unmasked forms, which its own uninitialised-use warnings then report.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#include "common/secure_wipe.h"
#include "sm4/gfni_tables.h"
#include "sm4/standard_tables.h"

#define MVT_K_TARGET __attribute__((target("sse2,ssse3,avx,avx2,avx512f,avx512vl,avx512bw,gfni")))

namespace mvt::sm4::gfni_avx512 {
namespace {

namespace tables = gfni::tables;
using V = __m512i;
constexpr std::size_t kRegBlocks = 4;
// 32-bit x86 has 8 vector registers, where six groups spill: two ran 1.4
// times as fast as six there (i686 under Wine, AMD EPYC with AVX-512).
#if defined(__x86_64__)
constexpr int kGroups = 6;
#else
constexpr int kGroups = 2;
#endif

MVT_K_TARGET inline V vxor(V a, V b) noexcept { return _mm512_xor_si512(a, b); }
MVT_K_TARGET inline V vxor3(V a, V b, V c) noexcept { return _mm512_ternarylogic_epi32(a, b, c, 0x96); }
// Rotations of the big-endian words in memory order (gfni_kernel.inc): left
// by 8k bits is right by 8k on the lane.
MVT_K_TARGET inline V vlrol8(V a) noexcept { return _mm512_ror_epi32(a, 8); }
MVT_K_TARGET inline V vlrol16(V a) noexcept { return _mm512_ror_epi32(a, 16); }
MVT_K_TARGET inline V vlrol24(V a) noexcept { return _mm512_ror_epi32(a, 24); }
template <uint8_t C>
MVT_K_TARGET inline V vaffine(V x, V m) noexcept {
    return _mm512_gf2p8affine_epi64_epi8(x, m, C);
}
template <uint8_t C>
MVT_K_TARGET inline V vaffinv(V x, V m) noexcept {
    return _mm512_gf2p8affineinv_epi64_epi8(x, m, C);
}
MVT_K_TARGET inline V vset1_64(uint64_t w) noexcept { return _mm512_set1_epi64(static_cast<long long>(w)); }
MVT_K_TARGET inline V vset1_32(uint32_t w) noexcept { return _mm512_set1_epi32(static_cast<int>(w)); }
MVT_K_TARGET inline V vload(const unsigned char *p) noexcept { return _mm512_loadu_si512(p); }
MVT_K_TARGET inline void vstore(unsigned char *p, V v) noexcept { _mm512_storeu_si512(p, v); }
MVT_K_TARGET inline V vbcast_block(const unsigned char *p) noexcept {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
// The blocks before those of cur: the last block of before, then cur's
// first three.
MVT_K_TARGET inline V vprev(V cur, V before) noexcept { return _mm512_alignr_epi64(cur, before, 6); }
MVT_K_TARGET inline V unpacklo32(V a, V b) noexcept { return _mm512_unpacklo_epi32(a, b); }
MVT_K_TARGET inline V unpackhi32(V a, V b) noexcept { return _mm512_unpackhi_epi32(a, b); }
MVT_K_TARGET inline V unpacklo64(V a, V b) noexcept { return _mm512_unpacklo_epi64(a, b); }
MVT_K_TARGET inline V unpackhi64(V a, V b) noexcept { return _mm512_unpackhi_epi64(a, b); }
MVT_K_TARGET inline V vadd32(V a, V b) noexcept { return _mm512_add_epi32(a, b); }
MVT_K_TARGET inline V vbswap32(V a) noexcept {
    return _mm512_shuffle_epi8(
        a, _mm512_broadcast_i32x4(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12)));
}
MVT_K_TARGET inline V vcounter_order() noexcept {
    return _mm512_set_epi32(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0);
}

MVT_K_TARGET inline __m128i x128xor3(__m128i a, __m128i b, __m128i c) noexcept {
    return _mm_ternarylogic_epi32(a, b, c, 0x96);
}
MVT_K_TARGET inline __m128i x128lrol8(__m128i a) noexcept { return _mm_ror_epi32(a, 8); }
MVT_K_TARGET inline __m128i x128lrol16(__m128i a) noexcept { return _mm_ror_epi32(a, 16); }
MVT_K_TARGET inline __m128i x128lrol24(__m128i a) noexcept { return _mm_ror_epi32(a, 24); }

}  // namespace

#include "sm4/gfni_kernel.inc"

}  // namespace mvt::sm4::gfni_avx512

#endif  // MVT_SM4_X86
