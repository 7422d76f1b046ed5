// The lane operations of lanes.h on AVX-512 IFMA: the lane templates
// instantiated with the IFMA backend, compiled for AVX-512 F and IFMA in
// this file only (target.h says why every other include comes first).
#include <cassert>
#include <cstdint>

#include "common/cpu.h"
#include "common/secure_wipe.h"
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

void invert_lanes8(Fe *x) noexcept { invert_fe_batch(x, kLanes); }
void invert_lanes16(Fe *x) noexcept { invert_fe_batch(x, kWideLanes); }

// One pass of B::kLanes items; the last items of a short pass are stand-ins
// (k = 1, p = G, public) whose results are dropped.
template <class B>
struct Pass {
    using SM = ScalarMul<B>;
    static constexpr int kN = B::kLanes;

    static void affine_out(AffinePoint *out, int count, const typename SM::Point &p) noexcept {
        typename SM::Affine a;
        typename SM::Fe scratch[2];
        SM::to_affine(&a, &p, 1, scratch, kN == kLanes ? invert_lanes8 : invert_lanes16);
        Fe x[kN], y[kN];
        SM::to_fe(x, a.x);
        SM::to_fe(y, a.y);
        for (int l = 0; l < count; ++l) out[l] = AffinePoint{x[l], y[l]};
        secure_wipe(&a, sizeof a);
        secure_wipe(scratch, sizeof scratch);
        secure_wipe(x, sizeof x);
        secure_wipe(y, sizeof y);
    }
    // The count items, padded to kN.
    static void scalars_in(typename SM::Scalar8 &r, const Scalar *k, int count) noexcept {
        Scalar all[kN];
        for (int l = 0; l < kN; ++l) {
            if (l < count) {  // public: position in the pass
                all[l] = k[l];
            } else {
                scalar_set_u64(all[l], 1);
            }
        }
        SM::from_scalars(r, all);
        secure_wipe(all, sizeof all);
    }
    static void points_in(typename SM::Affine &r, const AffinePoint *p, int count) noexcept {
        AffinePoint all[kN];
        for (int l = 0; l < kN; ++l) all[l] = l < count ? p[l] : generator();  // public: position
        SM::from_affine_points(r, all);
    }

    static void base_mul(AffinePoint *out, const Scalar *k, int count) noexcept {
        struct {
            typename SM::Scalar8 k;
            typename SM::Point r;
        } st;
        scalars_in(st.k, k, count);
        SM::base_mul(st.r, st.k, lane_base_table());
        affine_out(out, count, st.r);
        secure_wipe(&st, sizeof st);
    }
    static void point_mul(AffinePoint *out, const AffinePoint *p, const Scalar *k, int count) noexcept {
        struct {
            typename SM::Scalar8 k;
            typename SM::Affine p;
            typename SM::Point r;
        } st;
        scalars_in(st.k, k, count);
        points_in(st.p, p, count);
        SM::point_mul(st.r, st.p, st.k);
        affine_out(out, count, st.r);
        secure_wipe(&st, sizeof st);
    }
    static void joint_mul_vartime(AffinePoint *out, bool *finite, const Scalar *s, const Scalar *t,
                                  const AffinePoint *p, int count) noexcept {
        typename SM::Scalar8 sl, tl;
        typename SM::Affine pl;
        typename SM::Point r;
        scalars_in(sl, s, count);
        scalars_in(tl, t, count);
        points_in(pl, p, count);
        SM::joint_mul_vartime(r, sl, tl, pl, lane_base_table());
        const unsigned inf = B::mask_bits(SM::P::is_infinity(r));
        affine_out(out, count, r);
        for (int l = 0; l < count; ++l) finite[l] = ((inf >> l) & 1) == 0;
    }
};

// Runs pass(offset, n) over count items in passes of 16 or 8 lanes.
template <class Wide, class Narrow>
void in_passes(int count, Width width, Wide wide, Narrow narrow) noexcept {
    int done = 0;
    while (done < count) {
        const int left = count - done;
        const bool use_wide = width == Width::k16 || (width == Width::kAuto && left > kLanes);
        const int n = use_wide ? (left < kWideLanes ? left : kWideLanes) : (left < kLanes ? left : kLanes);
        if (use_wide) {  // public: sizes
            wide(done, n);
        } else {
            narrow(done, n);
        }
        done += n;
    }
}

}  // namespace

bool available() noexcept { return cpu::has(cpu::kAvx512f | cpu::kAvx512ifma); }

void base_mul_lanes(AffinePoint *out, const Scalar *k, int count, Width width) noexcept {
    in_passes(
        count, width, [&](int at, int n) { Pass<Ifma2>::base_mul(out + at, k + at, n); },
        [&](int at, int n) { Pass<Ifma>::base_mul(out + at, k + at, n); });
}

void point_mul_lanes(AffinePoint *out, const AffinePoint *p, const Scalar *k, int count, Width width) noexcept {
    in_passes(
        count, width, [&](int at, int n) { Pass<Ifma2>::point_mul(out + at, p + at, k + at, n); },
        [&](int at, int n) { Pass<Ifma>::point_mul(out + at, p + at, k + at, n); });
}

void joint_mul_lanes_vartime(AffinePoint *out, bool *finite, const Scalar *s, const Scalar *t, const AffinePoint *p,
                             int count, Width width) noexcept {
    in_passes(
        count, width,
        [&](int at, int n) { Pass<Ifma2>::joint_mul_vartime(out + at, finite + at, s + at, t + at, p + at, n); },
        [&](int at, int n) { Pass<Ifma>::joint_mul_vartime(out + at, finite + at, s + at, t + at, p + at, n); });
}

}  // namespace mvt::curve::lanes
MVT_LANES_IFMA_END

#else

namespace mvt::curve::lanes {
// Without the lane code: never available, and nothing calls the rest.
bool available() noexcept { return false; }
void base_mul_lanes(AffinePoint *, const Scalar *, int, Width) noexcept {}
void point_mul_lanes(AffinePoint *, const AffinePoint *, const Scalar *, int, Width) noexcept {}
void joint_mul_lanes_vartime(AffinePoint *, bool *, const Scalar *, const Scalar *, const AffinePoint *, int,
                             Width) noexcept {}
}  // namespace mvt::curve::lanes

#endif
