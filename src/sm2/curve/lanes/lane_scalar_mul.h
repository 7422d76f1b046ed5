// Scalar multiplications on lanes, one scalar (and point) per lane: k G by
// the fixed-base comb of base_mul, k P by point_mul's signed 5-bit windows,
// and the public s G + t P of verification; conversions between lanes and
// the 4 x 64-bit types of curve.h; affine coordinates for many points with
// one inversion. Written once over a lane field F (lane_point.h says which);
// the comb's rows are in the field's lane form (F::BaseRow, F::pick). Every
// lane runs the same instructions: window positions
// are public, digits choose table entries only through lane masks or
// register permutations, and the cases an incomplete addition excludes are
// ruled out by the same arguments as in scalar_mul.cpp, checked lane by
// lane in debug builds.
#pragma once

#include <cstdint>

#include "sm2/curve/comb_window.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/lanes/lane_point.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/point.h"

namespace mvt::curve::lanes {

template <class B>
struct LaneScalar {
    typename B::V w[4];  // the plain value, 64-bit words, least significant first
};

template <class F>
struct ScalarMul {
    using B = typename F::Backend;
    static constexpr int kLanes = B::kLanes;
    using V = typename B::V;
    using Mask = typename B::Mask;
    using P = Points<F>;
    using Fe = typename F::Fe;
    using Point = LanePoint<F>;
    using Affine = LaneAffine<F>;
    using Scalar8 = LaneScalar<B>;
    using BaseRow = typename F::BaseRow;

    // ---- conversions (lane l <-> element l of the arrays) ----

    // Fe (x 2^256 mod p, below p) to lanes (F::from_words: a reduced lane
    // element).
    static void from_fe(Fe &r, const curve::Fe *in) noexcept {
        uint64_t words[4][kLanes];
        for (int l = 0; l < kLanes; ++l)
            for (int w = 0; w < 4; ++w) words[w][l] = in[l].v[w];
        const V w[4] = {B::load(words[0]), B::load(words[1]), B::load(words[2]), B::load(words[3])};
        F::from_words(r, w);
    }
    // Lanes (a normalised element) to the canonical Fe (F::to_words).
    static void to_fe(curve::Fe *out, const Fe &a) noexcept {
        V w[4];
        F::to_words(w, a);
        uint64_t words[4][kLanes];
        for (int i = 0; i < 4; ++i) B::store(words[i], w[i]);
        for (int l = 0; l < kLanes; ++l)
            for (int i = 0; i < 4; ++i) out[l].v[i] = words[i][l];
    }
    static void from_affine_points(Affine &r, const AffinePoint *in) noexcept {
        curve::Fe c[kLanes];
        for (int l = 0; l < kLanes; ++l) c[l] = in[l].x;
        from_fe(r.x, c);
        for (int l = 0; l < kLanes; ++l) c[l] = in[l].y;
        from_fe(r.y, c);
    }
    static void to_jacobian_points(JacobianPoint *out, const Point &p) noexcept {
        curve::Fe c[kLanes];
        to_fe(c, p.x);
        for (int l = 0; l < kLanes; ++l) out[l].x = c[l];
        to_fe(c, p.y);
        for (int l = 0; l < kLanes; ++l) out[l].y = c[l];
        to_fe(c, p.z);
        for (int l = 0; l < kLanes; ++l) out[l].z = c[l];
    }
    static void from_scalars(Scalar8 &r, const Scalar *k) noexcept {
        uint64_t words[4][kLanes];
        for (int l = 0; l < kLanes; ++l)
            for (int w = 0; w < 4; ++w) words[w][l] = k[l].v[w];
        for (int w = 0; w < 4; ++w) r.w[w] = B::load(words[w]);
    }

    // ---- digits ----

