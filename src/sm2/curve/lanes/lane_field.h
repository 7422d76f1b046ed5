// The SM2 field modulo p in lanes: one element per lane, five 52-bit limbs
// per element, limb i of every lane in vector i ("limb-sliced"), so that a
// product is 25 lane-wise 52 x 52-bit multiply-adds of each low and high
// half. Written once over a lane backend B (ifma.h: AVX-512 IFMA, eight
// lanes; the tests' portable backend: the same code in the compiler's
// vector extensions), so that the code the constant-time check runs is this
// code. Nothing here branches on a value or computes an address from one.
// The AVX2 lanes have a field of their own with the same operations
// (lane_field29.h: nine 29-bit limbs); the point formulas and scalar
// multiplications are templates over either field.
//
// Montgomery form with R = 2^260 (five rounds of 52 bits), not the 2^256 of
// the 4 x 64-bit code: a lane element holds x 2^260 mod p. Conversions to
// and from Fe (x 2^256 mod p) multiply by 16 and by 1/16.
//
// Bounds, in multiples of p. A "normalised" element has limbs 0..3 below
// 2^52 and a value below 2^260 (so limb 4 is below 2^52 too), as the 52-bit
// multiply-adds need; a "reduced" one is normalised and below 2p. mul() and
// sqr() take normalised elements a < k_a p, b < k_b p and return one below
// ab / 2^260 + p < (1 + k_a k_b / 16) p: a reduced one when k_a k_b <= 16.
// reduce() returns a reduced element from any lazy value, normalise() the
// same value normalised. add(), sub() and sub_reduced() are lazy: limb-wise,
// no carries, their results feed only further sums, reduce() and
// normalise(). The point formulas state the bound of every value they make;
// the tests check each operation's at its edges.
#pragma once

#include <cstdint>

#include "sm2/curve/domain.h"
#include "sm2/curve/lanes/lanes.h"

// Every loop over limbs or lanes is unrolled completely, so that the limbs
// stay in registers (a loop left rolled indexes its arrays, which then live
// in memory).
#define MVT_LANES_UNROLL _Pragma("GCC unroll 16")
// The pieces of a product stay in the product: out of line, their arrays of
// limbs would pass through memory.
#define MVT_LANES_INLINE __attribute__((always_inline)) inline

