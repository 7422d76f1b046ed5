// 32-bit limb primitives for the field and scalar code where limbs are 32
// bits (limb_width.h): eight little-endian words per 256-bit value, products
// from the 32x32->64 multiply every 32-bit processor has. Nothing here
// branches on or indexes by its operands.
//
// The values themselves stay in uint64_t v[4] (Fe, Scalar); split and join
// convert, which on a little-endian 32-bit target is register renaming. The
// functions at the end take and give that storage, with the names and
// meanings of limb.h, so that field.cpp and scalar.cpp read the same for
// both widths.
#pragma once

#include <cstdint>

#include "common/ct.h"
#include "sm2/curve/limb_bytes.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mvt::curve::limb32 {

using u32 = uint32_t;
using u64 = uint64_t;

inline void split(u32 w[8], const u64 v[4]) noexcept {
    for (int i = 0; i < 4; ++i) {
        w[2 * i] = static_cast<u32>(v[i]);
        w[2 * i + 1] = static_cast<u32>(v[i] >> 32);
    }
}
inline void join(u64 v[4], const u32 w[8]) noexcept {
    for (int i = 0; i < 4; ++i) v[i] = w[2 * i] | (u64{w[2 * i + 1]} << 32);
}

#if defined(__i386__) || defined(__x86_64__)
// The carry-flag intrinsics give adc/sbb chains.
// a + b + cin, cin in {0, 1}; cout in {0, 1}.
inline u32 adc(u32 a, u32 b, u32 cin, u32 &cout) noexcept {
    unsigned int r;
    cout = _addcarry_u32(static_cast<unsigned char>(cin), a, b, &r);
    return r;
}
// a - b - bin, bin in {0, 1}; bout in {0, 1}.
inline u32 sbb(u32 a, u32 b, u32 bin, u32 &bout) noexcept {
    unsigned int r;
    bout = _subborrow_u32(static_cast<unsigned char>(bin), a, b, &r);
    return r;
}
#else
inline u32 adc(u32 a, u32 b, u32 cin, u32 &cout) noexcept {
    const u64 t = u64{a} + b + cin;
    cout = static_cast<u32>(t >> 32);
    return static_cast<u32>(t);
}
inline u32 sbb(u32 a, u32 b, u32 bin, u32 &bout) noexcept {
    const u64 t = u64{a} - b - bin;
    bout = static_cast<u32>(t >> 32) & 1;
    return static_cast<u32>(t);
}
#endif

// a*b + c + d as hi:lo; (2^32-1)^2 + 2(2^32-1) = 2^64 - 1: no overflow.
inline u32 mac(u32 a, u32 b, u32 c, u32 d, u32 &hi) noexcept {
    const u64 t = u64{a} * b + c + d;
    hi = static_cast<u32>(t >> 32);
    return static_cast<u32>(t);
}

// mask ? a : b, through a value barrier.
inline u32 sel(u32 mask, u32 a, u32 b) noexcept { return ct::value_barrier((a & mask) | (b & ~mask)); }

// r = (top:t) - m if that does not borrow, else t; for top:t < 2m.
inline void sub_if_above(u32 r[8], const u32 t[8], u32 top, const u32 m[8]) noexcept {
    u32 s[8], bw = 0;
    for (int i = 0; i < 8; ++i) s[i] = sbb(t[i], m[i], bw, bw);
    (void)sbb(top, 0, bw, bw);
    const u32 keep = ct::value_barrier(0u - bw);  // borrowed: t < m, keep t
    for (int i = 0; i < 8; ++i) r[i] = sel(keep, t[i], s[i]);
}

