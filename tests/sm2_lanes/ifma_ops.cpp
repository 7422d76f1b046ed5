// The lane code through the IFMA backend, compiled for AVX-512 IFMA in the
// region of target.h, eight lanes and sixteen; null where the processor lacks
// IFMA.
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

#if defined(MVT_LANES_IFMA)
MVT_LANES_IFMA_BEGIN
#include "lane_harness_impl.h"
#include "sm2/curve/lanes/ifma.h"

namespace lanes_test {
namespace {
Ops make_ifma_ops() { return Harness<mvt::curve::lanes::Field<mvt::curve::lanes::Ifma>>::make("ifma"); }
Ops make_ifma2_ops() { return Harness<mvt::curve::lanes::Field<mvt::curve::lanes::Ifma2>>::make("ifma2"); }
}  // namespace
}  // namespace lanes_test
MVT_LANES_IFMA_END
#endif

namespace lanes_test {

const Ops *ifma_ops() {
#if defined(MVT_LANES_IFMA)
    if (!mvt::curve::lanes::ifma::available()) return nullptr;
    static const Ops ops = make_ifma_ops();
    return &ops;
#else
    return nullptr;
#endif
}

const Ops *ifma2_ops() {
#if defined(MVT_LANES_IFMA)
    if (!mvt::curve::lanes::ifma::available()) return nullptr;
    static const Ops ops = make_ifma2_ops();
    return &ops;
#else
    return nullptr;
#endif
}

}  // namespace lanes_test