namespace mvt::curve::lanes {

// Five 52-bit limbs, least significant first.
struct Limbs52 {
    uint64_t v[5];
};

namespace field_constants {

// For either field's limbs (kN limbs of kBits bits, Limbs holding v[kN]):
// the limbs of a, least significant first, the top one taking the rest.
template <class Limbs, int kN, int kBits>
constexpr Limbs split_limbs(const constants::U256 &a) {
    Limbs r{};
    for (int i = 0; i < kN; ++i) {
        const int bit = kBits * i, w = bit / 64, off = bit % 64;
        uint64_t x = a.v[w] >> off;
        if (off + kBits > 64 && w + 1 < 4) x |= a.v[w + 1] << (64 - off);
        r.v[i] = i < kN - 1 ? x & ((uint64_t{1} << kBits) - 1) : x;
    }
    return r;
}
// a 2^shift with limbs normalised but the top one, which takes the rest.
template <class Limbs, int kN, int kBits>
constexpr Limbs shifted_limbs(const Limbs &a, int shift) {
    Limbs r{};
    uint64_t carry = 0;
    for (int i = 0; i < kN; ++i) {
        const uint64_t x = (a.v[i] << shift) + carry;
        r.v[i] = i < kN - 1 ? x & ((uint64_t{1} << kBits) - 1) : x;
        carry = x >> kBits;
    }
    return r;
}
// The same value with 2^borrow_bits moved down into each limb but the top
// one, so that they are at least 2^borrow_bits - 2^(borrow_bits - kBits)
// and a limb below that can be subtracted without going negative.
template <class Limbs, int kN, int kBits>
constexpr Limbs borrowed_limbs(const Limbs &a, int borrow_bits) {
    Limbs r = a;
    const uint64_t big = uint64_t{1} << borrow_bits, unit = uint64_t{1} << (borrow_bits - kBits);
    for (int i = 0; i < kN - 1; ++i) {
        r.v[i] += big;
        r.v[i + 1] -= unit;
    }
    return r;
}

inline constexpr uint64_t kMask52 = (uint64_t{1} << 52) - 1;

constexpr Limbs52 limbs52(const constants::U256 &a) { return split_limbs<Limbs52, 5, 52>(a); }
constexpr Limbs52 shifted(const Limbs52 &a, int shift) { return shifted_limbs<Limbs52, 5, 52>(a, shift); }
constexpr Limbs52 borrowed(const Limbs52 &a, int borrow_bits) { return borrowed_limbs<Limbs52, 5, 52>(a, borrow_bits); }

inline constexpr Limbs52 kP = limbs52(constants::kP);
// 32 p with limbs 0..3 at least 2^57 - 32: the offset of sub(); 2p with
// limbs 0..3 at least 2^53 - 2, that of sub_reduced(); 2p normalised.
inline constexpr Limbs52 kSubOffset = borrowed(shifted(kP, 5), 57);
inline constexpr Limbs52 kTwoP = borrowed(shifted(kP, 1), 53);
inline constexpr Limbs52 kTwoPNormal = shifted(kP, 1);
// 2^260 mod p (one), b 2^260 mod p, and 2^256 mod p as a plain number (a
// product by it divides the Montgomery factor by 16).
inline constexpr Limbs52 kOne = limbs52(constants::shift_mod(constants::kOne256, 260, constants::kP));
inline constexpr Limbs52 kB = limbs52(constants::shift_mod(constants::kB, 260, constants::kP));
inline constexpr Limbs52 kDivide16 = limbs52(constants::kPMontOne);

// p mod 2^52 = 2^52 - 1, so -p^-1 = 1 mod 2^52: a round's multiplier is
// the low limb itself, and limb 0 of m p needs no product. Limbs 2 and 3
// are 2^52 - 1 as well: m (p_2 2^104 + p_3 2^156) = m 2^208 - m 2^104.
static_assert(kP.v[0] == kMask52 && kP.v[2] == kMask52 && kP.v[3] == kMask52);
static_assert(kP.v[4] < (uint64_t{1} << 48));
static_assert(kSubOffset.v[4] > (uint64_t{1} << 53) - (uint64_t{1} << 22));

}  // namespace field_constants

template <class B>
struct LaneFe {
    typename B::V l[5];
};

// Limb by limb, for both lane fields (kN limbs; lane_field29.h too).
namespace limbwise {

// a - b + offset (each field says which limbs stay non-negative).
template <class B, int kN, class Fe, class Limbs>
MVT_LANES_INLINE void sub_offset(Fe &r, const Fe &a, const Fe &b, const Limbs &offset) noexcept {
    MVT_LANES_UNROLL
    for (int i = 0; i < kN; ++i) r.l[i] = B::sub(B::add(a.l[i], B::set1(offset.v[i])), b.l[i]);
}

// One carry pass of logical shifts for non-negative limbs: limbs 0..kN-2
// below 2^kBits, the top limb taking the rest.
template <class B, int kN, int kBits, class Fe>
MVT_LANES_INLINE void carry(Fe &r, const Fe &a) noexcept {
    const typename B::V mask = B::set1((uint64_t{1} << kBits) - 1);
    typename B::V c = B::zero();
    MVT_LANES_UNROLL
    for (int i = 0; i < kN - 1; ++i) {
        const typename B::V x = B::add(a.l[i], c);
        c = B::template srl<kBits>(x);
        r.l[i] = B::band(x, mask);
    }
    r.l[kN - 1] = B::add(a.l[kN - 1], c);
}

}  // namespace limbwise

// The limb work of the field, which the tests' integers modulo n on lanes
// (tests/support/lane_order.h) share.
template <class B>
struct LaneLimbs {
    using V = typename B::V;
    using Mask = typename B::Mask;
    using Fe = LaneFe<B>;

