// The SM2 field modulo p on lanes of 32 x 32-bit products (VPMULUDQ: the
// AVX2 backend, avx2.h): one element per 64-bit lane, nine 29-bit limbs,
// limb i of every lane in vector i. The operations and their names are those
// of lane_field.h (the IFMA field), so that the point formulas and scalar
// multiplications (lane_point.h, lane_scalar_mul.h) are written once over
// either; the limbs, the Montgomery factor and the bounds are this file's.
// Nothing here branches on a value or computes an address from one.
//
// Montgomery form with R = 2^261 (nine rounds of 29 bits): a lane element
// holds x 2^261 mod p, 32 times the Fe of the 4 x 64-bit code.
//
// Bounds, in multiples of p. A "normalised" element has limbs 0..7 below
// 2^29 and limb 8 below 2^30 (a value below 2^262, some 64p); a "reduced"
// one is normalised and below 2p. mul() and sqr() take normalised elements
// (any limbs below 2^30 do) a < k_a p, b < k_b p and return a normalised one
// below ab / 2^261 + 2p < (2 + k_a k_b / 32) p (p < 2^256): never reduced,
// but the formulas need no reduction between products (a product of values
// below 8p is below 4p). reduce() returns a reduced element from a lazy
// value, normalise() the same value normalised; add(), sub() and
// sub_reduced() are lazy. is_zero() takes any normalised element (it
// reduces first: the Z of a point here stays below 4.6p, lane_point.h).
#pragma once

#include <cstdint>

#include "sm2/curve/domain.h"
#include "sm2/curve/lanes/lane_field.h"
#include "sm2/curve/lanes/lanes.h"

namespace mvt::curve::lanes {

// Nine 29-bit limbs, least significant first (limb 8 takes bits 232 up).
struct Limbs29 {
    uint64_t v[9];
};

namespace field29_constants {

inline constexpr int kLimbs = 9;
inline constexpr uint64_t kMask29 = (uint64_t{1} << 29) - 1;

constexpr Limbs29 limbs29(const constants::U256 &a) { return field_constants::split_limbs<Limbs29, kLimbs, 29>(a); }

inline constexpr Limbs29 kP = limbs29(constants::kP);
// 2^shift p with 2^borrow_bits moved down into each of limbs 0..7, so that
// they are at least 2^borrow_bits and a limb below that subtracts without
// going negative.
constexpr Limbs29 borrowed_multiple(int shift, int borrow_bits) {
    return field_constants::borrowed_limbs<Limbs29, kLimbs, 29>(
        field_constants::shifted_limbs<Limbs29, kLimbs, 29>(kP, shift), borrow_bits);
}

// 32 p with limbs 0..7 at least 2^34 (limb 8: 2^29 - 33), the offset of
// sub(); 4 p with limbs 0..7 at least 2^30 (limb 8: 2^26 - 3), that of
// sub_reduced().
inline constexpr Limbs29 kSubOffset = borrowed_multiple(5, 34);
inline constexpr Limbs29 kSmallOffset = borrowed_multiple(2, 30);
// 2^261 mod p (one), and 2^256 mod p as a plain number (a product by it
// divides the Montgomery factor by 32).
inline constexpr Limbs29 kOne = limbs29(constants::shift_mod(constants::kOne256, 261, constants::kP));
inline constexpr Limbs29 kDivide32 = limbs29(constants::kPMontOne);

// The product's offset O = p 2^261 as columns 0..17, 2^52 moved down into
// each of columns 3..16: more than the at most 2^50 + 2^38 a column loses
// to the reduction's subtracted terms, so that every column stays
// non-negative (AVX2 has no 64-bit arithmetic shift). O is a multiple of p
// and of 2^261: it adds exactly p to the result.
struct Columns {
    uint64_t v[18];
};
constexpr Columns make_offset() {
    Columns o{};
    for (int j = 0; j < kLimbs; ++j) o.v[9 + j] = kP.v[j];
    for (int j = 3; j <= 16; ++j) {
        o.v[j] += uint64_t{1} << 52;
        o.v[j + 1] -= uint64_t{1} << 23;
    }
    return o;
}
inline constexpr Columns kOffset = make_offset();

// p = -1 mod 2^29: a round's multiplier is the low limb itself, and m (p +
// 1) = m (2^256 - 2^224 - 2^96 + 2^64) is shifted copies of m.
static_assert(kP.v[0] == kMask29 && kP.v[1] == kMask29);
static_assert(kOffset.v[17] < (uint64_t{1} << 24), "the top column keeps what the borrows leave");
static_assert(kSubOffset.v[8] == (uint64_t{1} << 29) - 33 && kSmallOffset.v[8] == (uint64_t{1} << 26) - 3);

}  // namespace field29_constants

// Constants the size of one register of four lanes, for memory operands.
struct alignas(32) LaneWords4 {
    uint64_t w[4];
};

template <class B>
struct LaneFe29 {
    typename B::V l[9];
};

template <class B>
struct Field29 {
    using Backend = B;
    using V = typename B::V;
    using Mask = typename B::Mask;
    using Fe = LaneFe29<B>;
    using BaseRow = LaneBaseRow29;
    static constexpr int kLimbs = 9;
    static_assert(B::kLanes == 4, "the constants are one register of four lanes");

