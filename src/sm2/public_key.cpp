// Public keys as the key forms need them: the check that a pair is a point
// of the curve, the y of a compressed point, and d G for a private key read
// from a file.
#include "common/ct.h"
#include "common/secure_wipe.h"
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

Status public_key_of(uint8_t x[kFieldLen], uint8_t y[kFieldLen], const uint8_t d_bytes[kFieldLen]) noexcept {
    curve::Scalar d;
    curve::JacobianPoint p;
    WipeOnExit<curve::Scalar> wipe_d(d);
    WipeOnExit<curve::JacobianPoint> wipe_p(p);
    // 1 <= d <= n - 2, computed as masks: d < n, d != 0, d != n - 1.
    uint64_t in_range = 0 - static_cast<uint64_t>(curve::scalar_from_bytes(d, d_bytes));
    in_range &= ~curve::scalar_is_zero(d) & ~curve::scalar_equal(d, curve::scalar_order_minus_1());
    CONSTTIME_DECLASSIFY(&in_range, sizeof in_range);
    if (!in_range) return Status::invalid_key;  // public: the caller is told so
    curve::base_mul(p, d);
    curve::point_to_bytes(x, y, p);  // never infinity for 1 <= d < n
    CONSTTIME_DECLASSIFY(x, kFieldLen);
    CONSTTIME_DECLASSIFY(y, kFieldLen);
    return Status::ok;
}

}  // namespace mvt::sm2