    // t_0..t_9 = a b by product scanning: t_k gains the low halves of a_i
    // b_j, i + j = k, and the high halves of those with i + j = k - 1.
    MVT_LANES_INLINE static void product(V t[10], const Fe &a, const Fe &b) noexcept {
        MVT_LANES_UNROLL
        for (int k = 0; k < 10; ++k) t[k] = B::zero();
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) {
            MVT_LANES_UNROLL
            for (int j = 0; j < 5; ++j) {
                t[i + j] = B::madd_lo(t[i + j], a.l[i], b.l[j]);
                t[i + j + 1] = B::madd_hi(t[i + j + 1], a.l[i], b.l[j]);
            }
        }
    }
    // r = t_5..t_9 after a reduction cleared t_0..t_4: one carry pass
    // (arithmetic shifts: the limbs may be negative, the value is not).
    MVT_LANES_INLINE static void top_half(Fe &r, V t[10]) noexcept {
        const V mask = B::set1(field_constants::kMask52);
        MVT_LANES_UNROLL
        for (int k = 5; k < 9; ++k) {
            t[k + 1] = B::add(t[k + 1], B::template sra<52>(t[k]));
            t[k] = B::band(t[k], mask);
        }
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) r.l[i] = t[5 + i];
    }
    // The same value with limbs 0..3 normalised, for non-negative limbs 0..3
    // below 2^61, limb 4 taking the rest.
    MVT_LANES_INLINE static void normalise(Fe &r, const Fe &a) noexcept { limbwise::carry<B, 5, 52>(r, a); }
    // a - m where that does not borrow, else a, for normalised a below 2m.
    static void subtract_if_not_below(Fe &r, const Fe &a, const Limbs52 &m) noexcept {
        const V mask = B::set1(field_constants::kMask52);
        V d[5], borrow = B::zero();
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) {
            const V x = B::sub(B::sub(a.l[i], B::set1(m.v[i])), borrow);
            borrow = B::template srl<63>(x);  // limbs below 2^52: a borrow sets the sign
            d[i] = i < 4 ? B::band(x, mask) : x;
        }
        const Mask keep = B::eq(borrow, B::set1(1));
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) r.l[i] = B::blend(keep, d[i], a.l[i]);
    }
    // Lanes equal to the normalised value m.
    static Mask equals(const Fe &a, const Limbs52 &m) noexcept {
        V d = B::bxor(a.l[0], B::set1(m.v[0]));
        MVT_LANES_UNROLL
        for (int i = 1; i < 5; ++i) d = B::bor(d, B::bxor(a.l[i], B::set1(m.v[i])));
        return B::eq(d, B::zero());
    }
};

template <class B>
struct Field {
    using Backend = B;
    using V = typename B::V;
    using Mask = typename B::Mask;
    using Fe = LaneFe<B>;
    using L = LaneLimbs<B>;
    using BaseRow = LaneBaseRow;
    static constexpr int kLimbs = 5;