    static Fe constant(const Limbs29 &c) noexcept {
        Fe r;
        MVT_LANES_UNROLL
        for (int i = 0; i < kLimbs; ++i) r.l[i] = B::set1(c.v[i]);
        return r;
    }
    static Fe one() noexcept { return constant(field29_constants::kOne); }
    static Fe zero() noexcept { return constant(Limbs29{}); }

    // Lazy sum: limb-wise, no carry.
    MVT_LANES_INLINE static void add(Fe &r, const Fe &a, const Fe &b) noexcept {
        MVT_LANES_UNROLL
        for (int i = 0; i < kLimbs; ++i) r.l[i] = B::add(a.l[i], b.l[i]);
    }
    // Lazy difference a - b + 32 p, for b a sum of up to eight normalised
    // elements below 31p in all (limbs 0..7 below 2^32, limb 8 below 2^29 -
    // 33: every limb stays non-negative) and a with limbs below 2^35.
    MVT_LANES_INLINE static void sub(Fe &r, const Fe &a, const Fe &b) noexcept {
        limbwise::sub_offset<B, kLimbs>(r, a, b, field29_constants::kSubOffset);
    }
    // Lazy difference a - b + 4p for a normalised b below 3.9p (a product or
    // a reduced element; limb 8 below 2^26 - 3): non-negative limbs, a value
    // below a + 4p, for normalise().
    MVT_LANES_INLINE static void sub_reduced(Fe &r, const Fe &a, const Fe &b) noexcept {
        limbwise::sub_offset<B, kLimbs>(r, a, b, field29_constants::kSmallOffset);
    }
    // The same value with limbs 0..7 below 2^29, limb 8 taking the rest,
    // for non-negative limbs below 2^63 (normalised for a value below 2^262).
    MVT_LANES_INLINE static void normalise(Fe &r, const Fe &a) noexcept { limbwise::carry<B, kLimbs, 29>(r, a); }

