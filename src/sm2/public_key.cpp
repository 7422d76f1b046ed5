// Public keys as the key forms need them: the check that a pair is a point
// of the curve and the y of a compressed point (d G is keygen.cpp's
// public_key_of).
#include "common/ct.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/domain.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {
namespace {

namespace constants = curve::constants;

// (p + 1) / 4 = (p >> 2) + 1, as p = 3 mod 4: its power of a square is a
// square root.
constexpr constants::U256 sqrt_exponent() {
    constants::U256 e{};
    for (int i = 0; i < 4; ++i) e.v[i] = (constants::kP.v[i] >> 2) | (i < 3 ? constants::kP.v[i + 1] << 62 : 0);
    for (int i = 0; i < 4 && ++e.v[i] == 0; ++i) {
    }
    return e;
}
constexpr constants::U256 kSqrtExponent = sqrt_exponent();

}  // namespace

Status check_public_key(const uint8_t x[kFieldLen], const uint8_t y[kFieldLen]) noexcept {
    curve::AffinePoint p;
    return curve::point_from_bytes(p, x, y) ? Status::ok : Status::invalid_point;
}

// Variable time: the point is public.
Status decompress_point(uint8_t y[kFieldLen], const uint8_t x[kFieldLen], bool y_odd) noexcept {
    curve::Fe fx, rhs, t, b, root, check;
    if (!curve::fe_from_bytes(fx, x)) return Status::invalid_point;
    const auto b_bytes = constants::bytes_of(constants::kB);
    curve::fe_from_bytes(b, b_bytes.v);
    curve::fe_sqr(rhs, fx);
    curve::fe_mul(rhs, rhs, fx);  // x^3
    curve::fe_add(t, fx, fx);
    curve::fe_add(t, t, fx);
    curve::fe_sub(rhs, rhs, t);  // x^3 - 3x
    curve::fe_add(rhs, rhs, b);
    curve::fe_set_one(root);
    for (int bit = 255; bit >= 0; --bit) {
        curve::fe_sqr(root, root);
        if ((kSqrtExponent.v[bit / 64] >> (bit % 64)) & 1) curve::fe_mul(root, root, rhs);
    }
    curve::fe_sqr(check, root);
    if (!curve::fe_equal(check, rhs)) return Status::invalid_point;  // no point has this x
    curve::fe_to_bytes(y, root);
    if (((y[31] & 1) != 0) != y_odd) {
        curve::fe_neg(root, root);
        curve::fe_to_bytes(y, root);
        if (((y[31] & 1) != 0) != y_odd) return Status::invalid_point;  // y = 0 has no odd twin
    }
    return Status::ok;
}

}  // namespace mvt::sm2