// t = a * b, 512 bits, by columns (product scanning): column k sums its
// products into c2:c1:c0 (at most 8 products < 2^64 and the carry in: c2 < 9).
inline void mul_wide(u32 t[16], const u32 a[8], const u32 b[8]) noexcept {
    u32 c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 15
    for (int k = 0; k < 15; ++k) {
#pragma GCC unroll 8
        for (int i = (k < 8 ? 0 : k - 7); i <= (k < 8 ? k : 7); ++i) {
            const u64 p = u64{a[i]} * b[k - i];
            u32 c;
            c0 = adc(c0, static_cast<u32>(p), 0, c);
            c1 = adc(c1, static_cast<u32>(p >> 32), c, c);
            c2 += c;
        }
        t[k] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    t[15] = c0;
}

// t = a^2, 512 bits: per column the cross products a_i a_j (i < j) once,
// doubled, then the square a_(k/2)^2 and the carry from below.
inline void sqr_wide(u32 t[16], const u32 a[8]) noexcept {
    u32 c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 15
    for (int k = 0; k < 15; ++k) {
        u32 d0 = 0, d1 = 0, d2 = 0, c;
#pragma GCC unroll 4
        for (int i = (k < 8 ? 0 : k - 7); i < k - i; ++i) {
            const u64 p = u64{a[i]} * a[k - i];
            d0 = adc(d0, static_cast<u32>(p), 0, c);
            d1 = adc(d1, static_cast<u32>(p >> 32), c, c);
            d2 += c;
        }
        // double: d2 < 4, so 2 d2 + 1 fits
        d2 = (d2 << 1) | (d1 >> 31);
        d1 = (d1 << 1) | (d0 >> 31);
        d0 <<= 1;
        if ((k & 1) == 0) {  // public: column parity
            const u64 p = u64{a[k / 2]} * a[k / 2];
            d0 = adc(d0, static_cast<u32>(p), 0, c);
            d1 = adc(d1, static_cast<u32>(p >> 32), c, c);
            d2 += c;
        }
        c0 = adc(c0, d0, 0, c);
        c1 = adc(c1, d1, c, c);
        c2 += d2 + c;
        t[k] = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
    t[15] = c0;
}

// r = a*b/2^256 mod m for a, b < m < 2^256, m odd, n0 = -m^-1 mod 2^32
// (word-serial Montgomery, CIOS). After each round t < 2m, so t[8] <= 1.
inline void mont_mul(u32 r[8], const u32 a[8], const u32 b[8], const u32 m[8], u32 n0) noexcept {
    u32 t[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        u32 c = 0;
        for (int j = 0; j < 8; ++j) t[j] = mac(a[j], b[i], t[j], c, c);
        t[8] = adc(t[8], c, 0, c);
        t[9] = c;
        const u32 q = t[0] * n0;
        (void)mac(q, m[0], t[0], 0, c);  // low word is zero by the choice of q
        for (int j = 1; j < 8; ++j) t[j - 1] = mac(q, m[j], t[j], c, c);
        t[7] = adc(t[8], c, 0, c);
        t[8] = t[9] + c;
    }
    sub_if_above(r, t, t[8], m);
}

// r = a + b mod m for a, b < m.
inline void mod_add(u32 r[8], const u32 a[8], const u32 b[8], const u32 m[8]) noexcept {
    u32 t[8], c = 0;
    for (int i = 0; i < 8; ++i) t[i] = adc(a[i], b[i], c, c);
    sub_if_above(r, t, c, m);
}

// r = a - b mod m for a, b < m.
inline void mod_sub(u32 r[8], const u32 a[8], const u32 b[8], const u32 m[8]) noexcept {
    u32 t[8], bw = 0, c = 0;
    for (int i = 0; i < 8; ++i) t[i] = sbb(a[i], b[i], bw, bw);
    const u32 add = ct::value_barrier(0u - bw);  // borrowed: add m back
    for (int i = 0; i < 8; ++i) r[i] = ct::value_barrier(adc(t[i], m[i] & add, c, c));
}

// All-ones if a < m.
inline u32 less_than(const u32 a[8], const u32 m[8]) noexcept {
    u32 bw = 0;
    for (int i = 0; i < 8; ++i) (void)sbb(a[i], m[i], bw, bw);
    return ct::value_barrier(0u - bw);
}

// ---- the same operations on the uint64_t v[4] storage (limb.h's names) ----

// r = op(a, b, m) on the words of the stored values.
template <typename Op>
inline void on_words(u64 r[4], const u64 a[4], const u64 b[4], const u64 m[4], Op op) noexcept {
    u32 x[8], y[8], mm[8], z[8];
    split(x, a);
    split(y, b);
    split(mm, m);
    op(z, x, y, mm);
    join(r, z);
}
inline void mont_mul(u64 r[4], const u64 a[4], const u64 b[4], const u64 m[4], u64 n0) noexcept {
    // -m^-1 mod 2^32 is the low word of -m^-1 mod 2^64.
    on_words(r, a, b, m,
             [n0](u32 *z, const u32 *x, const u32 *y, const u32 *mm) { mont_mul(z, x, y, mm, static_cast<u32>(n0)); });
}
inline void mod_add(u64 r[4], const u64 a[4], const u64 b[4], const u64 m[4]) noexcept {
    on_words(r, a, b, m, [](u32 *z, const u32 *x, const u32 *y, const u32 *mm) { mod_add(z, x, y, mm); });
}
inline void mod_sub(u64 r[4], const u64 a[4], const u64 b[4], const u64 m[4]) noexcept {
    on_words(r, a, b, m, [](u32 *z, const u32 *x, const u32 *y, const u32 *mm) { mod_sub(z, x, y, mm); });
}
// All-ones (64-bit) if a < m.
inline u64 less_than(const u64 a[4], const u64 m[4]) noexcept {
    u32 x[8], mm[8];
    split(x, a);
    split(mm, m);
    const u32 lt = less_than(x, mm);
    return (u64{lt} << 32) | lt;
}

using limb_bytes::load_be;
using limb_bytes::store_be;

}  // namespace mvt::curve::limb32
