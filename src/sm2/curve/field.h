// Arithmetic modulo p = 2^256 - 2^224 - 2^96 + 2^64 - 1, the field prime of
// the SM2 recommended curve. Elements are stored as four 64-bit limbs,
// little-endian, in Montgomery form (x*2^256 mod p) and always fully reduced
// (< p), whatever the limb width of the arithmetic behind them
// (limb_width.h). Every function here is constant time in the values.
#pragma once

#include <cstdint>

#include "common/ct.h"
#include "sm2/curve/limb_width.h"

namespace mvt::curve {

struct Fe {
    uint64_t v[4];
};  // Montgomery form mod p, fully reduced (< p)

inline void fe_add(Fe &r, const Fe &a, const Fe &b) noexcept;
inline void fe_sub(Fe &r, const Fe &a, const Fe &b) noexcept;
inline void fe_neg(Fe &r, const Fe &a) noexcept;
#if defined(MVT_CURVE_LIMB64)
inline void fe_mul(Fe &r, const Fe &a, const Fe &b) noexcept;
inline void fe_sqr(Fe &r, const Fe &a) noexcept;
#else
void fe_mul(Fe &r, const Fe &a, const Fe &b) noexcept;  // field32.cpp
void fe_sqr(Fe &r, const Fe &a) noexcept;
#endif
void fe_inv(Fe &r, const Fe &a) noexcept;  // a^(p-2); 0 gives 0
void fe_set_one(Fe &r) noexcept;
void fe_set_zero(Fe &r) noexcept;
// r = mask ? a : b, mask all-ones or zero.
inline void fe_select(Fe &r, uint64_t mask, const Fe &a, const Fe &b) noexcept;
// r = a where mask is all-ones, unchanged where zero.
inline void fe_cmov(Fe &r, uint64_t mask, const Fe &a) noexcept;
inline uint64_t fe_equal(const Fe &a, const Fe &b) noexcept;  // all-ones mask if equal
inline uint64_t fe_is_zero(const Fe &a) noexcept;             // all-ones mask if zero
// false (r = 0) if the big-endian value is >= p; the result is public, the
// check is constant time in the value.
bool fe_from_bytes(Fe &r, const uint8_t in[32]) noexcept;
void fe_to_bytes(uint8_t out[32], const Fe &a) noexcept;  // canonical, big-endian

}  // namespace mvt::curve

#if defined(MVT_CURVE_LIMB64)
#include "sm2/curve/field_inline.h"
#else
#include "sm2/curve/field32_inline.h"
#endif

namespace mvt::curve {

// Selections and comparisons, the same for both limb widths: they see only
// the stored 256-bit value.
inline void fe_select(Fe &r, uint64_t mask, const Fe &a, const Fe &b) noexcept {
    mask = ct::value_barrier(mask);
    for (int i = 0; i < 4; ++i) r.v[i] = ct::value_barrier((a.v[i] & mask) | (b.v[i] & ~mask));
}
inline void fe_cmov(Fe &r, uint64_t mask, const Fe &a) noexcept {
    mask = ct::value_barrier(mask);
    for (int i = 0; i < 4; ++i) r.v[i] = ct::value_barrier((a.v[i] & mask) | (r.v[i] & ~mask));
}
inline uint64_t fe_equal(const Fe &a, const Fe &b) noexcept {
    uint64_t d = 0;
    for (int i = 0; i < 4; ++i) d |= a.v[i] ^ b.v[i];
    return ct::mask_zero_u64(d);  // both fully reduced: equal limbs iff equal values
}
inline uint64_t fe_is_zero(const Fe &a) noexcept { return ct::mask_zero_u64(a.v[0] | a.v[1] | a.v[2] | a.v[3]); }

}  // namespace mvt::curve