    // width bits of every lane's scalar from bit pos (pos = -1: a zero
    // below bit 0). pos and width are public.
    static V scalar_bits(const Scalar8 &k, int pos, int width) noexcept {
        const V mask = B::set1((uint64_t{1} << width) - 1);
        if (pos < 0) return B::band(B::template sll<1>(k.w[0]), mask);  // public: window position
        const int limb = pos / 64, off = pos % 64;
        if (limb >= 4) return B::zero();  // public: window position
        V v = B::srl_n(k.w[limb], static_cast<unsigned>(off));
        if (off + width > 64 && limb + 1 < 4) v = B::bor(v, B::sll_n(k.w[limb + 1], static_cast<unsigned>(64 - off)));
        return B::band(v, mask);
    }
    // The Booth digit of a window of w + 1 bits (as comb::booth_digit):
    // magnitude in [0, 2^(w-1)], neg set where the digit is negative.
    static void booth_digit(V &mag, Mask &neg, V wv, int w) noexcept {
        neg = B::any_bit(wv, B::set1(uint64_t{1} << w));
        const V d = B::blend(neg, wv, B::sub(B::set1((uint64_t{2} << w) - 1), wv));
        mag = B::add(B::template srl<1>(d), B::band(d, B::set1(1)));
    }

    // ---- k G ----

    // Entry index (0..63) of every lane from the row, word by word
    // (F::pick: every entry is loaded, for every lane).
    static void select_base(Affine &q, const BaseRow &row, V index) noexcept {
        const typename F::RowIndex ix = F::row_index(index);
        for (int c = 0; c < 2 * F::kLimbs; ++c) {
            const V v = F::pick(row.w[c], ix);
            if (c < F::kLimbs) {
                q.x.l[c] = v;
            } else {
                q.y.l[c - F::kLimbs] = v;
            }
        }
    }

    // The point of comb window i of every lane's k: the digit's multiple of
    // 2^(7i) G, negated for a negative digit; use marks the nonzero digits.
    static void base_window(Affine &q, Mask &use, const Scalar8 &k, const BaseRow *table, int i) noexcept {
        V mag;
        Mask neg;
        booth_digit(mag, neg, scalar_bits(k, kBaseWindowBits * i - 1, kBaseWindowBits + 1), kBaseWindowBits);
        select_base(q, table[i], B::band(B::sub(mag, B::set1(1)), B::set1(63)));
        Fe ny;
        P::neg(ny, q.y);
        F::cmov(q.y, neg, ny);
        use = B::mnot(B::eq(mag, B::zero()));
    }

    // k G for every lane, k in [1, n - 1]: base_mul's comb, whose argument
    // rules out acc = +-Q for every window and lane (the accumulator at
    // infinity taken by mask); table is the comb's 37 rows in lane form.
    static void base_mul(Point &r, const Scalar8 &k, const BaseRow *table) noexcept {
        Point acc, sum;
        Affine q;
        Mask use;
        P::set_infinity(acc);
        for (int i = 0; i < kBaseWindows; ++i) {
            base_window(q, use, k, table, i);
            const Mask bad = P::add_affine_incomplete(sum, acc, q);
            MVT_RULED_OUT(B::mask_bits(B::mand(bad, use)));  // acc = +-Q: base_mul's argument
            (void)bad;
            P::cmov(acc, use, sum);
        }
        r = acc;
    }

    // ---- one k G spread over the lanes ----

