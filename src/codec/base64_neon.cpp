// Base64 with Advanced SIMD (aarch64): 48 bytes <-> 64 characters per step.
// The structure loads and stores (LD3/ST4, LD4/ST3) split and join the
// groups, so a step is a few shifts and masks per register; the only
// lookups are TBL on tables held in registers, so no address depends on the
// data. Against the word-wide portable code (8 characters per 64-bit word
// and about 40 operations for them), a step does the work of 8 such words
// in about 25 instructions.
#include "codec/base64_kernels.h"

#if defined(MVT_BASE64_NEON)

#include <arm_neon.h>

namespace mvt::codec::base64 {

std::size_t encode_groups_neon(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    const uint8x16x4_t alphabet = vld1q_u8_x4(base64_enc_map);
    const uint8x16_t low6 = vdupq_n_u8(0x3f);
    std::size_t g = 0;
    for (; g + 16 <= ngroups; g += 16) {
        // val[0..2]: bytes a, b, c of 16 groups.
        const uint8x16x3_t v = vld3q_u8(in + 3 * g);
        uint8x16x4_t idx;
        idx.val[0] = vshrq_n_u8(v.val[0], 2);
        idx.val[1] = vandq_u8(vorrq_u8(vshlq_n_u8(v.val[0], 4), vshrq_n_u8(v.val[1], 4)), low6);
        idx.val[2] = vandq_u8(vorrq_u8(vshlq_n_u8(v.val[1], 2), vshrq_n_u8(v.val[2], 6)), low6);
        idx.val[3] = vandq_u8(v.val[2], low6);
        for (int k = 0; k < 4; ++k) idx.val[k] = vqtbl4q_u8(alphabet, idx.val[k]);
        vst4q_u8(out + 4 * g, idx);
    }
    return g;
}

// Alphabet characters -> 6-bit values: the offset chosen by the high nibble,
// with '/' (same nibble as '+') moved to its own slot (as for SSSE3).
inline uint8x16_t value_of(uint8x16_t c, uint8x16_t roll) noexcept {
    const uint8x16_t slash = vceqq_u8(c, vdupq_n_u8('/'));  // 0xff: one slot down
    return vaddq_u8(c, vqtbl1q_u8(roll, vaddq_u8(vshrq_n_u8(c, 4), slash)));
}

std::size_t decode_groups_neon(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    alignas(16) static constexpr uint8_t kRoll[16] = {0, 16, 19, 4, 191, 191, 185, 185, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8x16_t roll = vld1q_u8(kRoll);
    std::size_t g = 0;
    for (; g + 16 <= ngroups; g += 16) {
        // val[k]: character k of 16 groups.
        const uint8x16x4_t c = vld4q_u8(in + 4 * g);
        const uint8x16_t v0 = value_of(c.val[0], roll), v1 = value_of(c.val[1], roll);
        const uint8x16_t v2 = value_of(c.val[2], roll), v3 = value_of(c.val[3], roll);
        uint8x16x3_t b;
        b.val[0] = vorrq_u8(vshlq_n_u8(v0, 2), vshrq_n_u8(v1, 4));
        b.val[1] = vorrq_u8(vshlq_n_u8(v1, 4), vshrq_n_u8(v2, 2));
        b.val[2] = vorrq_u8(vshlq_n_u8(v2, 6), v3);
        vst3q_u8(out + 3 * g, b);
    }
    return g;
}

namespace {

// Alphabet and '=' lanes of 16 characters: letters by folding case (c | 0x20
// is in 'a'..'z' exactly for the letters; codes >= 128 fold above 'z').
struct Lanes {
    uint8x16_t alpha, pad;
};

inline Lanes classify_128(uint8x16_t c) noexcept {
    const uint8x16_t folded = vorrq_u8(c, vdupq_n_u8(0x20));
    const uint8x16_t letter = vcleq_u8(vsubq_u8(folded, vdupq_n_u8('a')), vdupq_n_u8('z' - 'a'));
    const uint8x16_t digit = vcleq_u8(vsubq_u8(c, vdupq_n_u8('0')), vdupq_n_u8(9));
    const uint8x16_t sym = vorrq_u8(vceqq_u8(c, vdupq_n_u8('+')), vceqq_u8(c, vdupq_n_u8('/')));
    return {vorrq_u8(vorrq_u8(letter, digit), sym), vceqq_u8(c, vdupq_n_u8('='))};
}

// Four lane masks (64 characters) -> bit i for character i: each lane keeps
// its bit weight, and three rounds of pairwise sums gather every 8 lanes
// into one byte.
inline uint64_t bits_of(uint8x16_t m0, uint8x16_t m1, uint8x16_t m2, uint8x16_t m3) noexcept {
    alignas(16) static constexpr uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t w = vld1q_u8(kWeights);
    const uint8x16_t s01 = vpaddq_u8(vandq_u8(m0, w), vandq_u8(m1, w));
    const uint8x16_t s23 = vpaddq_u8(vandq_u8(m2, w), vandq_u8(m3, w));
    const uint8x16_t s = vpaddq_u8(s01, s23);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(s, s)), 0);
}

}  // namespace

std::size_t validate_neon(ValidationState &st, const uint8_t *in, std::size_t len) noexcept {
    static_assert(kWordBits == 64);
    std::size_t i = 0;
    for (; i + 64 <= len; i += 64) {
        const uint8x16x4_t c = vld1q_u8_x4(in + i);
        const Lanes l0 = classify_128(c.val[0]), l1 = classify_128(c.val[1]);
        const Lanes l2 = classify_128(c.val[2]), l3 = classify_128(c.val[3]);
        validate_chunk(st, bits_of(l0.alpha, l1.alpha, l2.alpha, l3.alpha), bits_of(l0.pad, l1.pad, l2.pad, l3.pad),
                       ~Word{0});
    }
    return i;
}

}  // namespace mvt::codec::base64

#endif  // MVT_BASE64_NEON
