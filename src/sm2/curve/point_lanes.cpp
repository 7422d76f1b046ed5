// The point formulas for N independent points at once, and the batched
// conversion to affine coordinates. Each statement of a formula is done for
// every lane before the next, so the products of different lanes, which do
// not depend on each other, stand side by side: the processor then runs
// them together instead of waiting on one product's carry chain. The
// formulas are those of point.cpp (madd-2007-bl and dbl-2001-b, a = -3).
#include "common/secure_wipe.h"
#include "sm2/curve/point.h"

namespace mvt::curve {

// clang-format off
template <int N>
void point_add_affine_incomplete_lanes(JacobianPoint *r, const JacobianPoint *a, const AffinePoint *q) noexcept {
    struct Lane {
        Fe z1z1, u2, s2, h, rr, hh, i, j, v, t, rr2, z3, x3, y3;
    } w[N];
    uint64_t a_inf[N];
#define MVT_LANES for (int l = 0; l < N; ++l)
    MVT_LANES a_inf[l] = point_is_infinity(a[l]);
    MVT_LANES fe_sqr(w[l].z1z1, a[l].z);
    MVT_LANES fe_mul(w[l].s2, q[l].y, a[l].z);
    MVT_LANES fe_mul(w[l].u2, q[l].x, w[l].z1z1);
    MVT_LANES fe_mul(w[l].s2, w[l].s2, w[l].z1z1);
    MVT_LANES fe_sub(w[l].h, w[l].u2, a[l].x);
    MVT_LANES fe_sub(w[l].rr, w[l].s2, a[l].y);
    MVT_LANES fe_add(w[l].rr, w[l].rr, w[l].rr);
    MVT_LANES fe_sqr(w[l].hh, w[l].h);
    MVT_LANES fe_sqr(w[l].rr2, w[l].rr);
    MVT_LANES fe_mul(w[l].z3, a[l].z, w[l].h);
    MVT_LANES fe_add(w[l].i, w[l].hh, w[l].hh);
    MVT_LANES fe_add(w[l].i, w[l].i, w[l].i);              // I = 4 HH
    MVT_LANES fe_mul(w[l].j, w[l].h, w[l].i);
    MVT_LANES fe_mul(w[l].v, a[l].x, w[l].i);
    MVT_LANES fe_add(w[l].z3, w[l].z3, w[l].z3);           // Z3 = 2 Z1 H
    MVT_LANES fe_mul(w[l].t, a[l].y, w[l].j);
    MVT_LANES fe_sub(w[l].x3, w[l].rr2, w[l].j);
    MVT_LANES fe_sub(w[l].x3, w[l].x3, w[l].v);
    MVT_LANES fe_sub(w[l].x3, w[l].x3, w[l].v);            // X3 = R^2 - J - 2V
    MVT_LANES fe_sub(w[l].v, w[l].v, w[l].x3);
    MVT_LANES fe_mul(w[l].y3, w[l].rr, w[l].v);
    MVT_LANES fe_add(w[l].t, w[l].t, w[l].t);
    MVT_LANES fe_sub(w[l].y3, w[l].y3, w[l].t);            // Y3 = R (V - X3) - 2 Y1 J
    // a at infinity: the sum is q.
    MVT_LANES {
        JacobianPoint qj;
        point_from_affine(qj, q[l]);
        fe_select(r[l].x, a_inf[l], qj.x, w[l].x3);
        fe_select(r[l].y, a_inf[l], qj.y, w[l].y3);
        fe_select(r[l].z, a_inf[l], qj.z, w[l].z3);
    }
#undef MVT_LANES
}

template <int N>
void point_double_lanes(JacobianPoint *r, const JacobianPoint *a) noexcept {
    struct Lane {
        Fe delta, gamma2, beta4, alpha, t, u, x3, y3, z3, y4;
    } w[N];
#define MVT_LANES for (int l = 0; l < N; ++l)
    MVT_LANES fe_sqr(w[l].delta, a[l].z);
    MVT_LANES fe_sqr(w[l].gamma2, a[l].y);
    MVT_LANES fe_mul(w[l].z3, a[l].y, a[l].z);
    MVT_LANES fe_sub(w[l].t, a[l].x, w[l].delta);
    MVT_LANES fe_add(w[l].u, a[l].x, w[l].delta);
    MVT_LANES fe_add(w[l].gamma2, w[l].gamma2, w[l].gamma2);   // 2 Y^2
    MVT_LANES fe_mul(w[l].alpha, w[l].t, w[l].u);
    MVT_LANES fe_mul(w[l].beta4, a[l].x, w[l].gamma2);
    MVT_LANES fe_sqr(w[l].y4, w[l].gamma2);                    // 4 Y^4
    MVT_LANES fe_add(w[l].t, w[l].alpha, w[l].alpha);
    MVT_LANES fe_add(w[l].alpha, w[l].t, w[l].alpha);          // 3 (X - delta)(X + delta)
    MVT_LANES fe_add(w[l].beta4, w[l].beta4, w[l].beta4);      // 4 X Y^2
    MVT_LANES fe_sqr(w[l].x3, w[l].alpha);
    MVT_LANES fe_add(w[l].z3, w[l].z3, w[l].z3);               // Z3 = 2 Y Z
    MVT_LANES fe_add(w[l].t, w[l].beta4, w[l].beta4);
    MVT_LANES fe_sub(w[l].x3, w[l].x3, w[l].t);                // X3 = alpha^2 - 8 beta
    MVT_LANES fe_sub(w[l].t, w[l].beta4, w[l].x3);
    MVT_LANES fe_mul(w[l].y3, w[l].alpha, w[l].t);
    MVT_LANES fe_add(w[l].y4, w[l].y4, w[l].y4);               // 8 Y^4
    MVT_LANES fe_sub(w[l].y3, w[l].y3, w[l].y4);
    MVT_LANES r[l] = JacobianPoint{w[l].x3, w[l].y3, w[l].z3};
#undef MVT_LANES
}
// clang-format on

template void point_add_affine_incomplete_lanes<2>(JacobianPoint *, const JacobianPoint *,
                                                   const AffinePoint *) noexcept;
template void point_add_affine_incomplete_lanes<4>(JacobianPoint *, const JacobianPoint *,
                                                   const AffinePoint *) noexcept;
template void point_double_lanes<2>(JacobianPoint *, const JacobianPoint *) noexcept;
template void point_double_lanes<4>(JacobianPoint *, const JacobianPoint *) noexcept;

// Prefix products c_i = Z_0 ... Z_i, one inversion of c_(count-1), then
// back to front: 1/Z_i = c_(i-1) / c_i, and 1/c_(i-1) = Z_i / c_i.
void points_to_affine(AffinePoint *out, const JacobianPoint *in, int count, Fe *scratch) noexcept {
    scratch[0] = in[0].z;
    for (int i = 1; i < count; ++i) fe_mul(scratch[i], scratch[i - 1], in[i].z);
    Fe inv, zinv, zinv2;
    fe_inv(inv, scratch[count - 1]);
    for (int i = count - 1; i >= 0; --i) {
        if (i > 0) {  // public: position
            fe_mul(zinv, inv, scratch[i - 1]);
            fe_mul(inv, inv, in[i].z);
        } else {
            zinv = inv;
        }
        fe_sqr(zinv2, zinv);
        fe_mul(out[i].x, in[i].x, zinv2);
        fe_mul(zinv2, zinv2, zinv);
        fe_mul(out[i].y, in[i].y, zinv2);
    }
    secure_wipe(&inv, sizeof inv);
    secure_wipe(&zinv, sizeof zinv);
    secure_wipe(&zinv2, sizeof zinv2);
    secure_wipe(scratch, sizeof(Fe) * static_cast<std::size_t>(count));
}

}  // namespace mvt::curve
