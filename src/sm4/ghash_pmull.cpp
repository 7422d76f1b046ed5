// GHASH on ARMv8 PMULL/PMULL2, chosen at run time: the PCLMULQDQ level's
// arithmetic (ghash_clmul.cpp) on NEON registers, four blocks a reduction.
// Register operations only: no branch and no address depends on H or the
// data. Compiled for the crypto extension (src/CMakeLists.txt) and called
// only once the processor has been seen to have it.
#include "sm4/ghash.h"

#if defined(MVT_GHASH_ARM)

#include <arm_neon.h>

namespace mvt::sm4::ghash {
namespace {

inline uint64x2_t pmul(uint64x2_t a, int la, uint64x2_t b, int lb) noexcept {
    const uint64_t x = la == 0 ? vgetq_lane_u64(a, 0) : vgetq_lane_u64(a, 1);
    const uint64_t y = lb == 0 ? vgetq_lane_u64(b, 0) : vgetq_lane_u64(b, 1);
    return vreinterpretq_u64_p128(vmull_p64(x, y));
}
inline uint64x2_t pmul_high(uint64x2_t a, uint64x2_t b) noexcept {
    return vreinterpretq_u64_p128(vmull_high_p64(vreinterpretq_p64_u64(a), vreinterpretq_p64_u64(b)));
}
inline uint64x2_t swap(uint64x2_t v) noexcept { return vextq_u64(v, v, 1); }

// A block as the big-endian integer, {low, high}.
inline uint64x2_t load_block(const uint8_t *p) noexcept { return swap(vreinterpretq_u64_u8(vrev64q_u8(vld1q_u8(p)))); }
inline void store_block(uint8_t *p, uint64x2_t v) noexcept { vst1q_u8(p, vrev64q_u8(vreinterpretq_u8_u64(swap(v)))); }

struct Sum {
    uint64x2_t lo, hi, mid;
};

inline void add_product(Sum &s, uint64x2_t x, uint64x2_t h) noexcept {
    s.lo = veorq_u64(s.lo, pmul(x, 0, h, 0));
    s.hi = veorq_u64(s.hi, pmul_high(x, h));
    s.mid = veorq_u64(s.mid, veorq_u64(pmul(x, 0, h, 1), pmul(x, 1, h, 0)));
}

// As ghash.cpp's reduce: the low word's fold, then the next one's.
inline uint64x2_t reduce_sum(const Sum &s) noexcept {
    const uint64x2_t zero = vdupq_n_u64(0);
    const uint64x2_t lo = veorq_u64(s.lo, vextq_u64(zero, s.mid, 1));
    const uint64x2_t hi = veorq_u64(s.hi, vextq_u64(s.mid, zero, 1));
    const uint64x2_t c = vdupq_n_u64(0xc200000000000000u);
    const uint64x2_t lo2 = veorq_u64(swap(lo), pmul(lo, 0, c, 0));
    return veorq_u64(veorq_u64(hi, swap(lo2)), pmul(lo2, 0, c, 0));
}

inline uint64x2_t run(const Key &key, uint64x2_t y, const uint8_t *data, std::size_t n) noexcept {
    const uint64x2_t zero = vdupq_n_u64(0);
    Sum s{zero, zero, zero};
    for (std::size_t j = 0; j < n; ++j) {
        uint64x2_t x = load_block(data + 16 * j);
        if (j == 0) x = veorq_u64(x, y);  // public: position
        add_product(s, x, vld1q_u64(key.pow[kMaxPowers - n + j]));
    }
    return reduce_sum(s);
}

}  // namespace

void pmull::mul(const uint64_t a[2], const uint64_t b[2], uint64_t out[2]) noexcept {
    const uint64x2_t zero = vdupq_n_u64(0);
    Sum s{zero, zero, zero};
    add_product(s, vld1q_u64(a), vld1q_u64(b));
    vst1q_u64(out, reduce_sum(s));
}

void pmull::blocks(const Key &key, uint8_t y[16], const uint8_t *data, std::size_t blocks) noexcept {
    uint64x2_t acc = load_block(y);
    for (; blocks >= 4; blocks -= 4, data += 64) acc = run(key, acc, data, 4);
    if (blocks != 0) acc = run(key, acc, data, blocks);  // public: length
    store_block(y, acc);
}

}  // namespace mvt::sm4::ghash

#endif  // MVT_GHASH_ARM
