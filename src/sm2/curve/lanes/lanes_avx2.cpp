// The lane operations of lanes.h on four AVX2 lanes, for processors without
// IFMA: the lane templates instantiated with the AVX2 backend and its field
// (lane_field29.h), compiled for AVX2 in this file only (target.h says why
// every other include comes first). x86-64 and i686.
#include <cstdint>

#include "common/cpu.h"
#include "common/ruled_out.h"
#include "common/secure_wipe.h"
#include "sm2/curve/comb_window.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/lanes/target.h"
#include "sm2/curve/point.h"

#if defined(MVT_LANES_AVX2)

MVT_LANES_AVX2_BEGIN
#include "sm2/curve/lanes/avx2.h"
#include "sm2/curve/lanes/lane_field29.h"
#include "sm2/curve/lanes/lane_passes.h"
#include "sm2/curve/lanes/lane_scalar_mul.h"

namespace mvt::curve::lanes {

namespace {

// Passes of four lanes, eight a group (32 items an inversion, as the IFMA
// lanes' narrow passes).
using Passes = Pass<Field29<Avx2>, 8>;

// run(at, n) over count items, n up to max at a time.
template <class Run>
void in_chunks(int count, int max, Run run) noexcept {
    for (int at = 0; at < count; at += max) run(at, count - at < max ? count - at : max);  // public: sizes
}

}  // namespace

bool avx2::available() noexcept { return cpu::has(cpu::kAvx2); }

void avx2::base_mul_lanes(AffinePoint *out, const Scalar *k, int count) noexcept {
    in_chunks(count, Passes::kGroup * Passes::kN, [&](int at, int n) { Passes::base_mul(out + at, k + at, n); });
}

void avx2::point_mul_lanes(AffinePoint *out, const AffinePoint *p, const Scalar *k, int count) noexcept {
    in_chunks(count, Passes::kGroup * Passes::kN,
              [&](int at, int n) { Passes::point_mul(out + at, p + at, k + at, n); });
}

void avx2::joint_mul_lanes_vartime(JacobianPoint *out, const Scalar *s, const Scalar *t, const AffinePoint *p,
                                   int count) noexcept {
    in_chunks(count, Passes::kN,
              [&](int at, int n) { Passes::joint_mul_vartime(out + at, s + at, t + at, p + at, n); });
}

}  // namespace mvt::curve::lanes
MVT_LANES_AVX2_END

#else

namespace mvt::curve::lanes {
// Without the AVX2 code (other processors and compilers): never available,
// and nothing calls the rest.
bool avx2::available() noexcept { return false; }
void avx2::base_mul_lanes(AffinePoint *, const Scalar *, int) noexcept {}
void avx2::point_mul_lanes(AffinePoint *, const AffinePoint *, const Scalar *, int) noexcept {}
void avx2::joint_mul_lanes_vartime(JacobianPoint *, const Scalar *, const Scalar *, const AffinePoint *, int) noexcept {
}
}  // namespace mvt::curve::lanes

#endif
