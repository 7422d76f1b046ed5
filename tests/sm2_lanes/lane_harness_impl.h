// Harness<F>::make(): the Ops table of lane_harness.h for the lane field F
// (on its backend). Included by each backend's file (the IFMA and AVX2 ones
// inside their regions of target.h).
#pragma once

#include "lane_harness.h"
#include "sm2/curve/lanes/lane_scalar_mul.h"
#include "sm2/curve/lanes/lanes.h"
#include "support/lane_order.h"

namespace lanes_test {

// Adapts a lane field and the point code built on it, which work on vector types, to plain
// functions over ordinary arrays. A wrapper loads or converts its arguments to lane types, runs
// one operation into a local, and stores that local back; make() gathers the wrappers into an Ops.
// The struct keeps no state between calls. Array arguments of points, scalars or Fe must hold
// kLanes entries, or count times as many for to_affine.
template <class F>
struct Harness {
    using B = typename F::Backend;
    static constexpr int kLanes = B::kLanes;
    static constexpr int kLimbs = F::kLimbs;
    using SM = mvt::curve::lanes::ScalarMul<F>;
    using P = typename SM::P;
    using LFe = typename SM::Fe;
    using LPoint = typename SM::Point;
    using LAffine = typename SM::Affine;

    // Row i of Elems holds limb i of all the lanes, so one load per limb fills a vector. Nothing
    // is carried or reduced here, so limbs at their bounds reach the operation unchanged.
    static LFe in(const Elems &a) {
        LFe r;
        for (int i = 0; i < kLimbs; ++i) r.l[i] = B::load(a.l[i]);
        return r;
    }
    // Writes the first kLimbs rows only: with five limbs, rows 5 to 8 of r keep what the caller
    // had there.
    static void out(Elems &r, const LFe &a) {
        for (int i = 0; i < kLimbs; ++i) B::store(r.l[i], a.l[i]);
    }
    using O = mvt::curve::lanes::Order<B>;
    static constexpr bool kOrder = kLimbs == 5;  // integers modulo n on the 52-bit limbs
    // Op is a template argument, not a parameter, so each instantiation is a plain function whose
    // address fits an Ops field. Both inputs are loaded before r is written, so r may be the same
    // object as a or b.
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
    // mask_bits turns the backend's mask type into an unsigned with bit l for lane l, which is how
    // the tests read it.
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

    // Regroups kLanes points by coordinate, since a lane element holds the same coordinate of
    // different points. c is reused for x, y and z, so each from_fe must run before the next loop
    // refills it.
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
    // The returned bits mark lanes whose inputs the incomplete formula does not cover: a = q in
    // lane 1 and a = -q in lane 2 give 0b110. Flagged lanes are still written to r, so a caller
    // has to consult the mask before using them.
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
        SM::base_mul(t, scalars_in(k), mvt::curve::lanes::lane_rows<typename F::BaseRow>());
        SM::to_jacobian_points(r, t);
    }
    static void base_mul_spread(JacobianPoint *r, const Scalar &k) {
        // make() names this function for every F, so it must compile for every F; the constexpr
        // condition drops the body where the spread table does not apply, and make() stores null
        // under the same condition.
        if constexpr (kLanes == 8 && kLimbs == 5) {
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
        SM::joint_mul_vartime(q, scalars_in(s), scalars_in(t), affine_in(p),
                              mvt::curve::lanes::lane_rows<typename F::BaseRow>());
        SM::to_jacobian_points(r, q);
    }
    // Group c occupies entries kLanes * c to kLanes * c + kLanes - 1 of both arrays, so with eight
    // lanes group 1 is points 8 to 15. count must not exceed 4, the size of the local arrays;
    // scratch has two elements per group.
    static void to_affine(AffinePoint *out, const JacobianPoint *in_points, int count) {
        LPoint p[4] = {};
        LAffine a[4] = {};
        LFe scratch[8] = {};
        for (int c = 0; c < count; ++c) p[c] = point_in(in_points + kLanes * c);
        // The inversion is passed in as a callback that handles kLanes ordinary Fe values in one
        // batch.
        SM::to_affine(a, p, count, scratch, [](Fe *x) { mvt::curve::lanes::invert_fe_batch(x, B::kLanes); });
        for (int c = 0; c < count; ++c) {
            Fe x[kLanes], y[kLanes];
            SM::to_fe(x, a[c].x);
            SM::to_fe(y, a[c].y);
            for (int l = 0; l < kLanes; ++l) out[kLanes * c + l] = AffinePoint{x[l], y[l]};
        }
    }

    static Ops make(const char *name) {
        // The initialisers are positional and must follow the field order of Ops. Neighbours such
        // as add and sub share a signature, so swapping them would still compile. The six nulls
        // hold the places of the order_ entries.
        Ops ops{name,
                kLanes,
                kLimbs,
                kLimbs == 5 ? 52 : 29,
                binary<F::mul>,
                unary<F::sqr>,
                binary<F::add>,
                binary<F::sub>,
                binary<F::sub_reduced>,
                unary<F::normalise>,
                unary<F::reduce>,
                unary<F::canonical>,
                test<F::is_zero>,
                from_fe,
                to_fe,
                nullptr,
                nullptr,
                nullptr,
                nullptr,
                nullptr,
                nullptr,
                dbl,
                add_affine_incomplete,
                add_distinct,
                add_points,
                base_mul,
                kLanes == 8 && kLimbs == 5 ? base_mul_spread : nullptr,
                point_mul,
                joint_mul,
                to_affine};
        // With nine limbs this block is discarded and the order_ pointers stay null, so callers
        // must pick a five-limb backend before using them.
        if constexpr (kOrder) {
            ops.order_mul = binary<O::mul>;
            ops.order_to_montgomery = unary<O::to_montgomery>;
            ops.order_add = binary<O::add>;
            ops.order_sub = binary<O::sub>;
            ops.order_reduce_once = unary<O::reduce_once>;
            ops.order_is_zero = test<O::is_zero>;
        }
        return ops;
    }
};

}  // namespace lanes_test