    // k G for one k in [1, n - 1] (lane 0 of r; the other lanes hold partial
    // sums). Lane l adds the comb windows i = l + 8j of k, step j taking
    // entry |d_i| - 1 of row i by a full scan of the row with compare masks
    // (every entry of every lane's row read; the digits come from the
    // scalar code's constant-time window_digit). Before step j lane l's sum
    // is A G with |A| < 2^(7i - 49), the point added D 2^(7i) G with 1 <=
    // |D| <= 64 (D <= 16 for i = 36): A = +-D 2^(7i) mod n needs |D 2^(7i) -+
    // A| to be a multiple of n, and it lies strictly between 0 and n except
    // for i = 36, D = 16, where 2^256 - n > 2^223 > |A|. So the incomplete
    // addition meets no excluded case; a sum at infinity is taken by mask.
    // The lanes' sums are then added up by complete additions, lane l +=
    // lane l + 4, + 2, + 1.
    static void base_mul_spread(Point &r, const Scalar &k, const LaneSpreadStep *table) noexcept
        requires(kLanes == 8 && F::kLimbs == 5) {
        uint64_t mag[kSpreadSteps][kLanes], neg[kSpreadSteps][kLanes];
        for (int j = 0; j < kSpreadSteps; ++j) {
            for (int l = 0; l < kLanes; ++l) {
                const int i = j * kLanes + l;
                mag[j][l] = neg[j][l] = 0;
                if (i < kBaseWindows) comb::window_digit(mag[j][l], neg[j][l], k, i);  // public: window position
            }
        }
        Point acc, sum;
        Affine q;
        P::set_infinity(acc);
        for (int j = 0; j < kSpreadSteps; ++j) {
            const V m = B::load(mag[j]);
            const V index = B::sub(m, B::set1(1));
            q.x = q.y = F::zero();
            for (int e = 0; e < kBaseTableRow; ++e) {
                const Mask pick = B::eq(index, B::set1(static_cast<uint64_t>(e)));
                for (int c = 0; c < 5; ++c) {
                    q.x.l[c] = B::blend(pick, q.x.l[c], B::load(table[j].w[c][e]));
                    q.y.l[c] = B::blend(pick, q.y.l[c], B::load(table[j].w[5 + c][e]));
                }
            }
            Fe ny;
            P::neg(ny, q.y);
            F::cmov(q.y, B::any_bit(B::load(neg[j]), B::set1(1)), ny);
            const Mask use = B::mnot(B::eq(m, B::zero()));
            const Mask bad = P::add_affine_incomplete(sum, acc, q);
            MVT_RULED_OUT(B::mask_bits(B::mand(bad, use)));  // acc = +-Q: above
            (void)bad;
            P::cmov(acc, use, sum);
        }
        static constexpr uint64_t kFrom[3][kLanes] = {
            {4, 5, 6, 7, 4, 5, 6, 7}, {2, 3, 2, 3, 2, 3, 2, 3}, {1, 1, 1, 1, 1, 1, 1, 1}};
        for (const auto &from : kFrom) {
            Point other;
            for (int c = 0; c < 5; ++c) {
                other.x.l[c] = B::move_lanes(acc.x.l[c], from);
                other.y.l[c] = B::move_lanes(acc.y.l[c], from);
                other.z.l[c] = B::move_lanes(acc.z.l[c], from);
            }
            P::add(acc, acc, other);
        }
        r = acc;
    }

    // ---- k P ----

    static constexpr int kVarWindowBits = 5;
    static constexpr int kVarWindows = 52;  // 52 * 5 = 260 >= 256 + 1
    static constexpr int kVarTable = 16;    // j P, j = 1..16

    // table[j] = (j + 1) P for finite P: jP = +-P needs (j -+ 1) P = 0,
    // impossible for 2 <= j <= 16 < n.
    static void multiples(Point table[kVarTable], const Affine &p) noexcept {
        P::from_affine(table[0], p);
        P::dbl(table[1], table[0]);
        for (int j = 2; j < kVarTable; ++j) {
            const Mask bad = P::add_affine_incomplete(table[j], table[j - 1], p);
            MVT_RULED_OUT(B::mask_bits(bad));  // jP = +-P: above
            (void)bad;
        }
    }
    // Entry mag - 1 of every lane's own table by a full scan with compare
    // masks; mag = 0 gives (0, 0, 0), the point at infinity.
    static void select_var(Point &r, const Point table[kVarTable], V mag) noexcept {
        r.x = r.y = r.z = F::zero();
        for (int j = 0; j < kVarTable; ++j) P::cmov(r, B::eq(mag, B::set1(static_cast<uint64_t>(j + 1))), table[j]);
    }
    static void var_window(Point &q, const Point table[kVarTable], const Scalar8 &k, int i) noexcept {
        V mag;
        Mask neg;
        booth_digit(mag, neg, scalar_bits(k, kVarWindowBits * i - 1, kVarWindowBits + 1), kVarWindowBits);
        select_var(q, table, mag);
        Fe ny;
        P::neg(ny, q.y);
        F::cmov(q.y, neg, ny);
    }

    // acc = k P from the table of P by point_mul's windows from the top,
    // whose argument rules out acc = +-q before the last window (which takes
    // the complete addition); after each window's addition, between(i).
    template <class Between>
    static void var_chain(Point &acc, const Point table[kVarTable], const Scalar8 &k, Between between) noexcept {
        Point q;
        var_window(acc, table, k, kVarWindows - 1);
        for (int i = kVarWindows - 2; i >= 0; --i) {
            for (int d = 0; d < kVarWindowBits; ++d) P::dbl(acc, acc);
            var_window(q, table, k, i);
            if (i > 0) {  // public: window position
                const Mask bad = P::add_distinct(acc, acc, q);
                MVT_RULED_OUT(B::mask_bits(bad));  // acc = q: point_mul's argument
                (void)bad;
            } else {
                P::add(acc, acc, q);
            }
            between(i);
        }
    }

