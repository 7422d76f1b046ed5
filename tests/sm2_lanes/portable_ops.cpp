// The lane code through the portable backend, for every processor.
#include "lane_harness_impl.h"
#include "support/lane_portable.h"

namespace lanes_test {

const Ops &portable_ops() {
    static const Ops ops = Harness<mvt::curve::lanes::Field<mvt::curve::lanes::Portable>>::make("portable");
    return ops;
}

}  // namespace lanes_test
