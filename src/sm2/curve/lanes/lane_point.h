// Point formulas on lanes: Jacobian coordinates (x = X/Z^2, y = Y/Z^3),
// a = -3, the same formulas as point.cpp (dbl-2001-b, madd-2007-bl,
// add-2007-bl), one independent point per lane, written once over a lane
// field F: Field<B> of lane_field.h (the IFMA lanes, and the tests'
// portable backend) or Field29<B> of lane_field29.h (the AVX2 lanes). A
// stored point has X and Y reduced (below 2p) and Z normalised, below 3p
// with the IFMA field and 4.6p with the AVX2 field (Z only ever enters
// products, so its doubling 2 Y Z needs no reduction); an affine point has
// both coordinates reduced. The sums and differences inside a formula are
// lazy, normalised where the products' bounds allow and reduced where they
// do not or where a result is stored. A product of elements below k_a p and
// k_b p is below (1 + k_a k_b / 16) p in the IFMA field and (2 + k_a k_b /
// 32) p in the AVX2 field; the bound of each value is written beside it in
// multiples of p, "IFMA | AVX2" where they differ. The AVX2 field needs its
// products' inputs normalised only (any value below 64p), sub()'s
// subtrahend below 31p and sub_reduced()'s below 3.9p, which the bounds
// below meet. Cases a formula does not handle are chosen by lane masks; the
// incomplete additions return the lanes where they met their excluded case,
// and the callers, whose arguments rule it out for the lanes they use, say
// so with MVT_RULED_OUT (checked in debug builds).
#pragma once

#include <cstdint>

#include "common/ruled_out.h"
#include "sm2/curve/lanes/lane_field.h"

namespace mvt::curve::lanes {

template <class F>
struct LanePoint {
    typename F::Fe x, y, z;  // z = 0 mod p: the point at infinity
};
template <class F>
struct LaneAffine {
    typename F::Fe x, y;
};

template <class F>
struct Points {
    using B = typename F::Backend;
    using Fe = typename F::Fe;
    using Mask = typename B::Mask;
    using Point = LanePoint<F>;
    using Affine = LaneAffine<F>;

    static void set_infinity(Point &r) noexcept {
        r.x = F::one();
        r.y = F::one();
        r.z = F::zero();
    }
    static Mask is_infinity(const Point &p) noexcept { return F::is_zero(p.z); }
    static void from_affine(Point &r, const Affine &a) noexcept {
        r.x = a.x;
        r.y = a.y;
        r.z = F::one();
    }
    static void cmov(Point &r, Mask m, const Point &a) noexcept {
        F::cmov(r.x, m, a.x);
        F::cmov(r.y, m, a.y);
        F::cmov(r.z, m, a.z);
    }
    // r = -y for a reduced y.
    static void neg(Fe &r, const Fe &y) noexcept {
        F::sub(r, F::zero(), y);
        F::reduce(r, r);
    }

