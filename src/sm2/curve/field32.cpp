// The field products with 32-bit limbs, out of line: at some 500
// instructions each, a call costs little beside them and every point formula
// stays small.
#include "sm2/curve/field.h"

#if defined(MVT_CURVE_LIMB32)

namespace mvt::curve {

void fe_mul(Fe &r, const Fe &a, const Fe &b) noexcept {
    limb32::u32 x[8], y[8], z[8];
    limb32::split(x, a.v);
    limb32::split(y, b.v);
    field_detail::mul_words(z, x, y);
    limb32::join(r.v, z);
}

void fe_sqr(Fe &r, const Fe &a) noexcept {
    limb32::u32 x[8], z[8];
    limb32::split(x, a.v);
    field_detail::sqr_words(z, x);
    limb32::join(r.v, z);
}

}  // namespace mvt::curve

#endif  // MVT_CURVE_LIMB32