    // k P for every lane, P finite, k < n.
    static void point_mul(Point &r, const Affine &p, const Scalar8 &k) noexcept {
        Point table[kVarTable];
        multiples(table, p);
        var_chain(r, table, k, [](int) noexcept {});
    }

    // ---- s G + t P, public ----

    // Variable time in s, t and P (they are public): the comb windows where
    // no lane has a digit are skipped. The t P chain of point_mul and the
    // comb of s G in accumulators of their own, the comb's windows spread
    // over the chain so that the two run side by side, then one complete
    // addition. s, t in [1, n - 1].
    static void joint_mul_vartime(Point &r, const Scalar8 &s, const Scalar8 &t, const Affine &p,
                                  const BaseRow *table) noexcept {
        Point tab[kVarTable], acc, acc_g, sum;
        Affine qg;
        Mask use;
        multiples(tab, p);
        P::set_infinity(acc_g);
        int window = 0;  // the next comb window
        auto comb_step = [&]() noexcept {
            base_window(qg, use, s, table, window);
            if (B::mask_bits(use) != 0) {  // public: s is public
                const Mask bad = P::add_affine_incomplete(sum, acc_g, qg);
                MVT_RULED_OUT(B::mask_bits(B::mand(bad, use)));  // acc = +-Q: base_mul's argument
                (void)bad;
                P::cmov(acc_g, use, sum);
            }
            ++window;
        };
        // Comb window w after chain window i = 50 - (w * 51 / 37).
        var_chain(acc, tab, t, [&](int i) noexcept {
            while (window < kBaseWindows && window * (kVarWindows - 1) <= (kVarWindows - 1 - i) * kBaseWindows)
                comb_step();
        });
        while (window < kBaseWindows) comb_step();
        P::add(r, acc, acc_g);
    }

    // ---- affine coordinates of many points, one inversion ----

    // inv[c] = 1 / z[c] for count lane elements, none of them 0 in any
    // lane: prefix products across the count, then across the lanes of the
    // last one in the 4 x 64-bit code with one inversion (invert_lanes: Fe
    // of every lane to its inverse), and back. prefix has room for count
    // elements; inv may be z.
    template <class InvertLanes>
    static void invert_many(Fe *inv, const Fe *z, int count, Fe *prefix, InvertLanes invert_lanes) noexcept {
        prefix[0] = z[0];
        for (int c = 1; c < count; ++c) F::mul(prefix[c], prefix[c - 1], z[c]);
        curve::Fe lanes[kLanes];
        to_fe(lanes, prefix[count - 1]);
        invert_lanes(lanes);
        Fe t;
        from_fe(t, lanes);
        for (int c = count - 1; c > 0; --c) {
            const Fe zc = z[c];
            F::mul(inv[c], t, prefix[c - 1]);
            F::mul(t, t, zc);
        }
        inv[0] = t;
    }
    // The affine form of count points; the lanes at infinity come out as
    // (0, 0) (their Z gets the stand-in 1 so that it cannot zero the shared
    // inversion). scratch has room for 2 count elements.
    template <class InvertLanes>
    static void to_affine(Affine *out, const Point *in, int count, Fe *scratch, InvertLanes invert_lanes) noexcept {
        Fe *z = scratch, *prefix = scratch + count;
        const Fe one = F::one();
        for (int c = 0; c < count; ++c) F::select(z[c], P::is_infinity(in[c]), one, in[c].z);
        invert_many(z, z, count, prefix, invert_lanes);
        for (int c = 0; c < count; ++c) {
            F::cmov(z[c], P::is_infinity(in[c]), F::zero());
            Fe zz;
            F::sqr(zz, z[c]);
            F::mul(out[c].x, in[c].x, zz);
            F::mul(zz, zz, z[c]);
            F::mul(out[c].y, in[c].y, zz);
        }
    }
};

}  // namespace mvt::curve::lanes
