// Base64 with SSSE3 and AVX2: lookups are PSHUFB on registers, so no
// address depends on the data.
#include "codec/base64_kernels.h"

#if defined(MVT_BASE64_X86)

#include <immintrin.h>

#include <cstring>

namespace mvt::codec::base64 {

// ---------------------------------------------------------------------------
// SSSE3: 12 bytes <-> 16 characters per step. Lookups are PSHUFB on
// registers, so no address depends on the data.

#define MVT_SSSE3 __attribute__((target("ssse3")))
#define MVT_AVX2 __attribute__((target("avx2")))

// 6-bit indices (one per byte) -> alphabet characters: classify into
// 0 ('a'..), 1..10 ('0'..), 11 ('+'), 12 ('/'), 13 ('A'..) and add the offset
// of the class.
MVT_SSSE3 inline __m128i enc_translate_128(__m128i idx) noexcept {
    __m128i cls = _mm_subs_epu8(idx, _mm_set1_epi8(51));
    const __m128i below26 = _mm_cmpgt_epi8(_mm_set1_epi8(26), idx);
    cls = _mm_or_si128(cls, _mm_and_si128(below26, _mm_set1_epi8(13)));
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(_mm_shuffle_epi8(offsets, cls), idx);
}

// Bytes a b c of each group, spread as b a c b in a 32-bit lane, -> the four
// 6-bit indices in the lane's bytes: a >> 2 and (b << 8 | c) >> 6 & 63 via a
// high multiply, the other two via a low multiply.
MVT_SSSE3 inline __m128i enc_split_128(__m128i in) noexcept {
    in = _mm_shuffle_epi8(in, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00));
    const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
    const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003f03f0));
    const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
    return _mm_or_si128(t1, t3);
}

MVT_SSSE3 std::size_t encode_groups_ssse3(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    std::size_t g = 0;
    // Each step reads 16 bytes and uses 12: keep 6 groups (18 bytes) ahead.
    for (; g + 6 <= ngroups; g += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * g));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * g), enc_translate_128(enc_split_128(v)));
    }
    return g;
}

// Alphabet characters -> 6-bit values: the offset is chosen by the high
// nibble, with '/' (same nibble as '+') moved to its own slot.
MVT_SSSE3 inline __m128i dec_translate_128(__m128i c) noexcept {
    const __m128i hi = _mm_and_si128(_mm_srli_epi32(c, 4), _mm_set1_epi8(0x0F));
    const __m128i slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
    const __m128i roll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    return _mm_add_epi8(c, _mm_shuffle_epi8(roll, _mm_add_epi8(slash, hi)));
}

// Four 6-bit values per lane -> three bytes per lane, in the low 12 bytes.
MVT_SSSE3 inline __m128i dec_pack_128(__m128i v) noexcept {
    const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));   // v0 * 64 + v1
    const __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));  // p0 * 4096 + p1
    return _mm_shuffle_epi8(words, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

MVT_SSSE3 std::size_t decode_groups_ssse3(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    std::size_t g = 0;
    for (; g + 4 <= ngroups; g += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4 * g));
        const __m128i b = dec_pack_128(dec_translate_128(c));
        uint8_t *o = out + 3 * g;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o), b);
        const uint32_t w = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(b, 8)));
        std::memcpy(o + 8, &w, 4);
    }
    return g;
}

// Alphabet and '=' masks of 16 characters: letters by folding case (c | 0x20
// is in 'a'..'z' exactly for the letters; codes >= 128 stay negative and
// fail every signed range test).
struct Masks {
    uint32_t alpha, pad;
};

MVT_SSSE3 inline Masks classify_128(__m128i c) noexcept {
    const __m128i folded = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), folded));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), c));
    const __m128i sym = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('+')), _mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
    const __m128i alpha = _mm_or_si128(_mm_or_si128(letter, digit), sym);
    const __m128i pad = _mm_cmpeq_epi8(c, _mm_set1_epi8('='));
    return {static_cast<uint32_t>(_mm_movemask_epi8(alpha)), static_cast<uint32_t>(_mm_movemask_epi8(pad))};
}