    // clang-format off
    // dbl-2001-b as point_double: 4M + 4S. Infinity (Z = 0) gives Z3 = 0.
    //   delta = Z^2, alpha = 3 (X - delta)(X + delta), beta4 = 4 X Y^2,
    //   X3 = alpha^2 - 2 beta4, Z3 = 2 Y Z, Y3 = alpha (beta4 - X3) - 8 Y^4.
    static void dbl(Point &r, const Point &a) noexcept {
        Fe delta, gamma, z3, t, u, g2, alpha, beta, y4, x3, s;
        F::sqr(delta, a.z);                  // < 1.57 | 2.67 (Z < 3 | 4.6)
        F::sqr(gamma, a.y);                  // < 1.25 | 2.13
        F::mul(z3, a.y, a.z);                // < 1.38 | 2.29
        F::sub_reduced(t, a.x, delta);
        F::normalise(t, t);                  // < 4 | 6
        F::add(u, a.x, delta);
        F::normalise(u, u);                  // < 3.57 | 4.67
        F::add(g2, gamma, gamma);
        F::normalise(g2, g2);                // 2 Y^2 < 2.5 | 4.25
        F::mul(alpha, t, u);                 // < 1.9 | 2.88
        F::mul(beta, a.x, g2);               // 2 X Y^2 < 1.32 | 2.27
        F::sqr(y4, g2);                      // 4 Y^4 < 1.4 | 2.57
        F::add(s, alpha, alpha);
        F::add(s, s, alpha);
        F::normalise(alpha, s);              // alpha < 5.7 | 8.64
        F::add(beta, beta, beta);            // beta4 < 2.64 | 4.54, lazy
        F::sqr(x3, alpha);                   // < 3.1 | 4.34
        F::add(z3, z3, z3);
        F::normalise(z3, z3);                // Z3 = 2 Y Z < 2.76 | 4.58
        F::add(s, beta, beta);
        F::sub(x3, x3, s);
        F::reduce(x3, x3);                   // X3 = alpha^2 - 2 beta4 < 2
        F::sub_reduced(t, beta, x3);
        F::normalise(t, t);                  // < 4.64 | 8.54
        F::mul(s, alpha, t);                 // < 2.66 | 4.31
        F::add(y4, y4, y4);
        F::sub(s, s, y4);
        F::reduce(r.y, s);                   // Y3 = alpha (beta4 - X3) - 8 Y^4 < 2
        r.x = x3;
        r.z = z3;
    }

    // madd-2007-bl as add_affine_core: 8M + 3S. H = 0 and R = 0 where a = q
    // (finite), H = 0 alone where a = -q (Z3 = 0 then). H and R come out
    // reduced, so that their zero tests see every multiple of p.
    static void add_affine_core(Point &r, Fe &h, Fe &rr, const Point &a, const Affine &q) noexcept {
        Fe z1z1, u2, s2, hh, i, j, v, t, rr2, z3, s;
        F::sqr(z1z1, a.z);                   // < 1.57 | 2.67
        F::mul(s2, q.y, a.z);                // < 1.38 | 2.29
        F::mul(u2, q.x, z1z1);               // < 1.2 | 2.17
        F::mul(s2, s2, z1z1);                // < 1.14 | 2.2
        F::sub(h, u2, a.x);
        F::reduce(h, h);                     // H < 2
        F::add(s2, s2, s2);
        F::add(s, a.y, a.y);
        F::sub(rr, s2, s);
        F::reduce(rr, rr);                   // R = 2 (S2 - Y1) < 2
        F::sqr(hh, h);                       // < 1.25 | 2.13
        F::sqr(rr2, rr);                     // < 1.25 | 2.13
        F::mul(z3, a.z, h);                  // < 1.38 | 2.29
        F::add(i, hh, hh);
        F::add(i, i, i);
        F::normalise(i, i);                  // I = 4 HH < 5 | 8.5
        F::mul(j, h, i);                     // < 1.63 | 2.54
        F::mul(v, a.x, i);                   // < 1.63 | 2.54
        F::add(z3, z3, z3);
        F::normalise(z3, z3);                // Z3 = 2 Z1 H < 2.76 | 4.58
        F::mul(t, a.y, j);                   // < 1.21 | 2.16
        add_tail(r, rr2, rr, j, v, t);
        r.z = z3;
    }

