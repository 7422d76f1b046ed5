// 64-bit limb primitives shared by the field and scalar code where limbs are
// 64 bits (limb_width.h): the products come from the compiler's 128-bit
// type. Nothing here branches on its operands.
#pragma once

#include <cstdint>

#include "common/ct.h"
#include "sm2/curve/limb_bytes.h"
#include "sm2/curve/limb_width.h"

#if !defined(MVT_CURVE_LIMB64)
#error "limb.h is the 64-bit limb code: include limb32.h where limbs are 32 bits"
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mvt::curve::limb {

using u128 = unsigned __int128;
#if defined(__x86_64__) && defined(__GNUC__)
// field_adx.h: MULX/ADX Montgomery products, chosen at run time.
#define MVT_CURVE_ADX 1
#endif

// a*b + c + d as hi:lo; (2^64-1)^2 + 2(2^64-1) = 2^128 - 1, so it never overflows.
inline uint64_t mac(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t &hi) noexcept {
    u128 t = static_cast<u128>(a) * b + c + d;
    hi = static_cast<uint64_t>(t >> 64);
    return static_cast<uint64_t>(t);
}
#if defined(__x86_64__)
// The carry-flag intrinsics give clean adc/sbb chains; a 128-bit sum does not
// with every compiler.
// a + b + cin, cin in {0, 1}; cout in {0, 1}.
inline uint64_t adc(uint64_t a, uint64_t b, uint64_t cin, uint64_t &cout) noexcept {
    unsigned long long r;
    cout = _addcarry_u64(static_cast<unsigned char>(cin), a, b, &r);
    return r;
}
// a - b - bin, bin in {0, 1}; bout in {0, 1}.
inline uint64_t sbb(uint64_t a, uint64_t b, uint64_t bin, uint64_t &bout) noexcept {
    unsigned long long r;
    bout = _subborrow_u64(static_cast<unsigned char>(bin), a, b, &r);
    return r;
}
#else
inline uint64_t adc(uint64_t a, uint64_t b, uint64_t cin, uint64_t &cout) noexcept {
    u128 t = static_cast<u128>(a) + b + cin;
    cout = static_cast<uint64_t>(t >> 64);
    return static_cast<uint64_t>(t);
}
inline uint64_t sbb(uint64_t a, uint64_t b, uint64_t bin, uint64_t &bout) noexcept {
    u128 t = static_cast<u128>(a) - b - bin;
    bout = static_cast<uint64_t>(t >> 64) & 1;
    return static_cast<uint64_t>(t);
}
#endif

// mask ? a : b per limb. Each limb passes a value barrier: besides keeping
// the mask arithmetic, this stops the vectoriser from pairing limbs into
// 128-bit loads of values just stored as 64-bit words (a store-forwarding
// stall on every call).
inline uint64_t sel(uint64_t mask, uint64_t a, uint64_t b) noexcept {
    return ct::value_barrier((a & mask) | (b & ~mask));
}

// r = a*b/2^256 mod m for a, b < m < 2^256, m odd, n0 = -m^-1 mod 2^64
// (word-serial Montgomery, CIOS). Invariant after each round: t < 2m, so
// t[4] <= 1; one conditional subtraction gives r < m.
inline void mont_mul(uint64_t r[4], const uint64_t a[4], const uint64_t b[4], const uint64_t m[4],
                     uint64_t n0) noexcept {
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, c, t5, q;
    for (int i = 0; i < 4; ++i) {
        uint64_t bi = b[i];
        t0 = mac(a[0], bi, t0, 0, c);
        t1 = mac(a[1], bi, t1, c, c);
        t2 = mac(a[2], bi, t2, c, c);
        t3 = mac(a[3], bi, t3, c, c);
        t4 = adc(t4, c, 0, t5);
        q = t0 * n0;                   // n0 == 1 for p: the multiply folds away
        (void)mac(q, m[0], t0, 0, c);  // low word is zero by the choice of q
        t0 = mac(q, m[1], t1, c, c);
        t1 = mac(q, m[2], t2, c, c);
        t2 = mac(q, m[3], t3, c, c);
        t3 = adc(t4, c, 0, c);
        t4 = t5 + c;
    }
    // t4:t3..t0 < 2m: subtract m, keep the difference unless it borrowed.
    uint64_t bw, s0, s1, s2, s3;
    s0 = sbb(t0, m[0], 0, bw);
    s1 = sbb(t1, m[1], bw, bw);
    s2 = sbb(t2, m[2], bw, bw);
    s3 = sbb(t3, m[3], bw, bw);
    (void)sbb(t4, 0, bw, bw);
    uint64_t keep = ct::value_barrier(0 - bw);  // all-ones: t < m, keep t
    r[0] = sel(keep, t0, s0);
    r[1] = sel(keep, t1, s1);
    r[2] = sel(keep, t2, s2);
    r[3] = sel(keep, t3, s3);
}

// t = a * b, 512 bits (operand scanning). Each row's four products are
// added as a low-word chain and a high-word chain, two carry chains that
// need no 128-bit additions.
inline void mul_wide(uint64_t t[8], const uint64_t a[4], const uint64_t b[4]) noexcept {
    uint64_t h0, h1, h2, h3, c;
    t[0] = mac(a[0], b[0], 0, 0, h0);
    uint64_t l1 = mac(a[1], b[0], 0, 0, h1);
    uint64_t l2 = mac(a[2], b[0], 0, 0, h2);
    uint64_t l3 = mac(a[3], b[0], 0, 0, h3);
    t[1] = adc(l1, h0, 0, c);
    t[2] = adc(l2, h1, c, c);
    t[3] = adc(l3, h2, c, c);
    t[4] = h3 + c;  // a * b0 < 2^320
    for (int i = 1; i < 4; ++i) {
        uint64_t bi = b[i], l0;
        l0 = mac(a[0], bi, 0, 0, h0);
        l1 = mac(a[1], bi, 0, 0, h1);
        l2 = mac(a[2], bi, 0, 0, h2);
        l3 = mac(a[3], bi, 0, 0, h3);
        uint64_t c1, c2;
        t[i] = adc(t[i], l0, 0, c1);
        t[i + 1] = adc(t[i + 1], l1, c1, c1);
        t[i + 2] = adc(t[i + 2], l2, c1, c1);
        t[i + 3] = adc(t[i + 3], l3, c1, c1);
        t[i + 1] = adc(t[i + 1], h0, 0, c2);
        t[i + 2] = adc(t[i + 2], h1, c2, c2);
        t[i + 3] = adc(t[i + 3], h2, c2, c2);
        t[i + 4] = h3 + c1 + c2;  // the partial product is < 2^(64(i+5)): no overflow
    }
}

// t = a^2, 512 bits: six cross products, doubled, plus four squares.
inline void sqr_wide(uint64_t t[8], const uint64_t a[4]) noexcept {
    uint64_t c, c2;
    // cross products a_i a_j, i < j, into t[1..6]
    t[1] = mac(a[0], a[1], 0, 0, c);
    t[2] = mac(a[0], a[2], 0, c, c);
    t[3] = mac(a[0], a[3], 0, c, c);
    t[4] = c;
    t[3] = mac(a[1], a[2], t[3], 0, c);
    t[4] = mac(a[1], a[3], t[4], c, c);
    t[5] = c;
    t[5] = mac(a[2], a[3], t[5], 0, c);
    t[6] = c;
    // double: shift left by one bit
    t[7] = t[6] >> 63;
    t[6] = (t[6] << 1) | (t[5] >> 63);
    t[5] = (t[5] << 1) | (t[4] >> 63);
    t[4] = (t[4] << 1) | (t[3] >> 63);
    t[3] = (t[3] << 1) | (t[2] >> 63);
    t[2] = (t[2] << 1) | (t[1] >> 63);
    t[1] = t[1] << 1;
    // add the squares a_i^2 at limb 2i
    uint64_t lo, hi;
    lo = mac(a[0], a[0], 0, 0, hi);
    t[0] = lo;
    t[1] = adc(t[1], hi, 0, c);
    lo = mac(a[1], a[1], 0, 0, hi);
    t[2] = adc(t[2], lo, c, c);
    t[3] = adc(t[3], hi, c, c);
    lo = mac(a[2], a[2], 0, 0, hi);
    t[4] = adc(t[4], lo, c, c);
    t[5] = adc(t[5], hi, c, c);
    lo = mac(a[3], a[3], 0, 0, hi);
    t[6] = adc(t[6], lo, c, c);
    t[7] = adc(t[7], hi, c, c2);
    (void)c2;  // a^2 < 2^512: no carry out
}

// r = a + b mod m for a, b < m.
inline void mod_add(uint64_t r[4], const uint64_t a[4], const uint64_t b[4], const uint64_t m[4]) noexcept {
    uint64_t c, bw, t[4], s[4];
    t[0] = adc(a[0], b[0], 0, c);
    t[1] = adc(a[1], b[1], c, c);
    t[2] = adc(a[2], b[2], c, c);
    t[3] = adc(a[3], b[3], c, c);
    s[0] = sbb(t[0], m[0], 0, bw);
    s[1] = sbb(t[1], m[1], bw, bw);
    s[2] = sbb(t[2], m[2], bw, bw);
    s[3] = sbb(t[3], m[3], bw, bw);
    (void)sbb(c, 0, bw, bw);
    uint64_t keep = ct::value_barrier(0 - bw);
    for (int i = 0; i < 4; ++i) r[i] = sel(keep, t[i], s[i]);
}

// r = a - b mod m for a, b < m.
inline void mod_sub(uint64_t r[4], const uint64_t a[4], const uint64_t b[4], const uint64_t m[4]) noexcept {
    uint64_t c, bw, t[4];
    t[0] = sbb(a[0], b[0], 0, bw);
    t[1] = sbb(a[1], b[1], bw, bw);
    t[2] = sbb(a[2], b[2], bw, bw);
    t[3] = sbb(a[3], b[3], bw, bw);
    uint64_t add = ct::value_barrier(0 - bw);  // borrowed: add m back
    r[0] = ct::value_barrier(adc(t[0], m[0] & add, 0, c));
    r[1] = ct::value_barrier(adc(t[1], m[1] & add, c, c));
    r[2] = ct::value_barrier(adc(t[2], m[2] & add, c, c));
    r[3] = ct::value_barrier(adc(t[3], m[3] & add, c, c));
}

// All-ones if the 4-limb value a < m.
inline uint64_t less_than(const uint64_t a[4], const uint64_t m[4]) noexcept {
    uint64_t bw;
    (void)sbb(a[0], m[0], 0, bw);
    (void)sbb(a[1], m[1], bw, bw);
    (void)sbb(a[2], m[2], bw, bw);
    (void)sbb(a[3], m[3], bw, bw);
    return ct::value_barrier(0 - bw);
}

using limb_bytes::load_be;
using limb_bytes::store_be;

}  // namespace mvt::curve::limb
