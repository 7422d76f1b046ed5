// Fermat's inversions a^(m - 2) mod m by plain square-and-multiply over the
// bits of the public exponent: slow, and independent of the library's
// safegcd inversions, which the tests check against them.
#pragma once

#include "sm2/curve/curve.h"
#include "sm2/curve/domain.h"

namespace mvt_test {

// a^-1 in Montgomery form for a in Montgomery form (0 gives 0).
inline void fe_inv_fermat(mvt::curve::Fe &r, const mvt::curve::Fe &a) {
    namespace c = mvt::curve::constants;
    const c::U256 e = c::sub1(c::sub1(c::kP));
    mvt::curve::Fe acc;
    mvt::curve::fe_set_one(acc);
    for (int bit = 255; bit >= 0; --bit) {
        mvt::curve::fe_sqr(acc, acc);
        if ((e.v[bit / 64] >> (bit % 64)) & 1) mvt::curve::fe_mul(acc, acc, a);
    }
    r = acc;
}

// a^-1 mod n (0 gives 0).
inline void scalar_inverse_fermat(mvt::curve::Scalar &r, const mvt::curve::Scalar &a) {
    namespace c = mvt::curve::constants;
    const c::U256 e = c::sub1(c::sub1(c::kN));
    mvt::curve::Scalar acc;
    mvt::curve::scalar_set_u64(acc, 1);
    for (int bit = 255; bit >= 0; --bit) {
        mvt::curve::scalar_mul(acc, acc, acc);
        if ((e.v[bit / 64] >> (bit % 64)) & 1) mvt::curve::scalar_mul(acc, acc, a);
    }
    r = acc;
}

}  // namespace mvt_test