    // add-2007-bl as add_core: 12M + 4S, the same H and R.
    static void add_core(Point &r, Fe &h, Fe &rr, const Point &a, const Point &b) noexcept {
        Fe z1z1, z2z2, z1z1z1, z2z2z2, u1, u2, s1, s2, i, j, v, rr2, z3, s;
        F::sqr(z1z1, a.z);                   // < 1.57 | 2.67
        F::sqr(z2z2, b.z);                   // < 1.57 | 2.67
        F::mul(z1z1z1, z1z1, a.z);           // < 1.3 | 2.39
        F::mul(z2z2z2, z2z2, b.z);           // < 1.3 | 2.39
        F::mul(u1, a.x, z2z2);               // < 1.2 | 2.17
        F::mul(u2, b.x, z1z1);               // < 1.2 | 2.17
        F::mul(s1, a.y, z2z2z2);             // < 1.17 | 2.15
        F::mul(s2, b.y, z1z1z1);             // < 1.17 | 2.15
        F::mul(z3, a.z, b.z);                // < 1.57 | 2.67
        F::sub(h, u2, u1);
        F::reduce(h, h);                     // H < 2
        F::add(s2, s2, s2);
        F::add(s, s1, s1);
        F::sub(rr, s2, s);
        F::reduce(rr, rr);                   // R = 2 (S2 - S1) < 2
        F::add(i, h, h);
        F::normalise(i, i);                  // 2H < 4
        F::sqr(i, i);                        // I = (2H)^2 < 2 | 2.5
        F::sqr(rr2, rr);                     // < 1.25 | 2.13
        F::mul(j, h, i);                     // < 1.25 | 2.16
        F::mul(v, u1, i);                    // < 1.15 | 2.17
        F::add(z3, z3, z3);
        F::normalise(z3, z3);                // < 3.14 | 5.34
        F::mul(z3, z3, h);                   // Z3 = 2 Z1 Z2 H < 1.4 | 2.34
        F::mul(s1, s1, j);                   // < 1.1 | 2.15
        add_tail(r, rr2, rr, j, v, s1);
        r.z = z3;
    }
    // clang-format on

    // r = a + q, the sum q where a is at infinity. Returns the lanes where a
    // is finite and a = +-q (a = -q comes out as infinity, correctly; a = q
    // does not): callers show that the lanes they keep never are either.
    static Mask add_affine_incomplete(Point &r, const Point &a, const Affine &q) noexcept {
        Point sum, qj;
        Fe h, rr;
        const Mask a_inf = is_infinity(a);
        add_affine_core(sum, h, rr, a, q);
        from_affine(qj, q);
        cmov(sum, a_inf, qj);
        r = sum;
        return B::mand(F::is_zero(h), B::mnot(a_inf));
    }

    // r = a + b with the infinities handled (a = -b gives infinity). Returns
    // the lanes where both are finite and a = b, whose result is wrong.
    static Mask add_distinct(Point &r, const Point &a, const Point &b) noexcept {
        Point sum;
        Fe h, rr;
        const Mask a_inf = is_infinity(a), b_inf = is_infinity(b);
        add_core(sum, h, rr, a, b);
        cmov(sum, a_inf, b);
        cmov(sum, b_inf, a);
        r = sum;
        return B::mand(B::mand(F::is_zero(h), F::is_zero(rr)), B::mnot(B::mor(a_inf, b_inf)));
    }

    // r = a + b in every case, the doubling included.
    static void add(Point &r, const Point &a, const Point &b) noexcept {
        Point sum, twice;
        Fe h, rr;
        const Mask a_inf = is_infinity(a), b_inf = is_infinity(b);
        add_core(sum, h, rr, a, b);
        dbl(twice, a);
        cmov(sum, B::mand(B::mand(F::is_zero(h), F::is_zero(rr)), B::mnot(B::mor(a_inf, b_inf))), twice);
        cmov(sum, a_inf, b);
        cmov(sum, b_inf, a);
        r = sum;
    }

private:
    // X3 = R^2 - J - 2V, Y3 = R (V - X3) - 2 SJ, for R reduced and J, V, SJ
    // below 2 | 2.6: X3 and Y3 reduced.
    static void add_tail(Point &r, const Fe &rr2, const Fe &rr, const Fe &j, const Fe &v, const Fe &sj) noexcept {
        Fe x3, t, s;
        F::add(s, v, v);
        F::add(s, s, j);
        F::sub(x3, rr2, s);
        F::reduce(x3, x3);  // X3 < 2
        F::sub_reduced(t, v, x3);
        F::normalise(t, t);  // V - X3 < 4 | 6.6
        F::mul(t, rr, t);    // < 1.5 | 2.42
        F::add(s, sj, sj);
        F::sub(t, t, s);
        F::reduce(r.y, t);  // Y3 < 2
        r.x = x3;
    }
};

}  // namespace mvt::curve::lanes
