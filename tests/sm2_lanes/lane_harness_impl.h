// make_ops<B>(): the Ops table of lane_harness.h for backend B. Included by
// each backend's file (the IFMA one inside its AVX-512 region).
#pragma once

#include "lane_harness.h"
#include "sm2/curve/lanes/lane_scalar_mul.h"
#include "sm2/curve/lanes/lanes.h"
#include "support/lane_order.h"

namespace lanes_test {

template <class B>
struct Harness {
    static constexpr int kLanes = B::kLanes;
    using SM = mvt::curve::lanes::ScalarMul<B>;
    using F = typename SM::F;
    using P = typename SM::P;
    using LFe = typename SM::Fe;
    using LPoint = typename SM::Point;
    using LAffine = typename SM::Affine;

    static LFe in(const Elems &a) {
        LFe r;
        for (int i = 0; i < 5; ++i) r.l[i] = B::load(a.l[i]);
        return r;
    }
    static void out(Elems &r, const LFe &a) {
        for (int i = 0; i < 5; ++i) B::store(r.l[i], a.l[i]);
    }
    using O = mvt::curve::lanes::Order<B>;
    template <void (*Op)(LFe &, const LFe &, const LFe &)>
    static void binary(Elems &r, const Elems &a, const Elems &b) {
        LFe t;
        Op(t, in(a), in(b));
        out(r, t);
    }
    template <void (*Op)(LFe &, const LFe &)>
    static void unary(Elems &r, const Elems &a) {
        LFe t;
        Op(t, in(a));
        out(r, t);
    }
    template <typename B::Mask (*Op)(const LFe &)>
    static unsigned test(const Elems &a) {
        return B::mask_bits(Op(in(a)));
    }
    static void from_fe(Elems &r, const Fe *x) {
        LFe t;
        SM::from_fe(t, x);
        out(r, t);
    }
    static void to_fe(Fe *x, const Elems &a) { SM::to_fe(x, in(a)); }

    static LPoint point_in(const JacobianPoint *p) {
        Fe c[kLanes];
        LPoint r;
        for (int l = 0; l < kLanes; ++l) c[l] = p[l].x;
        SM::from_fe(r.x, c);
        for (int l = 0; l < kLanes; ++l) c[l] = p[l].y;
        SM::from_fe(r.y, c);
        for (int l = 0; l < kLanes; ++l) c[l] = p[l].z;
        SM::from_fe(r.z, c);
        return r;
    }
    static LAffine affine_in(const AffinePoint *p) {
        LAffine r;
        SM::from_affine_points(r, p);
        return r;
    }
    static mvt::curve::lanes::LaneScalar<B> scalars_in(const Scalar *k) {
        mvt::curve::lanes::LaneScalar<B> r;
        SM::from_scalars(r, k);
        return r;
    }
    static void dbl(JacobianPoint *r, const JacobianPoint *a) {
        LPoint t;
        P::dbl(t, point_in(a));
        SM::to_jacobian_points(r, t);
    }
    static unsigned add_affine_incomplete(JacobianPoint *r, const JacobianPoint *a, const AffinePoint *q) {
        LPoint t;
        const unsigned bad = B::mask_bits(P::add_affine_incomplete(t, point_in(a), affine_in(q)));
        SM::to_jacobian_points(r, t);
        return bad;
    }
    static unsigned add_distinct(JacobianPoint *r, const JacobianPoint *a, const JacobianPoint *b) {
        LPoint t;
        const unsigned bad = B::mask_bits(P::add_distinct(t, point_in(a), point_in(b)));
        SM::to_jacobian_points(r, t);
        return bad;
    }
    static void add_points(JacobianPoint *r, const JacobianPoint *a, const JacobianPoint *b) {
        LPoint t;
        P::add(t, point_in(a), point_in(b));
        SM::to_jacobian_points(r, t);
    }
    static void base_mul(JacobianPoint *r, const Scalar *k) {
        LPoint t;
        SM::base_mul(t, scalars_in(k), mvt::curve::lanes::lane_base_table());
        SM::to_jacobian_points(r, t);
    }
    static void base_mul_spread(JacobianPoint *r, const Scalar &k) {
        if constexpr (kLanes == 8) {
            LPoint t;
            SM::base_mul_spread(t, k, mvt::curve::lanes::lane_spread_table());
            SM::to_jacobian_points(r, t);
        }
    }
    static void point_mul(JacobianPoint *r, const AffinePoint *p, const Scalar *k) {
        LPoint t;
        SM::point_mul(t, affine_in(p), scalars_in(k));
        SM::to_jacobian_points(r, t);
    }
    static void joint_mul(JacobianPoint *r, const Scalar *s, const Scalar *t, const AffinePoint *p) {
        LPoint q;
        SM::joint_mul_vartime(q, scalars_in(s), scalars_in(t), affine_in(p), mvt::curve::lanes::lane_base_table());
        SM::to_jacobian_points(r, q);
    }
    static void to_affine(AffinePoint *out, const JacobianPoint *in_points, int count) {
        LPoint p[4] = {};
        LAffine a[4] = {};
        LFe scratch[8] = {};
        for (int c = 0; c < count; ++c) p[c] = point_in(in_points + kLanes * c);
        SM::to_affine(a, p, count, scratch, [](Fe *x) { mvt::curve::lanes::invert_fe_batch(x, B::kLanes); });
        for (int c = 0; c < count; ++c) {
            Fe x[kLanes], y[kLanes];
            SM::to_fe(x, a[c].x);
            SM::to_fe(y, a[c].y);
            for (int l = 0; l < kLanes; ++l) out[kLanes * c + l] = AffinePoint{x[l], y[l]};
        }
    }

    static Ops make(const char *name) {
        return Ops{name,
                   kLanes,
                   binary<F::mul>,
                   unary<F::sqr>,
                   binary<F::add>,
                   binary<F::sub>,
                   unary<F::reduce>,
                   unary<F::canonical>,
                   test<F::is_zero>,
                   from_fe,
                   to_fe,
                   binary<O::mul>,
                   unary<O::to_montgomery>,
                   binary<O::add>,
                   binary<O::sub>,
                   unary<O::reduce_once>,
                   test<O::is_zero>,
                   dbl,
                   add_affine_incomplete,
                   add_distinct,
                   add_points,
                   base_mul,
                   kLanes == 8 ? base_mul_spread : nullptr,
                   point_mul,
                   joint_mul,
                   to_affine};
    }
};

}  // namespace lanes_test