    // A lazy value (non-negative limbs 0..7 below 2^40, limb 8 below 2^50)
    // to a reduced element. The bits from 2^256 up, h = limb 8 / 2^24 < 2^26,
    // come back as h (2^224 + 2^96 - 2^64 + 1), the -2^64 borrowed from
    // limb 3 (h 2^64 (2^32 - 1) = h 2^6 (2^29 - 1) at limb 2 and h 2^6 7 at
    // limb 3: every term non-negative, limb 2 below 2^62): below 2^256 +
    // 2^244 + 2^251 < 2p (limbs 0..7 give at most 2^243), normalised by one
    // carry pass.
    MVT_LANES_INLINE static void reduce(Fe &r, const Fe &a) noexcept {
        const V h = B::template srl<24>(a.l[8]);
        Fe t = a;
        t.l[0] = B::add(a.l[0], h);
        t.l[2] = B::add(a.l[2], B::sub(B::template sll<35>(h), B::template sll<6>(h)));
        t.l[3] = B::add(a.l[3], B::sub(B::template sll<9>(h), B::template sll<6>(h)));
        t.l[7] = B::add(a.l[7], B::template sll<21>(h));
        t.l[8] = B::band(a.l[8], B::set1((uint64_t{1} << 24) - 1));
        normalise(r, t);
    }

    // r = a b / 2^261 mod p for normalised a, b: normalised, below ab /
    // 2^261 + 2p. Row i adds a_i b_j to columns i..i+8.
    static void mul(Fe &r, const Fe &a, const Fe &b) noexcept {
        montgomery(
            r, [&](V t[18], int i) __attribute__((always_inline)) {
                MVT_LANES_UNROLL
                for (int j = 0; j < kLimbs; ++j) accumulate(t, i, i + j, B::mul_mem(a.l[i], b.l[j]));
            });
    }

    // r = a^2 / 2^261 mod p, the same bounds. Row i adds a_i^2 and a_i (2
    // a_j), j > i, to columns 2i..i+8.
    static void sqr(Fe &r, const Fe &a) noexcept {
        Fe d;
        MVT_LANES_UNROLL
        for (int j = 1; j < kLimbs; ++j) d.l[j] = B::add(a.l[j], a.l[j]);  // below 2^31
        montgomery(
            r, [&](V t[18], int i) __attribute__((always_inline)) {
                accumulate(t, i, 2 * i, B::mul(a.l[i], a.l[i]));
                MVT_LANES_UNROLL
                for (int j = i + 1; j < kLimbs; ++j) accumulate(t, i, i + j, B::mul_mem(a.l[i], d.l[j]));
            });
    }

    // Conditional move and selection by lane mask.
    MVT_LANES_INLINE static void cmov(Fe &r, Mask m, const Fe &a) noexcept {
        MVT_LANES_UNROLL
        for (int i = 0; i < kLimbs; ++i) r.l[i] = B::blend(m, r.l[i], a.l[i]);
    }
    static void select(Fe &r, Mask m, const Fe &a, const Fe &b) noexcept {  // m ? a : b
        MVT_LANES_UNROLL
        for (int i = 0; i < kLimbs; ++i) r.l[i] = B::blend(m, b.l[i], a.l[i]);
    }

    // Lanes whose normalised element is 0 mod p: reduced first (below 2p),
    // then 0 or p.
    static Mask is_zero(const Fe &a) noexcept {
        Fe t;
        reduce(t, a);
        return B::mor(equals(t, Limbs29{}), equals(t, field29_constants::kP));
    }

    // The canonical value (< p) of a reduced element: a - p where that does
    // not borrow, else a.
    static void canonical(Fe &r, const Fe &a) noexcept {
        const V mask = B::set1(field29_constants::kMask29);
        V d[kLimbs], borrow = B::zero();
        MVT_LANES_UNROLL
        for (int i = 0; i < kLimbs; ++i) {
            const V x = B::sub(B::sub(a.l[i], B::set1(field29_constants::kP.v[i])), borrow);
            borrow = B::template srl<63>(x);  // limbs below 2^30: a borrow sets the sign
            d[i] = i < 8 ? B::band(x, mask) : x;
        }
        const Mask keep = B::eq(borrow, B::set1(1));
        MVT_LANES_UNROLL
        for (int i = 0; i < kLimbs; ++i) r.l[i] = B::blend(keep, d[i], a.l[i]);
    }

    // ---- conversions from and to the 4 x 64-bit words of a Fe (x 2^256
    // mod p, below p), lane-wise ----

