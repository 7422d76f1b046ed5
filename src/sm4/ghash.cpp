// GHASH: the choice of level, the key's powers and the portable level.
//
// The portable product multiplies 32-bit words as integers with only every
// fourth bit kept (four interleaved classes): the carries of a class land in
// the three bits between its own, which the masks drop, so the integer
// product gives the carry-less one. No table and no branch sees the data;
// integer multiplication takes the same time for every operand on the
// processors the library targets.
#include "sm4/ghash.h"

#include <cstring>
#include <iterator>

#include "common/secure_wipe.h"

namespace mvt::sm4::ghash {

namespace {

#if defined(MVT_GHASH_X86)
constexpr uint32_t kNeeds[] = {
    0,
    cpu::kPclmul | cpu::kSsse3,
    cpu::kPclmul | cpu::kSsse3 | cpu::kAvx2 | cpu::kVpclmul,
    cpu::kPclmul | cpu::kSsse3 | cpu::kAvx2 | cpu::kVpclmul | cpu::kAvx512f | cpu::kAvx512vl | cpu::kAvx512bw,
};
#elif defined(MVT_GHASH_ARM)
constexpr uint32_t kNeeds[] = {0, cpu::kNeon | cpu::kArmPmull};
#else
constexpr uint32_t kNeeds[] = {0};
#endif
static_assert(std::size(kNeeds) == kLevelCount, "one row per level");

inline uint64_t load_be64(const uint8_t *p) noexcept {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

inline void store_be64(uint8_t *p, uint64_t v) noexcept {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// Carry-less 32 x 32 -> 64 bits by integer multiplies (see the top).
inline uint64_t clmul32(uint32_t x, uint32_t y) noexcept {
    constexpr uint32_t c0 = 0x11111111u, c1 = 0x22222222u, c2 = 0x44444444u, c3 = 0x88888888u;
    const uint64_t x0 = x & c0, x1 = x & c1, x2 = x & c2, x3 = x & c3;
    const uint64_t y0 = y & c0, y1 = y & c1, y2 = y & c2, y3 = y & c3;
    const uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
    const uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
    const uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
    const uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
    return (z0 & 0x1111111111111111u) | (z1 & 0x2222222222222222u) | (z2 & 0x4444444444444444u) |
           (z3 & 0x8888888888888888u);
}

// Carry-less 64 x 64 -> 128 bits, Karatsuba over 32-bit halves: {lo, hi}.
inline void clmul64(uint64_t a, uint64_t b, uint64_t &lo, uint64_t &hi) noexcept {
    const auto a0 = static_cast<uint32_t>(a), a1 = static_cast<uint32_t>(a >> 32);
    const auto b0 = static_cast<uint32_t>(b), b1 = static_cast<uint32_t>(b >> 32);
    const uint64_t l = clmul32(a0, b0), h = clmul32(a1, b1);
    const uint64_t m = clmul32(a0 ^ a1, b0 ^ b1) ^ l ^ h;
    lo = l ^ (m << 32);
    hi = h ^ (m >> 32);
}

// w times x^63 + x^62 + x^57 (the reduction's constant, see reduce): {lo, hi}.
inline void mul_c(uint64_t w, uint64_t &lo, uint64_t &hi) noexcept {
    lo = (w << 63) ^ (w << 62) ^ (w << 57);
    hi = (w >> 1) ^ (w >> 2) ^ (w >> 7);
}

// The 256-bit reflected d3:d2:d1:d0 modulo x^128 + x^7 + x^2 + x + 1. The low
// 128 bits hold the degrees 128..255; x^128 = x^7 + x^2 + x + 1 moves each
// 64-bit word w of them up by 128 bits times (x^0 + x^1 + x^2 + x^7), which
// is w itself two words up and w times the constant of mul_c one word up.
// The lowest word first, as its fold reaches the next one.
inline void reduce(uint64_t d0, uint64_t d1, uint64_t d2, uint64_t d3, uint64_t out[2]) noexcept {
    uint64_t lo = 0, hi = 0;
    mul_c(d0, lo, hi);
    d1 ^= lo;
    d2 ^= hi ^ d0;
    mul_c(d1, lo, hi);
    out[0] = d2 ^ lo;
    out[1] = d3 ^ hi ^ d1;
}

}  // namespace

Level best_level(uint32_t features) noexcept { return static_cast<Level>(cpu::best_level(kNeeds, features)); }

Level active_level() noexcept { return best_level(cpu::features()); }

uint32_t test_seam::features_above(Level level) noexcept {
    return cpu::features_above(kNeeds, static_cast<int>(level));
}

void portable::mul(const uint64_t a[2], const uint64_t b[2], uint64_t out[2]) noexcept {
    // Karatsuba over the 64-bit halves.
    uint64_t l0 = 0, l1 = 0, h0 = 0, h1 = 0, m0 = 0, m1 = 0;
    clmul64(a[0], b[0], l0, l1);
    clmul64(a[1], b[1], h0, h1);
    clmul64(a[0] ^ a[1], b[0] ^ b[1], m0, m1);
    m0 ^= l0 ^ h0;
    m1 ^= l1 ^ h1;
    reduce(l0, l1 ^ m0, h0 ^ m1, h1, out);
}

void portable::blocks(const Key &key, uint8_t y[16], const uint8_t *data, std::size_t blocks) noexcept {
    uint64_t acc[2] = {load_be64(y + 8), load_be64(y)};
    for (std::size_t b = 0; b < blocks; ++b, data += 16) {
        acc[0] ^= load_be64(data + 8);
        acc[1] ^= load_be64(data);
        mul(acc, key.pow[15], acc);
    }
    store_be64(y, acc[1]);
    store_be64(y + 8, acc[0]);
    secure_wipe(acc, sizeof acc);
}

void key_init(Key &key, const uint8_t h[16], std::size_t max_blocks) noexcept {
    const Level level = active_level();
    // H x^-1: the integer shifted left by one, and x^-1 = x^127 + x^6 + x + 1
    // added when the coefficient of x^0 (the top bit) falls out.
    const uint64_t hi = load_be64(h), lo = load_be64(h + 8);
    const uint64_t carry = 0 - (hi >> 63);
    uint64_t *p1 = key.pow[15];
    p1[1] = ((hi << 1) | (lo >> 63)) ^ (carry & 0xc200000000000000u);
    p1[0] = (lo << 1) ^ (carry & 1u);
    const std::size_t wanted = max_blocks < 1 ? 1 : max_blocks;
    const std::size_t n = powers_of(level) < wanted ? powers_of(level) : wanted;
    for (std::size_t i = 1; i < n; ++i) {
        uint64_t *next = key.pow[15 - i];
        const uint64_t *prev = key.pow[16 - i];
        switch (level) {
#if defined(MVT_GHASH_X86)
            case Level::pclmul:
            case Level::vpclmul_avx2:
            case Level::vpclmul_avx512:
                clmul::mul(prev, p1, next);
                break;
#elif defined(MVT_GHASH_ARM)
            case Level::pmull:
                pmull::mul(prev, p1, next);
                break;
#endif
            case Level::portable:
                portable::mul(prev, p1, next);
                break;
        }
    }
    // Unused powers are zero, not stale key material.
    std::memset(key.pow, 0, sizeof key.pow[0] * (kMaxPowers - n));
    key.level = level;
    key.count = n;
}

void update(const Key &key, uint8_t y[16], const uint8_t *data, std::size_t blocks) noexcept {
    if (blocks == 0) return;  // public: length
    // The key's level at most: it made the powers that level needs, or as
    // many as the blocks of a call (a level hashes fewer blocks than its
    // width with the last powers only); else the best level its powers serve.
    const Level active = active_level();
    Level level = static_cast<int>(active) < static_cast<int>(key.level) ? active : key.level;
    while (blocks > key.count && powers_of(level) > key.count) level = static_cast<Level>(static_cast<int>(level) - 1);
    switch (level) {
#if defined(MVT_GHASH_X86)
        case Level::pclmul:
        case Level::vpclmul_avx2:
        case Level::vpclmul_avx512:
            clmul::blocks(level, key, y, data, blocks);
            return;
#elif defined(MVT_GHASH_ARM)
        case Level::pmull:
            pmull::blocks(key, y, data, blocks);
            return;
#endif
        case Level::portable:
            break;
    }
    portable::blocks(key, y, data, blocks);
}

}  // namespace mvt::sm4::ghash
