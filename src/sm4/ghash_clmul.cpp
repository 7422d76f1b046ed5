// GHASH on PCLMULQDQ (16 bytes a product) and VPCLMULQDQ on YMM and ZMM (two
// and four blocks a product), chosen at run time. n blocks share one
// reduction: the first, with y added, is multiplied by H^n, the last by H
// (ghash.h), the products summed unreduced. Each product is schoolbook, four
// 64 x 64 multiplies, the two middle ones summed.
//
// Valgrind (3.19) runs PCLMULQDQ, so the secret-marking check sees that
// level; it cannot run VPCLMULQDQ: those levels are the same arithmetic on
// wider registers, no branch and no address depending on H or the data.
#include "sm4/ghash.h"

#if defined(MVT_GHASH_X86)

// GCC 12's AVX-512 headers pass _mm512_undefined_epi32() as the unused source
// of the unmasked forms, which its own uninitialised-use warnings then report.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define MVT_T_CLMUL __attribute__((target("sse2,ssse3,pclmul")))
#define MVT_T_VPCLMUL256 __attribute__((target("sse2,ssse3,pclmul,avx,avx2,vpclmulqdq")))
#define MVT_T_VPCLMUL512 __attribute__((target("sse2,ssse3,pclmul,avx,avx2,avx512f,avx512vl,avx512bw,vpclmulqdq")))

namespace mvt::sm4::ghash {
namespace {

MVT_T_CLMUL inline __m128i reverse_mask() noexcept {
    return _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}
MVT_T_CLMUL inline __m128i load_block(const uint8_t *p) noexcept {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), reverse_mask());
}
MVT_T_CLMUL inline __m128i load_power(const Key &key, std::size_t k) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(key.pow[k]));
}

// The unreduced sum of products: lo and hi halves, and the middle terms.
struct Sum {
    __m128i lo, hi, mid;
};

MVT_T_CLMUL inline void add_product(Sum &s, __m128i x, __m128i h) noexcept {
    s.lo = _mm_xor_si128(s.lo, _mm_clmulepi64_si128(x, h, 0x00));
    s.hi = _mm_xor_si128(s.hi, _mm_clmulepi64_si128(x, h, 0x11));
    s.mid = _mm_xor_si128(s.mid, _mm_xor_si128(_mm_clmulepi64_si128(x, h, 0x01), _mm_clmulepi64_si128(x, h, 0x10)));
}

// The 256-bit hi:lo modulo the polynomial, as ghash.cpp's reduce: the low
// word's fold, then the next one's, each a multiply by x^63 + x^62 + x^57.
MVT_T_CLMUL inline __m128i reduce(__m128i lo, __m128i hi) noexcept {
    const __m128i c = _mm_set_epi64x(0, static_cast<long long>(0xc200000000000000u));
    const __m128i t = _mm_clmulepi64_si128(lo, c, 0x00);
    const __m128i lo2 = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4e), t);
    const __m128i u = _mm_clmulepi64_si128(lo2, c, 0x00);
    return _mm_xor_si128(_mm_xor_si128(hi, _mm_shuffle_epi32(lo2, 0x4e)), u);
}

MVT_T_CLMUL inline __m128i reduce_sum(const Sum &s) noexcept {
    return reduce(_mm_xor_si128(s.lo, _mm_slli_si128(s.mid, 8)), _mm_xor_si128(s.hi, _mm_srli_si128(s.mid, 8)));
}