    static Fe constant(const Limbs52 &c) noexcept {
        Fe r;
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) r.l[i] = B::set1(c.v[i]);
        return r;
    }
    static Fe one() noexcept { return constant(field_constants::kOne); }
    static Fe zero() noexcept { return constant(Limbs52{}); }

    // Lazy sum: limb-wise, no carry.
    static void add(Fe &r, const Fe &a, const Fe &b) noexcept {
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) r.l[i] = B::add(a.l[i], b.l[i]);
    }
    // Lazy difference a - b + 32 p. b's limbs 0..3 below 2^56 and limb 4
    // below 2^53 - 2^22 (a sum of up to eight reduced elements), so that
    // every limb stays non-negative; a's limbs below 2^60.
    static void sub(Fe &r, const Fe &a, const Fe &b) noexcept {
        limbwise::sub_offset<B, 5>(r, a, b, field_constants::kSubOffset);
    }
    // Lazy difference a - b + 2p for a reduced b: a value below a + 2p, for
    // normalise() only. Limbs 0..3 stay non-negative (the offset's are at
    // least 2^53 - 2); limb 4 may dip below zero until normalise() carries
    // into it, and ends non-negative, the value being positive.
    static void sub_reduced(Fe &r, const Fe &a, const Fe &b) noexcept {
        limbwise::sub_offset<B, 5>(r, a, b, field_constants::kTwoP);
    }
    // The same value normalised, for non-negative limbs 0..3 below 2^61 and
    // a value below 2^260.
    static void normalise(Fe &r, const Fe &a) noexcept { L::normalise(r, a); }

    // A lazy value (non-negative limbs below 2^60) to a reduced element. The
    // bits from 2^256 up, h < 2^13, come back as h (2^256 mod p) = h (2^224 +
    // 2^96 - 2^64 + 1): below 2^256 + 2^238 < 2p after one carry pass.
    static void reduce(Fe &r, const Fe &a) noexcept {
        const V h = B::template srl<48>(a.l[4]);
        Fe t;
        t.l[0] = B::add(a.l[0], h);
        t.l[1] = B::add(a.l[1], B::sub(B::template sll<44>(h), B::template sll<12>(h)));
        t.l[2] = a.l[2];
        t.l[3] = a.l[3];
        t.l[4] = B::add(B::band(a.l[4], B::set1((uint64_t{1} << 48) - 1)), B::template sll<16>(h));
        L::normalise(r, t);
    }

    // r = a b / 2^260 mod p for normalised a, b: below ab / 2^260 + p (a
    // reduced element for reduced a, b). Product scanning, then the
    // reduction.
    static void mul(Fe &r, const Fe &a, const Fe &b) noexcept {
        V t[10];
        L::product(t, a, b);
        redc(r, t);
    }

    // r = a^2 / 2^260 mod p: the ten cross products once, doubled, then the
    // five squares.
    static void sqr(Fe &r, const Fe &a) noexcept {
        V t[10];
        MVT_LANES_UNROLL
        for (int k = 0; k < 10; ++k) t[k] = B::zero();
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) {
            MVT_LANES_UNROLL
            for (int j = i + 1; j < 5; ++j) {
                t[i + j] = B::madd_lo(t[i + j], a.l[i], a.l[j]);
                t[i + j + 1] = B::madd_hi(t[i + j + 1], a.l[i], a.l[j]);
            }
        }
        MVT_LANES_UNROLL
        for (int k = 1; k < 9; ++k) t[k] = B::template sll<1>(t[k]);
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) {
            t[2 * i] = B::madd_lo(t[2 * i], a.l[i], a.l[i]);
            t[2 * i + 1] = B::madd_hi(t[2 * i + 1], a.l[i], a.l[i]);
        }
        redc(r, t);
    }

    // Conditional move and selection by lane mask.
    static void cmov(Fe &r, Mask m, const Fe &a) noexcept {
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) r.l[i] = B::blend(m, r.l[i], a.l[i]);
    }
    static void select(Fe &r, Mask m, const Fe &a, const Fe &b) noexcept {  // m ? a : b
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) r.l[i] = B::blend(m, b.l[i], a.l[i]);
    }

    // Lanes whose normalised element below 3p is 0 mod p (0, p or 2p).
    static Mask is_zero(const Fe &a) noexcept {
        return B::mor(B::mor(L::equals(a, Limbs52{}), L::equals(a, field_constants::kP)),
                      L::equals(a, field_constants::kTwoPNormal));
    }

    // The canonical value (< p) of a reduced element.
    static void canonical(Fe &r, const Fe &a) noexcept { L::subtract_if_not_below(r, a, field_constants::kP); }

    // ---- conversions from and to the 4 x 64-bit words of a Fe (x 2^256
    // mod p, below p), lane-wise ----

    // Its 52-bit limbs times 16 (limbs below 2^56, the value 16 x < 2^260),
    // then reduced.
    static void from_words(Fe &r, const V w[4]) noexcept {
        const V mask = B::set1(field_constants::kMask52);
        Fe t;
        t.l[0] = B::template sll<4>(B::band(w[0], mask));
        t.l[1] = B::template sll<4>(B::band(B::bor(B::template srl<52>(w[0]), B::template sll<12>(w[1])), mask));
        t.l[2] = B::template sll<4>(B::band(B::bor(B::template srl<40>(w[1]), B::template sll<24>(w[2])), mask));
        t.l[3] = B::template sll<4>(B::band(B::bor(B::template srl<28>(w[2]), B::template sll<36>(w[3])), mask));
        t.l[4] = B::template sll<4>(B::template srl<16>(w[3]));
        reduce(r, t);
    }
    // The product by 2^256 mod p divides the factor by 16, then the
    // canonical value's words.
    static void to_words(V w[4], const Fe &a) noexcept {
        Fe t;
        mul(t, a, constant(field_constants::kDivide16));
        canonical(t, t);
        w[0] = B::bor(t.l[0], B::template sll<52>(t.l[1]));
        w[1] = B::bor(B::template srl<12>(t.l[1]), B::template sll<40>(t.l[2]));
        w[2] = B::bor(B::template srl<24>(t.l[2]), B::template sll<28>(t.l[3]));
        w[3] = B::bor(B::template srl<36>(t.l[3]), B::template sll<16>(t.l[4]));
    }

    // ---- the comb's rows (LaneBaseRow): entry index (0..63) of every
    // lane, from each word's 64 entries by four permutations of sixteen and
    // three blends by the index's bits 4 and 5. Every entry is loaded, for
    // every lane.
    struct RowIndex {
        V index;
        Mask b4, b5;
    };
    static RowIndex row_index(V index) noexcept {
        return RowIndex{index, B::any_bit(index, B::set1(16)), B::any_bit(index, B::set1(32))};
    }
    static V pick(const uint64_t *e, const RowIndex &ix) noexcept {
        const V p0 = B::permute16(ix.index, B::load_shared(e), B::load_shared(e + 8));
        const V p1 = B::permute16(ix.index, B::load_shared(e + 16), B::load_shared(e + 24));
        const V p2 = B::permute16(ix.index, B::load_shared(e + 32), B::load_shared(e + 40));
        const V p3 = B::permute16(ix.index, B::load_shared(e + 48), B::load_shared(e + 56));
        return B::blend(ix.b5, B::blend(ix.b4, p0, p1), B::blend(ix.b4, p2, p3));
    }

