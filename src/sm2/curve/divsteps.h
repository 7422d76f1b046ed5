// One batch of Bernstein-Yang divsteps on the low bits of f and g, for
// modinv.cpp: returns zeta after the batch and the batch's transition matrix.
// Branch-free; with 64-bit limbs on x86-64 each step is a run of conditional
// moves.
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
using Word = uint64_t;
using SWord = int64_t;
using Half = int32_t;
// 59 steps per batch, in packed runs of 30 and 29, and the matrix comes
// back multiplied by 8: applied to 62-bit limbs it divides by 2^62, with
// |u| + |v| <= 2^62 still. Ten batches make the 590 steps.
inline constexpr int kSteps = 59;
#else
using Word = uint32_t;
using SWord = int32_t;
using Half = int16_t;
// 30 steps per batch, in packed runs of 10, for 30-bit limbs; 20 batches
// make 600 >= 590 steps.
inline constexpr int kSteps = 30;
#endif
inline constexpr int kHalf = 4 * sizeof(Word);  // bits of a packed entry

struct Trans {
    SWord u, v, q, r;
};

// n steps, the matrix packed two entries a word: pf = u + 2^h v,
// pg = q + 2^h r (mod 2^2h, h = kHalf). Every operation of a step is linear
// in the rows, so the packed words follow the same sums, swaps and
// doublings as f and g; |entries| <= 2^n < 2^(h-1) keeps the halves apart.
template <int n>
inline SWord packed_steps(SWord zeta, Word f, Word g, Trans &t) noexcept {
    static_assert(n <= kHalf - 2);
    Word pf = 1, pg = Word{1} << kHalf;
#if defined(MVT_CURVE_LIMB64) && defined(__x86_64__)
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
        Word s = static_cast<Word>(zeta >> (2 * kHalf - 1));  // all-ones when zeta < 0
        const Word odd = ct::value_barrier(Word{0} - (g & 1));
        const Word x = (f ^ s) - s, y = (pf ^ s) - s;  // -f, -pf when zeta < 0
        s = ct::value_barrier(s & odd);                // swap
        const Word tf = (f ^ g) & s, tp = (pf ^ pg) & s;
        g += x & odd;
        pg += y & odd;
        f ^= tf;  // the old g on a swap
        pf ^= tp;
        zeta = static_cast<SWord>((static_cast<Word>(zeta) ^ s) - 1);  // -zeta - 2 or zeta - 1
        g >>= 1;
        pf <<= 1;
    }
#endif
    t.u = static_cast<Half>(pf);
    t.v = static_cast<SWord>(pf - static_cast<Word>(t.u)) >> kHalf;
    t.q = static_cast<Half>(pg);
    t.r = static_cast<SWord>(pg - static_cast<Word>(t.q)) >> kHalf;
    return zeta;
}

// f and g carried past the n steps of t on their low word: exact in the
// bits that were known less n.
template <int n>
inline void advance(Word &f, Word &g, const Trans &t) noexcept {
    const Word fn = static_cast<Word>(t.u) * f + static_cast<Word>(t.v) * g;
    const Word gn = static_cast<Word>(t.q) * f + static_cast<Word>(t.r) * g;
    f = static_cast<Word>(static_cast<SWord>(fn) >> n);
    g = static_cast<Word>(static_cast<SWord>(gn) >> n);
}

// b a, the matrix of a's steps followed by b's (entries within the word).
inline Trans then(const Trans &b, const Trans &a) noexcept {
    return {b.u * a.u + b.v * a.q, b.u * a.v + b.v * a.r, b.q * a.u + b.r * a.q, b.q * a.v + b.r * a.r};
}

// A batch on the low limbs of f and g (B = 62 or 30 known bits), the runs'
// matrices left in the caller's scratch, to be wiped once at its end. Out
// of line: the unrolled steps are some 5 KB, one copy for every batch of
// both moduli.
[[gnu::noinline]] inline SWord batch(SWord zeta, Word f, Word g, Trans &t, Trans (&run)[2]) noexcept {
#if defined(MVT_CURVE_LIMB64)
    zeta = packed_steps<30>(zeta, f, g, run[0]);
    advance<30>(f, g, run[0]);  // 32 exact bits, 29 needed
    zeta = packed_steps<29>(zeta, f, g, run[1]);
    t = then(run[1], run[0]);  // |entries| <= 2^59
    t = {8 * t.u, 8 * t.v, 8 * t.q, 8 * t.r};
#else
    zeta = packed_steps<10>(zeta, f, g, run[0]);
    advance<10>(f, g, run[0]);  // 20 exact bits
    zeta = packed_steps<10>(zeta, f, g, run[1]);
    advance<10>(f, g, run[1]);  // 10 exact bits
    run[0] = then(run[1], run[0]);
    zeta = packed_steps<10>(zeta, f, g, run[1]);
    t = then(run[1], run[0]);  // |entries| <= 2^30
#endif
    return zeta;
}

}  // namespace mvt::curve::divsteps_detail