// n (1..16) blocks and one reduction; the key holds the last n powers.
MVT_T_CLMUL inline __m128i run(const Key &key, __m128i y, const uint8_t *data, std::size_t n) noexcept {
    Sum s{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (std::size_t j = 0; j < n; ++j) {
        __m128i x = load_block(data + 16 * j);
        if (j == 0) x = _mm_xor_si128(x, y);  // public: position
        add_product(s, x, load_power(key, kMaxPowers - n + j));
    }
    return reduce_sum(s);
}

MVT_T_CLMUL __m128i blocks_pclmul(const Key &key, __m128i y, const uint8_t *data, std::size_t blocks) noexcept {
    for (; blocks >= 4; blocks -= 4, data += 64) y = run(key, y, data, 4);
    if (blocks != 0) y = run(key, y, data, blocks);  // public: length
    return y;
}

MVT_T_VPCLMUL256 __m128i blocks_avx2(const Key &key, __m128i y, const uint8_t *data, std::size_t blocks) noexcept {
    const __m256i rev = _mm256_broadcastsi128_si256(reverse_mask());
    __m256i h[4];
    for (int i = 0; i < 4; ++i) h[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(key.pow[8 + 2 * i]));
    for (; blocks >= 8; blocks -= 8, data += 128) {
        __m256i lo = _mm256_setzero_si256(), hi = lo, mid = lo;
        for (int i = 0; i < 4; ++i) {
            __m256i x = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + 32 * i)), rev);
            if (i == 0) x = _mm256_xor_si256(x, _mm256_zextsi128_si256(y));
            lo = _mm256_xor_si256(lo, _mm256_clmulepi64_epi128(x, h[i], 0x00));
            hi = _mm256_xor_si256(hi, _mm256_clmulepi64_epi128(x, h[i], 0x11));
            mid = _mm256_xor_si256(mid, _mm256_xor_si256(_mm256_clmulepi64_epi128(x, h[i], 0x01),
                                                         _mm256_clmulepi64_epi128(x, h[i], 0x10)));
        }
        lo = _mm256_xor_si256(lo, _mm256_bslli_epi128(mid, 8));
        hi = _mm256_xor_si256(hi, _mm256_bsrli_epi128(mid, 8));
        const __m128i l = _mm_xor_si128(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
        const __m128i u = _mm_xor_si128(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
        y = reduce(l, u);
    }
    if (blocks != 0) y = run(key, y, data, blocks);  // public: length
    return y;
}

MVT_T_VPCLMUL512 inline __m512i xor3(__m512i a, __m512i b, __m512i c) noexcept {
    return _mm512_ternarylogic_epi64(a, b, c, 0x96);
}

MVT_T_VPCLMUL512 __m128i blocks_avx512(const Key &key, __m128i y, const uint8_t *data, std::size_t blocks) noexcept {
    const __m512i rev = _mm512_broadcast_i32x4(reverse_mask());
    __m512i h[4];
    for (int i = 0; i < 4; ++i) h[i] = _mm512_loadu_si512(key.pow[4 * i]);
    for (; blocks >= 16; blocks -= 16, data += 256) {
        __m512i lo = _mm512_setzero_si512(), hi = lo, mid = lo;
        for (int i = 0; i < 4; ++i) {
            __m512i x = _mm512_shuffle_epi8(_mm512_loadu_si512(data + 64 * i), rev);
            if (i == 0) x = _mm512_xor_si512(x, _mm512_zextsi128_si512(y));
            lo = _mm512_xor_si512(lo, _mm512_clmulepi64_epi128(x, h[i], 0x00));
            hi = _mm512_xor_si512(hi, _mm512_clmulepi64_epi128(x, h[i], 0x11));
            mid = xor3(mid, _mm512_clmulepi64_epi128(x, h[i], 0x01), _mm512_clmulepi64_epi128(x, h[i], 0x10));
        }
        lo = _mm512_xor_si512(lo, _mm512_bslli_epi128(mid, 8));
        hi = _mm512_xor_si512(hi, _mm512_bsrli_epi128(mid, 8));
        const __m256i l4 = _mm256_xor_si256(_mm512_castsi512_si256(lo), _mm512_extracti64x4_epi64(lo, 1));
        const __m256i u4 = _mm256_xor_si256(_mm512_castsi512_si256(hi), _mm512_extracti64x4_epi64(hi, 1));
        const __m128i l = _mm_xor_si128(_mm256_castsi256_si128(l4), _mm256_extracti128_si256(l4, 1));
        const __m128i u = _mm_xor_si128(_mm256_castsi256_si128(u4), _mm256_extracti128_si256(u4, 1));
        y = reduce(l, u);
    }
    if (blocks != 0) y = run(key, y, data, blocks);  // public: length
    return y;
}

}  // namespace

MVT_T_CLMUL void clmul::mul(const uint64_t a[2], const uint64_t b[2], uint64_t out[2]) noexcept {
    Sum s{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    add_product(s, _mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), reduce_sum(s));
}

MVT_T_CLMUL void clmul::blocks(Level level, const Key &key, uint8_t y[16], const uint8_t *data,
                               std::size_t blocks) noexcept {
    __m128i acc = load_block(y);
    switch (level) {
        case Level::vpclmul_avx512:
            acc = blocks_avx512(key, acc, data, blocks);
            break;
        case Level::vpclmul_avx2:
            acc = blocks_avx2(key, acc, data, blocks);
            break;
        case Level::pclmul:
        case Level::portable:  // not called for it
            acc = blocks_pclmul(key, acc, data, blocks);
            break;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(y), _mm_shuffle_epi8(acc, reverse_mask()));
}

}  // namespace mvt::sm4::ghash

#endif  // MVT_GHASH_X86
