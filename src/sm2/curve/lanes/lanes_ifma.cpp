// The lane operations of lanes.h on AVX-512 IFMA: the lane templates
// instantiated with the IFMA backend, compiled for AVX-512 F and IFMA in
// this file only (target.h says why every other include comes first).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/cpu.h"
#include "common/ruled_out.h"
#include "common/secure_wipe.h"
#include "sm2/curve/comb_window.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/lanes/target.h"
#include "sm2/curve/point.h"

#if defined(MVT_LANES_IFMA)

MVT_LANES_IFMA_BEGIN
#include "sm2/curve/lanes/ifma.h"
#include "sm2/curve/lanes/lane_scalar_mul.h"

namespace mvt::curve::lanes {

namespace {

// Passes of B::kLanes items, up to kGroup of them sharing one inversion for
// their affine forms; the last items of a short pass are stand-ins (k = 1,
// p = G, public) whose results are dropped.
template <class B>
struct Pass {
    using SM = ScalarMul<B>;
    static constexpr int kN = B::kLanes;
    static constexpr int kGroup = 4;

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
            SM::base_mul(st.r[c], st.k, lane_base_table());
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
        SM::joint_mul_vartime(r, sl, tl, pl, lane_base_table());
        SM::to_jacobian_points(all, r);
        for (int l = 0; l < count; ++l) out[l] = all[l];
    }
};

// Runs wide(at, n) and narrow(at, n) over count items: groups of up to
// wide_max items while more than a narrow pass is left (or always, or
// never, as width says), then narrow passes of up to narrow_max.
template <class Wide, class Narrow>
void in_groups(int count, Width width, int wide_max, int narrow_max, Wide wide, Narrow narrow) noexcept {
    int done = 0;
    while (done < count) {  // public: sizes
        const int left = count - done;
        const bool use_wide = width == Width::k16 || (width == Width::kAuto && left > kLanes);
        const int max = use_wide ? wide_max : narrow_max;
        const int n = left < max ? left : max;
        if (use_wide) {
            wide(done, n);
        } else {
            narrow(done, n);
        }
        done += n;
    }
}

}  // namespace

bool available() noexcept { return cpu::has(cpu::kAvx512f | cpu::kAvx512ifma); }

// Measured on i686 (bench/arch/arch_timing.cpp under Wine): a pass of eight
// lanes takes some 95 us for s G + t P, 89 us for k P, where the 32-bit
// limbs take 131 and 133 us for one; with 64-bit limbs the one-shot code is
// the faster for one item (29 against 48 us).
bool one_item_on_lanes() noexcept {
#if defined(MVT_CURVE_LIMB32)
    return available();
#else
    return false;
#endif
}

void base_mul_one(AffinePoint &out, const Scalar &k) noexcept {
    using SM = ScalarMul<Ifma>;
    struct {
        SM::Point r;
        JacobianPoint all[kLanes];
    } st;
    SM::base_mul_spread(st.r, k, lane_spread_table());
    SM::to_jacobian_points(st.all, st.r);
    point_to_affine(out, st.all[0]);  // finite for 1 <= k < n
    secure_wipe(&st, sizeof st);
}

void base_mul_lanes(AffinePoint *out, const Scalar *k, int count, Width width) noexcept {
    using W = Pass<Ifma2>;
    using N = Pass<Ifma>;
    in_groups(
        count, width, W::kGroup * W::kN, N::kN, [&](int at, int n) { W::base_mul(out + at, k + at, n); },
        [&](int at, int n) { N::base_mul(out + at, k + at, n); });
}

void point_mul_lanes(AffinePoint *out, const AffinePoint *p, const Scalar *k, int count, Width width) noexcept {
    using W = Pass<Ifma2>;
    using N = Pass<Ifma>;
    in_groups(
        count, width, W::kGroup * W::kN, N::kN, [&](int at, int n) { W::point_mul(out + at, p + at, k + at, n); },
        [&](int at, int n) { N::point_mul(out + at, p + at, k + at, n); });
}

// Eight lanes by default: the joint multiplication runs two accumulators
// side by side already, and sixteen lanes measured slower.
void joint_mul_lanes_vartime(JacobianPoint *out, const Scalar *s, const Scalar *t, const AffinePoint *p, int count,
                             Width width) noexcept {
    using W = Pass<Ifma2>;
    using N = Pass<Ifma>;
    in_groups(
        count, width == Width::kAuto ? Width::k8 : width, W::kN, N::kN,
        [&](int at, int n) { W::joint_mul_vartime(out + at, s + at, t + at, p + at, n); },
        [&](int at, int n) { N::joint_mul_vartime(out + at, s + at, t + at, p + at, n); });
}

}  // namespace mvt::curve::lanes
MVT_LANES_IFMA_END

#else

namespace mvt::curve::lanes {
// Without the lane code: never available, and nothing calls the rest.
bool available() noexcept { return false; }
bool one_item_on_lanes() noexcept { return false; }
void base_mul_one(AffinePoint &, const Scalar &) noexcept {}
void base_mul_lanes(AffinePoint *, const Scalar *, int, Width) noexcept {}
void point_mul_lanes(AffinePoint *, const AffinePoint *, const Scalar *, int, Width) noexcept {}
void joint_mul_lanes_vartime(JacobianPoint *, const Scalar *, const Scalar *, const AffinePoint *, int,
                             Width) noexcept {}
}  // namespace mvt::curve::lanes

#endif
