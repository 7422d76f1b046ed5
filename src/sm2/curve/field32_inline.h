// The field operations of field.h with 32-bit limbs (limb_width.h). Sums and
// differences are inline; the products are out of line (field32.cpp), where
// the CPU-feature module picks the MULX/ADX code on 32-bit x86 processors
// that have it. Included by field.h only.
#pragma once

#include "sm2/curve/domain.h"
#include "sm2/curve/field32_x86.h"
#include "sm2/curve/limb32.h"

namespace mvt::curve {

namespace field_detail {

using limb32::u32;

constexpr u32 word_of(const constants::U256 &x, int i) noexcept {
    return static_cast<u32>(x.v[i / 2] >> (32 * (i % 2)));
}
// p = 2^256 - 2^224 - 2^96 + 2^64 - 1 in eight words.
inline constexpr u32 kP32[8] = {word_of(constants::kP, 0), word_of(constants::kP, 1), word_of(constants::kP, 2),
                                word_of(constants::kP, 3), word_of(constants::kP, 4), word_of(constants::kP, 5),
                                word_of(constants::kP, 6), word_of(constants::kP, 7)};
inline constexpr const uint64_t *kP = constants::kP.v;

// 2^256 - p = 2^224 + 2^96 - 2^64 + 1: adding it and dropping 2^256
// subtracts p, so the reductions add a masked constant instead of selecting
// between two results.
inline constexpr u32 kPComplement[8] = {1, 0, 0xffffffff, 0, 0, 0, 0, 1};

// r = top:t mod p for top:t < 2p (top <= 1): top:t is at least p exactly
// when top is set or t + (2^256 - p) carries.
inline void reduce_once(u32 r[8], const u32 t[8], u32 top) noexcept {
    using limb32::adc;
    u32 c = 0, k = 0;
    for (int i = 0; i < 8; ++i) (void)adc(t[i], kPComplement[i], c, c);
    const u32 mask = ct::value_barrier(0u - (top | c));
    for (int i = 0; i < 8; ++i) r[i] = adc(t[i], kPComplement[i] & mask, k, k);
}

// r = t / 2^256 mod p for t < p * 2^256 (Montgomery reduction), r < p.
// p == -1 mod 2^32, so round j's multiplier m_j is the word that column j
// holds when it is reached, and adding m_j p = m_j (2^256 - 2^224 - 2^96 +
// 2^64 - 1) at column j clears it and adds +m_j at columns j + 2 and j + 8,
// -m_j at j + 3 and j + 7. All rounds therefore run as one pass over the
// columns, each taking the multipliers found below it. A subtraction -m is
// made an addition of ~m = 2^32 - 1 - m; the 2^32 - 1 owed per subtraction
// adds up to the constant 2^96 + 2^224 - 2^352 - 2^480, added too, as the
// words kRedcBias of its value mod 2^544 (the sum is exact, < 2^513).
// The column sums stay below 2^36: two words.
inline constexpr u32 kRedcBias[17] = {0, 0, 0,          1,          0,          0,          0,          1,         0,
                                      0, 0, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xfffffffe, 0xffffffff};

inline void redc(u32 r[8], const u32 t[16]) noexcept {
    using limb32::adc;
    u32 m[8], low[8], c0 = 0, c1 = 0, c;
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        c0 = adc(c0, t[k], 0, c);
        c1 += c;
        if (kRedcBias[k] != 0) {  // public: constant
            c0 = adc(c0, kRedcBias[k], 0, c);
            c1 += c;
        }
        if (k >= 2 && k - 2 < 8) {  // public: column index
            c0 = adc(c0, m[k - 2], 0, c);
            c1 += c;
        }
        if (k >= 8) {
            c0 = adc(c0, m[k - 8], 0, c);
            c1 += c;
        }
        if (k >= 3 && k - 3 < 8) {
            c0 = adc(c0, ~m[k - 3], 0, c);
            c1 += c;
        }
        if (k >= 7 && k - 7 < 8) {
            c0 = adc(c0, ~m[k - 7], 0, c);
            c1 += c;
        }
        if (k < 8) {
            m[k] = c0;
        } else {
            low[k - 8] = c0;
        }
        c0 = c1;
        c1 = 0;
    }
    // low + 2^256 (c0 + bias) < 2p.
    reduce_once(r, low, c0 + kRedcBias[16]);
}

// The portable products, for targets other than x86 and as the tests'
// reference for the assembly ones.
inline void mul_words_portable(u32 r[8], const u32 a[8], const u32 b[8]) noexcept {
    u32 t[16];
    limb32::mul_wide(t, a, b);
    redc(r, t);
}
inline void sqr_words_portable(u32 r[8], const u32 a[8]) noexcept {
    u32 t[16];
    limb32::sqr_wide(t, a);
    redc(r, t);
}

inline void mul_words(u32 r[8], const u32 a[8], const u32 b[8]) noexcept {
#if defined(MVT_CURVE_X86_32)
    u32 low[8];
    const u32 top = mont_mul_p_x86(low, a, b);
    reduce_once(r, low, top);
#else
    mul_words_portable(r, a, b);
#endif
}
inline void sqr_words(u32 r[8], const u32 a[8]) noexcept {
#if defined(MVT_CURVE_X86_32)
    u32 low[8];
    const u32 top = mont_sqr_p_x86(low, a);
    reduce_once(r, low, top);
#else
    sqr_words_portable(r, a);
#endif
}

}  // namespace field_detail

namespace field_detail {

// r = a + b mod p for a, b < p.
inline void add_words(u32 r[8], const u32 a[8], const u32 b[8]) noexcept {
    u32 t[8], c = 0;
    for (int i = 0; i < 8; ++i) t[i] = limb32::adc(a[i], b[i], c, c);
    reduce_once(r, t, c);
}

// r = a - b mod p for a, b < p: where a - b borrowed, adding p is
// subtracting 2^256 - p.
inline void sub_words(u32 r[8], const u32 a[8], const u32 b[8]) noexcept {
    using limb32::sbb;
    u32 t[8], bw = 0, k = 0;
    for (int i = 0; i < 8; ++i) t[i] = sbb(a[i], b[i], bw, bw);
    const u32 mask = ct::value_barrier(0u - bw);
    for (int i = 0; i < 8; ++i) r[i] = sbb(t[i], kPComplement[i] & mask, k, k);
}

}  // namespace field_detail

namespace field_detail {
// r = op(a, b) on the words of the stored values.
template <typename Op>
inline void fe_on_words(Fe &r, const Fe &a, const Fe &b, Op op) noexcept {
    u32 x[8], y[8], z[8];
    limb32::split(x, a.v);
    limb32::split(y, b.v);
    op(z, x, y);
    limb32::join(r.v, z);
}
}  // namespace field_detail

inline void fe_add(Fe &r, const Fe &a, const Fe &b) noexcept {
    field_detail::fe_on_words(r, a, b, field_detail::add_words);
}
inline void fe_sub(Fe &r, const Fe &a, const Fe &b) noexcept {
    field_detail::fe_on_words(r, a, b, field_detail::sub_words);
}
inline void fe_neg(Fe &r, const Fe &a) noexcept {
    const Fe zero = {{0, 0, 0, 0}};
    fe_sub(r, zero, a);
}

}  // namespace mvt::curve