    // Its 29-bit limbs times 32 (limbs below 2^34, the value 32 x < 2^261),
    // then reduced.
    static void from_words(Fe &r, const V w[4]) noexcept {
        const V mask = B::set1(field29_constants::kMask29);
        Fe t;
        t.l[0] = B::band(w[0], mask);
        t.l[1] = B::band(B::template srl<29>(w[0]), mask);
        t.l[2] = B::band(B::bor(B::template srl<58>(w[0]), B::template sll<6>(w[1])), mask);
        t.l[3] = B::band(B::template srl<23>(w[1]), mask);
        t.l[4] = B::band(B::bor(B::template srl<52>(w[1]), B::template sll<12>(w[2])), mask);
        t.l[5] = B::band(B::template srl<17>(w[2]), mask);
        t.l[6] = B::band(B::bor(B::template srl<46>(w[2]), B::template sll<18>(w[3])), mask);
        t.l[7] = B::band(B::template srl<11>(w[3]), mask);
        t.l[8] = B::template srl<40>(w[3]);
        MVT_LANES_UNROLL
        for (int i = 0; i < kLimbs; ++i) t.l[i] = B::template sll<5>(t.l[i]);
        reduce(r, t);
    }
    // The product by 2^256 mod p (below 2^224) divides the factor by 32
    // (below 2p + 2^225 for a normalised a: reduced again), then the
    // canonical value's words.
    static void to_words(V w[4], const Fe &a) noexcept {
        Fe t;
        mul(t, a, constant(field29_constants::kDivide32));
        reduce(t, t);
        canonical(t, t);
        w[0] = B::bor(B::bor(t.l[0], B::template sll<29>(t.l[1])), B::template sll<58>(t.l[2]));
        w[1] = B::bor(B::bor(B::template srl<6>(t.l[2]), B::template sll<23>(t.l[3])), B::template sll<52>(t.l[4]));
        w[2] = B::bor(B::bor(B::template srl<12>(t.l[4]), B::template sll<17>(t.l[5])), B::template sll<46>(t.l[6]));
        w[3] = B::bor(B::bor(B::template srl<18>(t.l[6]), B::template sll<11>(t.l[7])), B::template sll<40>(t.l[8]));
    }

    // ---- the comb's rows (LaneBaseRow29): entry index (0..63) of every
    // lane, from each word's 64 entries by eight VPERMD of eight entries
    // (bits 0..2 of the index; the other 32-bit half of each lane takes
    // entry 0 and is masked off) and seven blends by bits 3, 4 and 5. Every
    // entry is loaded, for every lane.
    struct RowIndex {
        V index;
        Mask b3, b4, b5;
    };
    static RowIndex row_index(V index) noexcept {
        return RowIndex{index, B::any_bit(index, B::set1(8)), B::any_bit(index, B::set1(16)),
                        B::any_bit(index, B::set1(32))};
    }
    static V pick(const uint32_t *e, const RowIndex &ix) noexcept {
        V g[8];
        MVT_LANES_UNROLL
        for (int k = 0; k < 8; ++k) g[k] = B::permute8(ix.index, e + 8 * k);
        const V a0 = B::blend(ix.b3, g[0], g[1]), a1 = B::blend(ix.b3, g[2], g[3]);
        const V a2 = B::blend(ix.b3, g[4], g[5]), a3 = B::blend(ix.b3, g[6], g[7]);
        const V v = B::blend(ix.b5, B::blend(ix.b4, a0, a1), B::blend(ix.b4, a2, a3));
        return B::band(v, B::set1(0xffffffffu));
    }

private:
    // Lanes equal to the normalised value m.
    static Mask equals(const Fe &a, const Limbs29 &m) noexcept {
        V d = B::bxor(a.l[0], B::set1(m.v[0]));
        MVT_LANES_UNROLL
        for (int i = 1; i < kLimbs; ++i) d = B::bor(d, B::bxor(a.l[i], B::set1(m.v[i])));
        return B::eq(d, B::zero());
    }

