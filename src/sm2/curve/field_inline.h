// Inline definitions of the hot field operations declared in field.h with
// 64-bit limbs, so that the point formulas keep limbs in registers. Included
// by field.h only.
#pragma once

#include "common/cpu.h"
#include "common/ct.h"
#include "sm2/curve/domain.h"
#include "sm2/curve/limb.h"

#if defined(MVT_CURVE_ADX)
#include "sm2/curve/field_adx.h"
#endif

namespace mvt::curve {

namespace field_detail {

using namespace limb;

// p = 2^256 - 2^224 - 2^96 + 2^64 - 1.
inline constexpr const uint64_t *kP = constants::kP.v;

// r = t / 2^256 mod p for t < p * 2^256 (Montgomery reduction), r < p.
// p == -1 mod 2^64, so each round's multiplier is the low limb m itself, and
// m * (p + 1) / 2^64 = m * (2^192 - 2^160 - 2^32 + 1) needs no product:
// with m * 2^32 = v:u it is [m, 0, 0, m] - [u, v, u, v] (limbs, low first),
// which is positive, and whose top limb m - v - borrow < 2^64 - 1.
// (t + m p) / 2^64 = (t >> 64) + m (p + 1) / 2^64 as t_0 = m.
inline void redc(uint64_t r[4], const uint64_t t[8]) noexcept {
    uint64_t a[8] = {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]};
    uint64_t top = 0;  // carry owed to limb i + 4 by the previous round
    for (int i = 0; i < 4; ++i) {
        uint64_t m = a[i], u = m << 32, v = m >> 32, bw, c;
        uint64_t x0 = sbb(m, u, 0, bw);
        uint64_t x1 = sbb(0, v, bw, bw);
        uint64_t x2 = sbb(0, u, bw, bw);
        uint64_t x3 = sbb(m, v, bw, bw) + top;  // < 2^64 (see above)
        a[i + 1] = adc(a[i + 1], x0, 0, c);
        a[i + 2] = adc(a[i + 2], x1, c, c);
        a[i + 3] = adc(a[i + 3], x2, c, c);
        a[i + 4] = adc(a[i + 4], x3, c, top);
    }
    // top:a[7..4] < 2p: subtract p unless that borrows.
    uint64_t bw, s0, s1, s2, s3;
    s0 = sbb(a[4], kP[0], 0, bw);
    s1 = sbb(a[5], kP[1], bw, bw);
    s2 = sbb(a[6], kP[2], bw, bw);
    s3 = sbb(a[7], kP[3], bw, bw);
    (void)sbb(top, 0, bw, bw);
    uint64_t keep = ct::value_barrier(0 - bw);
    r[0] = sel(keep, a[4], s0);
    r[1] = sel(keep, a[5], s1);
    r[2] = sel(keep, a[6], s2);
    r[3] = sel(keep, a[7], s3);
}

inline void fe_mul_generic(Fe &r, const Fe &a, const Fe &b) noexcept {
    uint64_t t[8];
    limb::mul_wide(t, a.v, b.v);
    redc(r.v, t);
}
inline void fe_sqr_generic(Fe &r, const Fe &a) noexcept {
    uint64_t t[8];
    limb::sqr_wide(t, a.v);
    redc(r.v, t);
}

#if defined(MVT_CURVE_ADX)
// True when the MULX/ADX products may be used; tests switch the features
// off to run the portable products on the same machine.
inline bool use_adx() noexcept { return cpu::has(cpu::kBmi2 | cpu::kAdx); }
// Out-of-line portable products, so that each call site inlines only the
// dispatch.
void fe_mul_portable(Fe &r, const Fe &a, const Fe &b) noexcept;
void fe_sqr_portable(Fe &r, const Fe &a) noexcept;
#endif

}  // namespace field_detail

#if defined(MVT_CURVE_ADX)
inline void fe_add(Fe &r, const Fe &a, const Fe &b) noexcept { field_detail::fe_add_asm(r.v, a.v, b.v); }
inline void fe_sub(Fe &r, const Fe &a, const Fe &b) noexcept { field_detail::fe_sub_asm(r.v, a.v, b.v); }
inline void fe_neg(Fe &r, const Fe &a) noexcept {
    const uint64_t zero[4] = {0, 0, 0, 0};
    field_detail::fe_sub_asm(r.v, zero, a.v);
}
#else
inline void fe_add(Fe &r, const Fe &a, const Fe &b) noexcept { limb::mod_add(r.v, a.v, b.v, field_detail::kP); }
inline void fe_sub(Fe &r, const Fe &a, const Fe &b) noexcept { limb::mod_sub(r.v, a.v, b.v, field_detail::kP); }
inline void fe_neg(Fe &r, const Fe &a) noexcept {
    const uint64_t zero[4] = {0, 0, 0, 0};
    limb::mod_sub(r.v, zero, a.v, field_detail::kP);
}
#endif
#if defined(MVT_CURVE_ADX)
inline void fe_mul(Fe &r, const Fe &a, const Fe &b) noexcept {
    if (field_detail::use_adx()) {  // public: processor feature
        field_detail::fe_mul_adx(r.v, a.v, b.v);
    } else {
        field_detail::fe_mul_portable(r, a, b);
    }
}
inline void fe_sqr(Fe &r, const Fe &a) noexcept {
    if (field_detail::use_adx()) {  // public: processor feature
        field_detail::fe_sqr_adx(r.v, a.v);
    } else {
        field_detail::fe_sqr_portable(r, a);
    }
}
#else
inline void fe_mul(Fe &r, const Fe &a, const Fe &b) noexcept { field_detail::fe_mul_generic(r, a, b); }
inline void fe_sqr(Fe &r, const Fe &a) noexcept { field_detail::fe_sqr_generic(r, a); }
#endif
}  // namespace mvt::curve
