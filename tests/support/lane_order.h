// Integers modulo n, the group order, in lanes: the same five 52-bit limbs
// as the field (sm2/curve/lanes/lane_field.h), plain values (not Montgomery
// form) between the operations. Not in the library yet, as no batch call
// computes modulo n on lanes (the signing equation is about 8 % of a batch
// signature): kept here, tested against the scalar code and in the
// constant-time check, for the step that moves it onto the lanes.
// A product mul(a, b) is the Montgomery product a b / 2^260 mod n; with b in
// Montgomery form (b 2^260 mod n, made by to_montgomery) it is the plain
// product a b mod n. Nothing here branches on a value or computes an
// address from one.
//
// Bounds: "reduced" here means limbs 0..3 below 2^52, limb 4 below 2^49
// and a value below 2n; canonical values are below n.
#pragma once

#include <cstdint>

#include "sm2/curve/domain.h"
#include "sm2/curve/lanes/lane_field.h"

namespace mvt::curve::lanes {

namespace order_constants {

inline constexpr Limbs52 kN = field_constants::limbs52(constants::kN);
// -n^-1 mod 2^52.
inline constexpr uint64_t kN0 = constants::neg_inverse_64(constants::kN.v[0]) & field_constants::kMask52;
// 2^520 mod n: mul(a, kR2) = a 2^260 mod n.
inline constexpr Limbs52 kR2 = field_constants::limbs52(constants::shift_mod(constants::kOne256, 520, constants::kN));

static_assert(((constants::kN.v[0] * kN0 + 1) & field_constants::kMask52) == 0);

}  // namespace order_constants

template <class B>
struct Order {
    using V = typename B::V;
    using Mask = typename B::Mask;
    using Fe = LaneFe<B>;  // a value modulo n in the same limbs
    using L = LaneLimbs<B>;

    // r = a b / 2^260 mod n for reduced a, b: below ab / 2^260 + n < 2n.
    // Product scanning as Field::mul, then five rounds of m = t_i (-n^-1)
    // mod 2^52 (its low half from one multiply-add), t += m n 2^(52i),
    // which clears t_i; every limb stays non-negative and below 2^58.
    static void mul(Fe &r, const Fe &a, const Fe &b) noexcept {
        const V n0 = B::set1(order_constants::kN0);
        V t[10];
        L::product(t, a, b);
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) {
            const V m = B::madd_lo(B::zero(), t[i], n0);  // the low 52 bits of t_i (-n^-1)
            MVT_LANES_UNROLL
            for (int j = 0; j < 5; ++j) {
                const V nj = B::set1(order_constants::kN.v[j]);
                t[i + j] = B::madd_lo(t[i + j], m, nj);
                t[i + j + 1] = B::madd_hi(t[i + j + 1], m, nj);
            }
            t[i + 1] = B::add(t[i + 1], B::template srl<52>(t[i]));  // t_i = 0 mod 2^52 now
        }
        L::top_half(r, t);
    }
    // a 2^260 mod n (reduced) for reduced a.
    static void to_montgomery(Fe &r, const Fe &a) noexcept { mul(r, a, Field<B>::constant(order_constants::kR2)); }

    // a + b with carries, for a + b below 2^260: normalised limbs.
    static void add(Fe &r, const Fe &a, const Fe &b) noexcept {
        Fe s;
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) s.l[i] = B::add(a.l[i], b.l[i]);
        L::normalise(r, s);
    }
    // a - b + 2n for b below 2n (normalised limbs, a + 2n below 2^260).
    static void sub(Fe &r, const Fe &a, const Fe &b) noexcept {
        Fe s;
        MVT_LANES_UNROLL
        for (int i = 0; i < 5; ++i) s.l[i] = B::sub(B::add(a.l[i], B::set1(kTwoN.v[i])), b.l[i]);
        L::normalise(r, s);
    }
    // a mod n for normalised a below 2n.
    static void reduce_once(Fe &r, const Fe &a) noexcept { L::subtract_if_not_below(r, a, order_constants::kN); }
    // Lanes whose canonical value is 0.
    static Mask is_zero(const Fe &a) noexcept { return L::equals(a, Limbs52{}); }

private:
    // 2n with limbs 0..3 at least 2^53 - 2, so that a normalised limb
    // subtracts without going negative.
    static constexpr Limbs52 kTwoN = field_constants::borrowed(field_constants::shifted(order_constants::kN, 1), 53);
};

}  // namespace mvt::curve::lanes
