// The lane code of src/sm2/curve/lanes/ behind function pointers over plain
// data, once per backend and its field: the IFMA backend (ifma_ops.cpp,
// compiled for AVX-512 IFMA, used only where the processor has it), the
// AVX2 backend with its 29-bit field (avx2_ops.cpp, compiled for AVX2, used
// only where the processor has it) and the portable one (portable_ops.cpp),
// so that the tests themselves are ordinary code and run the same cases
// through every one.
#pragma once

#include <cstdint>

#include "sm2/curve/curve.h"

namespace lanes_test {

using mvt::curve::AffinePoint;
using mvt::curve::Fe;
using mvt::curve::JacobianPoint;
using mvt::curve::Scalar;

constexpr int kMaxLanes = 16;

constexpr int kMaxLimbs = 9;

// Lane elements as raw limbs: l[i][lane] is limb i of that lane (lanes
// from ops.lanes on, limbs from ops.limbs on unused).
struct Elems {
    uint64_t l[kMaxLimbs][kMaxLanes];
};

struct Ops {
    const char *name;
    int lanes;
    int limbs;      // 5 (52-bit limbs, R = 2^260) or 9 (29-bit limbs, R = 2^261)
    int limb_bits;  // 52 or 29
    void (*mul)(Elems &r, const Elems &a, const Elems &b);
    void (*sqr)(Elems &r, const Elems &a);
    void (*add)(Elems &r, const Elems &a, const Elems &b);
    void (*sub)(Elems &r, const Elems &a, const Elems &b);
    void (*sub_reduced)(Elems &r, const Elems &a, const Elems &b);
    void (*normalise)(Elems &r, const Elems &a);
    void (*reduce)(Elems &r, const Elems &a);
    void (*canonical)(Elems &r, const Elems &a);
    unsigned (*is_zero)(const Elems &a);
    void (*from_fe)(Elems &r, const Fe *in);
    void (*to_fe)(Fe *out, const Elems &a);
    // Modulo n (lane_order.h; the 52-bit limbs only, null otherwise).
    void (*order_mul)(Elems &r, const Elems &a, const Elems &b);
    void (*order_to_montgomery)(Elems &r, const Elems &a);
    void (*order_add)(Elems &r, const Elems &a, const Elems &b);
    void (*order_sub)(Elems &r, const Elems &a, const Elems &b);
    void (*order_reduce_once)(Elems &r, const Elems &a);
    unsigned (*order_is_zero)(const Elems &a);
    // Points in and out in the types of curve.h (canonical coordinates).
    void (*dbl)(JacobianPoint *r, const JacobianPoint *a);
    unsigned (*add_affine_incomplete)(JacobianPoint *r, const JacobianPoint *a, const AffinePoint *q);
    unsigned (*add_distinct)(JacobianPoint *r, const JacobianPoint *a, const JacobianPoint *b);
    void (*add_points)(JacobianPoint *r, const JacobianPoint *a, const JacobianPoint *b);
    void (*base_mul)(JacobianPoint *r, const Scalar *k);
    // One k G spread over the lanes (lane 0 of r); null for sixteen lanes.
    void (*base_mul_spread)(JacobianPoint *r, const Scalar &k);
    void (*point_mul)(JacobianPoint *r, const AffinePoint *p, const Scalar *k);
    void (*joint_mul)(JacobianPoint *r, const Scalar *s, const Scalar *t, const AffinePoint *p);
    // count (<= 4) groups of lanes points, finite or at infinity.
    void (*to_affine)(AffinePoint *out, const JacobianPoint *in, int count);
};

// The portable backend, always; the IFMA ones (eight lanes, and sixteen in
// two interleaved groups) where the processor has IFMA, the AVX2 one where
// it has AVX2 (null otherwise).
const Ops &portable_ops();
const Ops *ifma_ops();
const Ops *ifma2_ops();
const Ops *avx2_ops();

}  // namespace lanes_test
