// The lane code through the AVX2 backend and its 29-bit field, compiled for
// AVX2 in the region of target.h, four lanes; null where the processor lacks
// AVX2 or the build the AVX2 lanes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ruled_out.h"
#include "lane_harness.h"
#include "sm2/curve/comb_window.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/lanes/target.h"
#include "sm2/curve/point.h"

#if defined(MVT_LANES_AVX2)
MVT_LANES_AVX2_BEGIN
#include "lane_harness_impl.h"
#include "sm2/curve/lanes/avx2.h"
#include "sm2/curve/lanes/lane_field29.h"

namespace lanes_test {
namespace {
Ops make_avx2_ops() { return Harness<mvt::curve::lanes::Field29<mvt::curve::lanes::Avx2>>::make("avx2"); }
}  // namespace
}  // namespace lanes_test
MVT_LANES_AVX2_END
#endif

namespace lanes_test {

const Ops *avx2_ops() {
#if defined(MVT_LANES_AVX2)
    if (!mvt::curve::lanes::avx2::available()) return nullptr;
    static const Ops ops = make_avx2_ops();
    return &ops;
#else
    return nullptr;
#endif
}

}  // namespace lanes_test