MVT_SSSE3 std::size_t validate_ssse3(ValidationState &st, const uint8_t *in, std::size_t len) noexcept {
    std::size_t i = 0;
    for (; i + kWordBits <= len; i += kWordBits) {
        Word alpha = 0, pad = 0;
        for (unsigned k = 0; k < kWordBits; k += 16) {
            const Masks m = classify_128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + k)));
            alpha |= Word{m.alpha} << k;
            pad |= Word{m.pad} << k;
        }
        validate_chunk(st, alpha, pad, ~Word{0});
    }
    for (; i + 16 <= len; i += 16) {
        const Masks m = classify_128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
        validate_chunk(st, m.alpha, m.pad, 0xFFFFu);
    }
    return i;
}

// ---------------------------------------------------------------------------
// AVX2: 24 bytes <-> 32 characters per step, the same steps per 128-bit lane.

MVT_AVX2 inline __m256i enc_translate_256(__m256i idx) noexcept {
    __m256i cls = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
    const __m256i below26 = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx);
    cls = _mm256_or_si256(cls, _mm256_and_si256(below26, _mm256_set1_epi8(13)));
    const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                             'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, cls), idx);
}

MVT_AVX2 inline __m256i enc_split_256(__m256i in) noexcept {
    in = _mm256_shuffle_epi8(in, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3,
                                                  5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(t1, t3);
}

MVT_AVX2 std::size_t encode_groups_avx2(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    std::size_t g = 0;
    // Each step reads bytes 0..15 and 12..27 and uses 0..23: keep 10 groups
    // (30 bytes) ahead.
    for (; g + 10 <= ngroups; g += 8) {
        const uint8_t *p = in + 3 * g;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * g), enc_translate_256(enc_split_256(v)));
    }
    return g;
}

MVT_AVX2 std::size_t decode_groups_avx2(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    const __m256i roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                          -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                            10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t g = 0;
    for (; g + 8 <= ngroups; g += 8) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * g));
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(c, 4), _mm256_set1_epi8(0x0F));
        const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
        const __m256i v = _mm256_add_epi8(c, _mm256_shuffle_epi8(roll, _mm256_add_epi8(slash, hi)));
        const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        // 12 bytes at the bottom of each lane; close the gap between lanes.
        const __m256i b =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, gather), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        uint8_t *o = out + 3 * g;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(b));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 16), _mm256_extracti128_si256(b, 1));
    }
    return g;
}

MVT_AVX2 inline Masks classify_256(__m256i c) noexcept {
    const __m256i folded = _mm256_or_si256(c, _mm256_set1_epi8(0x20));
    const __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi8(folded, _mm256_set1_epi8('a' - 1)),
                                            _mm256_cmpgt_epi8(_mm256_set1_epi8('z' + 1), folded));
    const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('0' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), c));
    const __m256i sym =
        _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('+')), _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')));
    const __m256i alpha = _mm256_or_si256(_mm256_or_si256(letter, digit), sym);
    const __m256i pad = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('='));
    return {static_cast<uint32_t>(_mm256_movemask_epi8(alpha)), static_cast<uint32_t>(_mm256_movemask_epi8(pad))};
}

MVT_AVX2 std::size_t alphabet_prefix_avx2(const uint8_t *in, std::size_t len) noexcept {
    const std::size_t whole = len - len % 32;
    uint32_t other = 0;  // bits of characters outside the alphabet, or-ed
    for (std::size_t i = 0; i < whole; i += 32)
        other |= ~classify_256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i))).alpha;
    other = ct::mask_nonzero_u32(other);
    // public: a character outside the alphabet this far from the end makes the text invalid
    CONSTTIME_DECLASSIFY(&other, sizeof other);
    return other != 0 ? 0 : whole;
}

MVT_AVX2 std::size_t validate_avx2(ValidationState &st, const uint8_t *in, std::size_t len) noexcept {
    std::size_t i = 0;
    for (; i + kWordBits <= len; i += kWordBits) {
        Word alpha = 0, pad = 0;
        for (unsigned k = 0; k < kWordBits; k += 32) {
            const Masks m = classify_256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + k)));
            alpha |= Word{m.alpha} << k;
            pad |= Word{m.pad} << k;
        }
        validate_chunk(st, alpha, pad, ~Word{0});
    }
    return i;
}

}  // namespace mvt::codec::base64

#endif  // MVT_BASE64_X86
