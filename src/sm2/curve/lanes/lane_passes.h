// Passes of the counted lane operations (lanes.h) for a lane field F:
// F::Backend::kLanes items a pass, up to kGroup passes sharing one inversion
// for their affine forms; the last items of a short pass are stand-ins (k =
// 1, p = G, public) whose results are dropped. Include it inside the
// backend's region of target.h, after the field and lane_scalar_mul.h.
#pragma once

#include "common/secure_wipe.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/lanes/lane_scalar_mul.h"
#include "sm2/curve/lanes/lanes.h"

namespace mvt::curve::lanes {

template <class F, int kGroupPasses>
struct Pass {
    using SM = ScalarMul<F>;
    static constexpr int kN = SM::kLanes;
    static constexpr int kGroup = kGroupPasses;

    static void invert(Fe *x) noexcept { invert_fe_batch(x, kN); }

    // The count items of point p[count / kN ...], affine.
    static void affine_out(AffinePoint *out, int count, const typename SM::Point *p) noexcept {
        const int passes = (count + kN - 1) / kN;
        struct {
            typename SM::Affine a[kGroup];
            typename SM::Fe scratch[2 * kGroup];
            Fe x[kN], y[kN];
        } st;
        SM::to_affine(st.a, p, passes, st.scratch, invert);
        for (int c = 0; c < passes; ++c) {
            SM::to_fe(st.x, st.a[c].x);
            SM::to_fe(st.y, st.a[c].y);
            for (int l = 0; l < kN && c * kN + l < count; ++l) out[c * kN + l] = AffinePoint{st.x[l], st.y[l]};
        }
        secure_wipe(&st, sizeof st);
    }
    // Items at .. at + kN of count, padded.
    static void scalars_in(typename SM::Scalar8 &r, const Scalar *k, int at, int count) noexcept {
        Scalar all[kN];
        for (int l = 0; l < kN; ++l) {
            if (at + l < count) {  // public: position in the pass
                all[l] = k[at + l];
            } else {
                scalar_set_u64(all[l], 1);
            }
        }
        SM::from_scalars(r, all);
        secure_wipe(all, sizeof all);
    }
    static void points_in(typename SM::Affine &r, const AffinePoint *p, int at, int count) noexcept {
        AffinePoint all[kN];
        for (int l = 0; l < kN; ++l) all[l] = at + l < count ? p[at + l] : generator();  // public: position
        SM::from_affine_points(r, all);
    }

    // count <= kGroup kN items.
    static void base_mul(AffinePoint *out, const Scalar *k, int count) noexcept {
        struct {
            typename SM::Scalar8 k;
            typename SM::Point r[kGroup];
        } st;
        for (int c = 0; c * kN < count; ++c) {
            scalars_in(st.k, k, c * kN, count);
            SM::base_mul(st.r[c], st.k, lane_rows<typename F::BaseRow>());
        }
        affine_out(out, count, st.r);
        secure_wipe(&st, sizeof st);
    }
    static void point_mul(AffinePoint *out, const AffinePoint *p, const Scalar *k, int count) noexcept {
        struct {
            typename SM::Scalar8 k;
            typename SM::Affine p;
            typename SM::Point r[kGroup];
        } st;
        for (int c = 0; c * kN < count; ++c) {
            scalars_in(st.k, k, c * kN, count);
            points_in(st.p, p, c * kN, count);
            SM::point_mul(st.r[c], st.p, st.k);
        }
        affine_out(out, count, st.r);
        secure_wipe(&st, sizeof st);
    }
    // count <= kN items, Jacobian (public: nothing wiped).
    static void joint_mul_vartime(JacobianPoint *out, const Scalar *s, const Scalar *t, const AffinePoint *p,
                                  int count) noexcept {
        typename SM::Scalar8 sl, tl;
        typename SM::Affine pl;
        typename SM::Point r;
        JacobianPoint all[kN];
        scalars_in(sl, s, 0, count);
        scalars_in(tl, t, 0, count);
        points_in(pl, p, 0, count);
        SM::joint_mul_vartime(r, sl, tl, pl, lane_rows<typename F::BaseRow>());
        SM::to_jacobian_points(all, r);
        for (int l = 0; l < count; ++l) out[l] = all[l];
    }
};

}  // namespace mvt::curve::lanes
