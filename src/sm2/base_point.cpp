// One k G, and one k P on the lanes, for the one-shot operations
// (operations.h).
#include "common/secure_wipe.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/operations.h"

namespace mvt::sm2 {

void base_point(curve::AffinePoint &out, const curve::Scalar &k) noexcept {
    if (curve::lanes::kind() == curve::lanes::Kind::ifma) {  // public: processor feature
        curve::lanes::base_mul_one(out, k);
        return;
    }
    curve::JacobianPoint p;
    curve::base_mul(p, k);
    curve::point_to_affine(out, p);  // finite for 1 <= k < n
    secure_wipe(&p, sizeof p);
}

void point_bytes_on_lanes(uint8_t x[kFieldLen], uint8_t y[kFieldLen], const curve::AffinePoint &p,
                          const curve::Scalar &k) noexcept {
    curve::AffinePoint out;
    curve::lanes::point_mul_lanes(&out, &p, &k, 1);
    curve::fe_to_bytes(x, out.x);
    curve::fe_to_bytes(y, out.y);
    secure_wipe(&out, sizeof out);
}

}  // namespace mvt::sm2