private:
    // t = sum t_k 2^(52k) < 2^514 (limbs may be negative, |t_k| < 2^58) to
    // t / 2^260 mod p: five rounds, each adding m p 2^(52i) with m = t_i mod
    // 2^52, which clears t_i. p = 2^52 p' - 1 (limb 0 of p is 2^52 - 1), so
    // t_i + m p = floor(t_i / 2^52) 2^52 + m p' 2^52 (an arithmetic shift: t_i
    // may be negative, and m is t_i mod 2^52 in two's complement too):
    // t_(i+1) gains floor(t_i / 2^52), and m p' from position i + 1 on. p' =
    // (p_1 + 1) + p_2 2^52 + p_3 2^104 + p_4 2^156 with p_2 = p_3 = 2^52 - 1,
    // which give -m at i + 2 and +m at i + 4; limbs 0 and 3 of p' take
    // products. The limbs stay below 2^59 in size, and the sum t_5..t_9 is
    // the exact, non-negative result (< 2p), which one carry pass with
    // arithmetic shifts normalises.
    MVT_LANES_INLINE static void redc(Fe &r, V t[10]) noexcept {
        const V mask = B::set1(field_constants::kMask52);
        const V q0 = B::set1(field_constants::kP.v[1] + 1), q3 = B::set1(field_constants::kP.v[4]);
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) {
            const V m = B::band(t[i], mask);
            t[i + 1] = B::madd_lo(B::add(t[i + 1], B::template sra<52>(t[i])), m, q0);
            t[i + 2] = B::madd_hi(B::sub(t[i + 2], m), m, q0);
            t[i + 4] = B::madd_lo(B::add(t[i + 4], m), m, q3);
            t[i + 5] = B::madd_hi(t[i + 5], m, q3);
        }
        L::top_half(r, t);
    }
};

}  // namespace mvt::curve::lanes
