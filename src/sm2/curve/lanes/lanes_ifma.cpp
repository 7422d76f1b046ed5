// The lane operations of lanes.h on AVX-512 IFMA: the lane templates
// instantiated with the IFMA backend and its field, compiled for AVX-512 F
// and IFMA in this file only (target.h says why every other include comes
// first).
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
#include "sm2/curve/lanes/lane_passes.h"
#include "sm2/curve/lanes/lane_scalar_mul.h"

namespace mvt::curve::lanes {

namespace {

// Passes of eight lanes and of sixteen, four a group (32 or 64 items an
// inversion).
using Narrow = Pass<Field<Ifma>, 4>;
using Wide = Pass<Field<Ifma2>, 4>;

// Runs wide(at, n) and narrow(at, n) over count items: groups of up to
// wide_max items while more than a narrow pass is left (or always, or
// never, as width says), then narrow passes of up to narrow_max.
template <class RunWide, class RunNarrow>
void in_groups(int count, Width width, int wide_max, int narrow_max, RunWide wide, RunNarrow narrow) noexcept {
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

bool ifma::available() noexcept { return cpu::has(cpu::kAvx512f | cpu::kAvx512ifma); }

// Measured on i686 (bench/arch/arch_timing.cpp under Wine): a pass of eight
// lanes takes some 95 us for s G + t P, 89 us for k P, where the 32-bit
// limbs take 131 and 133 us for one; with 64-bit limbs the one-shot code is
// the faster for one item (29 against 48 us).
bool one_item_on_lanes() noexcept {
#if defined(MVT_CURVE_LIMB32)
    return ifma::available();
#else
    return false;
#endif
}

void base_mul_one(AffinePoint &out, const Scalar &k) noexcept {
    using SM = ScalarMul<Field<Ifma>>;
    struct {
        SM::Point r;
        JacobianPoint all[kLanes];
    } st;
    SM::base_mul_spread(st.r, k, lane_spread_table());
    SM::to_jacobian_points(st.all, st.r);
    point_to_affine(out, st.all[0]);  // finite for 1 <= k < n
    secure_wipe(&st, sizeof st);
}

void ifma::base_mul_lanes(AffinePoint *out, const Scalar *k, int count, Width width) noexcept {
    in_groups(
        count, width, Wide::kGroup * Wide::kN, Narrow::kN, [&](int at, int n) { Wide::base_mul(out + at, k + at, n); },
        [&](int at, int n) { Narrow::base_mul(out + at, k + at, n); });
}

void ifma::point_mul_lanes(AffinePoint *out, const AffinePoint *p, const Scalar *k, int count, Width width) noexcept {
    in_groups(
        count, width, Wide::kGroup * Wide::kN, Narrow::kN,
        [&](int at, int n) { Wide::point_mul(out + at, p + at, k + at, n); },
        [&](int at, int n) { Narrow::point_mul(out + at, p + at, k + at, n); });
}

// Eight lanes by default: the joint multiplication runs two accumulators
// side by side already, and sixteen lanes measured slower.
void ifma::joint_mul_lanes_vartime(JacobianPoint *out, const Scalar *s, const Scalar *t, const AffinePoint *p,
                                   int count, Width width) noexcept {
    in_groups(
        count, width == Width::kAuto ? Width::k8 : width, Wide::kN, Narrow::kN,
        [&](int at, int n) { Wide::joint_mul_vartime(out + at, s + at, t + at, p + at, n); },
        [&](int at, int n) { Narrow::joint_mul_vartime(out + at, s + at, t + at, p + at, n); });
}

}  // namespace mvt::curve::lanes
MVT_LANES_IFMA_END

#else

namespace mvt::curve::lanes {
// Without the IFMA code: never available, and nothing calls the rest.
bool ifma::available() noexcept { return false; }
bool one_item_on_lanes() noexcept { return false; }
void base_mul_one(AffinePoint &, const Scalar &) noexcept {}
void ifma::base_mul_lanes(AffinePoint *, const Scalar *, int, Width) noexcept {}
void ifma::point_mul_lanes(AffinePoint *, const AffinePoint *, const Scalar *, int, Width) noexcept {}
void ifma::joint_mul_lanes_vartime(JacobianPoint *, const Scalar *, const Scalar *, const AffinePoint *, int,
                                   Width) noexcept {}
}  // namespace mvt::curve::lanes

#endif