    // The offset's columns, each in four lanes (a memory operand of vpaddq).
    struct OffsetLanes {
        LaneWords4 c[18];
    };
    static constexpr OffsetLanes make_offset_lanes() {
        OffsetLanes o{};
        for (int k = 0; k < 18; ++k)
            for (int l = 0; l < 4; ++l) o.c[k].w[l] = field29_constants::kOffset.v[k];
        return o;
    }
    static constexpr OffsetLanes kOffsetLanes = make_offset_lanes();
    static const V &lanes_of(const LaneWords4 &c) noexcept { return *reinterpret_cast<const V *>(c.w); }

    // t_k += p in row i; column k opens in row max(0, k - 8) with its
    // offset (zero below column 3).
    MVT_LANES_INLINE static void accumulate(V t[18], int i, int k, V p) noexcept {
        if (i != (k > 8 ? k - 8 : 0))
            t[k] = B::add(t[k], p);
        else
            t[k] = k < 3 ? p : B::add_mem(p, lanes_of(kOffsetLanes.c[k]));
    }

    // Operand scanning with the reduction behind it: after row i, column i
    // is complete (later rows start at column i + 1), and round i clears
    // it: m = t_i mod 2^29 (p = -1 mod 2^29), its carry goes to t_(i+1),
    // and m (p + 1) 2^(29i) = m (2^6 at column i + 2, -2^9 at i + 3, -2^21
    // at i + 7, 2^24 at i + 8): 64 = 2 29 + 6, 96 = 3 29 + 9, 224 = 7 29 +
    // 21, 256 = 8 29 + 24; each term is below 2^53. So only columns i + 1..
    // i + 8 are open at a time, and the registers hold them. The carry goes
    // in after the next row's products, so that the chain of carries waits
    // on nothing else. A column is at most nine products below 2^60, the
    // offset, the terms and a carry: below 2^63.2. Columns 9..17 are the
    // result (t + M p + O) / 2^261 with M < 2^261, carried down to 29 bits:
    // below ab / 2^261 + 2p.
    template <class Row>
    MVT_LANES_INLINE static void montgomery(Fe &r, Row row) noexcept {
        const V mask = B::set1(field29_constants::kMask29);
        V t[18], carry = B::zero(), m_prev = B::zero();  // both set in round 0 before their first use
        MVT_LANES_UNROLL
        for (int i = 0; i < kLimbs; ++i) {
            row(t, i);
            if (i > 0) t[i] = B::add(t[i], carry);
            const V m = B::band(t[i], mask);
            carry = B::template srl<29>(t[i]);
            if (i == 0) {
                t[2] = B::add(t[2], B::template sll<6>(m));
                t[7] = B::sub(t[7], B::template sll<21>(m));
            } else {
                // m_i 2^6 - m_(i-1) 2^9 at column i + 2 and m_(i-1) 2^24 -
                // m_i 2^21 at i + 7 from one difference w = 8 m_(i-1) - m_i.
                const V w = B::sub(B::template sll<3>(m_prev), m);
                t[i + 2] = B::sub(t[i + 2], B::template sll<6>(w));
                t[i + 7] = B::add(t[i + 7], B::template sll<21>(w));
            }
            if (i == kLimbs - 1) {
                t[11] = B::sub(t[11], B::template sll<9>(m));
                t[16] = B::add(t[16], B::template sll<24>(m));
            }
            m_prev = m;
        }
        t[9] = B::add(t[9], carry);
        MVT_LANES_UNROLL
        for (int k = 9; k < 16; ++k) {
            t[k + 1] = B::add(t[k + 1], B::template srl<29>(t[k]));
            r.l[k - 9] = B::band(t[k], mask);
        }
        r.l[7] = B::band(t[16], mask);
        r.l[8] = B::add_mem(B::template srl<29>(t[16]), lanes_of(kOffsetLanes.c[17]));
    }
};

}  // namespace mvt::curve::lanes
