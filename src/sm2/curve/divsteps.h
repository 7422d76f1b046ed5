// One batch of Bernstein-Yang divsteps on the low bits of f and g, for
// modinv.cpp: returns zeta after the batch and the batch's transition matrix.
// Branch-free; on x86-64 each step is a run of conditional moves.
//
// A step on (zeta, f, g), f odd, zeta = -(delta + 1/2):
//   zeta < 0 and g odd (swap):  (zeta, f, g) <- (-zeta - 2, g, (g - f) / 2)
//   g odd:                      (zeta, f, g) <- (zeta - 1, f, (g + f) / 2)
//   otherwise:                  (zeta, f, g) <- (zeta - 1, f, g / 2)
// The matrix [[u, v], [q, r]] of j steps satisfies 2^j (f', g') =
// [[u, v], [q, r]] (f, g): the f row doubles at each step instead of the
// g row halving, so that the entries stay integers, with |u| + |v| <= 2^j
// and |q| + |r| <= 2^j.
#pragma once

#include <cstdint>

#include "common/ct.h"
#include "sm2/curve/limb_width.h"

namespace mvt::curve::divsteps_detail {

#if defined(MVT_CURVE_LIMB64)

struct Trans {
    int64_t u, v, q, r;
};

// 59 steps per batch, and the matrix comes back multiplied by 8: applied to
// 62-bit limbs it divides by 2^62, with |u| + |v| <= 2^62 still. Ten
// batches make the 590 steps that 256-bit inputs need.
inline constexpr int kSteps = 59;

// n <= 30 steps, the matrix packed two entries a word: pf = u + 2^32 v,
// pg = q + 2^32 r (mod 2^64). Every operation of a step is linear in the
// rows, so the packed words follow the same sums, swaps and doublings as
// f and g; |entries| <= 2^30 keeps each 32-bit half apart.
template <int n>
inline int64_t packed_steps(int64_t zeta, uint64_t f, uint64_t g, Trans &t) noexcept {
    static_assert(n <= 30);
    uint64_t pf = 1, pg = uint64_t{1} << 32;
#if defined(__x86_64__)
    uint64_t swap_bit = static_cast<uint64_t>(zeta) >> 63;  // 1 when zeta < 0
#pragma GCC unroll 30
    for (int i = 0; i < n; ++i) {
        uint64_t sum, diff, psum, pdiff, nzeta;
        // sum and diff are g + f and g - f, taken for odd g, diff on a swap.
        __asm__(
            "lea (%[g],%[f]), %[sum]\n\t"
            "mov %[g], %[diff]\n\t"
            "sub %[f], %[diff]\n\t"
            "lea (%[pg],%[pf]), %[psum]\n\t"
            "mov %[pg], %[pdiff]\n\t"
            "sub %[pf], %[pdiff]\n\t"
            "mov %[zeta], %[nzeta]\n\t"
            "not %[nzeta]\n\t"  // -zeta - 1
            "test %[swap_bit], %[g]\n\t"
            "cmovnz %[diff], %[sum]\n\t"
            "cmovnz %[pdiff], %[psum]\n\t"
            "cmovnz %[g], %[f]\n\t"
            "cmovnz %[pg], %[pf]\n\t"
            "cmovnz %[nzeta], %[zeta]\n\t"
            "test $1, %[g]\n\t"
            "cmovnz %[sum], %[g]\n\t"
            "cmovnz %[psum], %[pg]\n\t"
            "sub $1, %[zeta]\n\t"
            "sets %b[swap_bit]\n\t"  // bits 8 to 63 stay 0
            "shr $1, %[g]\n\t"
            "add %[pf], %[pf]\n\t"
            : [f] "+r"(f), [g] "+r"(g), [pf] "+r"(pf), [pg] "+r"(pg), [zeta] "+r"(zeta), [swap_bit] "+r"(swap_bit),
              [sum] "=&r"(sum), [diff] "=&r"(diff), [psum] "=&r"(psum), [pdiff] "=&r"(pdiff), [nzeta] "=&r"(nzeta)
            :
            : "cc");
    }
#else
    for (int i = 0; i < n; ++i) {
        uint64_t s = static_cast<uint64_t>(zeta >> 63);  // all-ones when zeta < 0
        const uint64_t odd = ct::value_barrier(uint64_t{0} - (g & 1));
        const uint64_t x = (f ^ s) - s, y = (pf ^ s) - s;  // -f, -pf when zeta < 0
        s = ct::value_barrier(s & odd);                    // swap
        const uint64_t tf = (f ^ g) & s, tp = (pf ^ pg) & s;
        g += x & odd;
        pg += y & odd;
        f ^= tf;  // the old g on a swap
        pf ^= tp;
        zeta = static_cast<int64_t>((static_cast<uint64_t>(zeta) ^ s) - 1);
        g >>= 1;
        pf <<= 1;
    }
#endif
    t.u = static_cast<int32_t>(pf);
    t.v = static_cast<int64_t>(pf - static_cast<uint64_t>(t.u)) >> 32;
    t.q = static_cast<int32_t>(pg);
    t.r = static_cast<int64_t>(pg - static_cast<uint64_t>(t.q)) >> 32;
    return zeta;
}

// 30 packed steps, f and g carried past them on their low 64 bits (low 32
// exact from 62 known bits: enough for the next 29), 29 more, and the two
// matrices multiplied (|entries| <= 2^59: the products fit). The halves'
// matrices are the caller's, to be wiped once at its end.
inline int64_t batch(int64_t zeta, uint64_t f, uint64_t g, Trans &t, Trans (&half)[2]) noexcept {
    Trans &a = half[0], &b = half[1];
    zeta = packed_steps<30>(zeta, f, g, a);
    const uint64_t f1 = static_cast<uint64_t>(
        static_cast<int64_t>(static_cast<uint64_t>(a.u) * f + static_cast<uint64_t>(a.v) * g) >> 30);
    const uint64_t g1 = static_cast<uint64_t>(
        static_cast<int64_t>(static_cast<uint64_t>(a.q) * f + static_cast<uint64_t>(a.r) * g) >> 30);
    zeta = packed_steps<kSteps - 30>(zeta, f1, g1, b);
    t.u = 8 * (b.u * a.u + b.v * a.q);
    t.v = 8 * (b.u * a.v + b.v * a.r);
    t.q = 8 * (b.q * a.u + b.r * a.q);
    t.r = 8 * (b.q * a.v + b.r * a.r);
    return zeta;
}

#else

struct Trans {
    int32_t u, v, q, r;
};

inline constexpr int kSteps = 30;  // 20 batches: 600 >= 590 steps

// The steps with the four entries in their own words.
inline int32_t batch(int32_t zeta, uint32_t f, uint32_t g, Trans &t, Trans (&)[2]) noexcept {
    uint32_t u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < kSteps; ++i) {
        uint32_t s = static_cast<uint32_t>(zeta >> 31);  // all-ones when zeta < 0
        const uint32_t odd = ct::value_barrier(uint32_t{0} - (g & 1));
        const uint32_t x = (f ^ s) - s, y = (u ^ s) - s, z = (v ^ s) - s;
        g += x & odd;
        q += y & odd;
        r += z & odd;
        s = ct::value_barrier(s & odd);                                      // swap
        zeta = static_cast<int32_t>((static_cast<uint32_t>(zeta) ^ s) - 1);  // -zeta - 2 or zeta - 1
        f += g & s;                                                          // f + (g - f): the old g
        u += q & s;
        v += r & s;
        g >>= 1;
        u <<= 1;
        v <<= 1;
    }
    t.u = static_cast<int32_t>(u);
    t.v = static_cast<int32_t>(v);
    t.q = static_cast<int32_t>(q);
    t.r = static_cast<int32_t>(r);
    return zeta;
}

#endif

}  // namespace mvt::curve::divsteps_detail
