// SM2 signature verification (GB/T 32918.2): t = (r + s) mod n,
// (x1', y1') = s G + t PA, valid when (e + x1') mod n = r. Every value here is
// public, so the code branches freely.
#include "sm2/curve/curve.h"
#include "sm2/curve/domain.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/operations.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {

// R = (e + x1') mod n equals r exactly when x1' = (r - e) mod n + j*n for
// some j >= 0 with x1' < p, that is j = 0, or j = 1 when (r - e) mod n + n
// < p (p - n < 2^128). With x1' = X / Z^2 each candidate c is tested as
// X = c * Z^2, which spares the inversion of an affine conversion.
bool check_point_matches(const curve::JacobianPoint &sum, const curve::Scalar &r, const curve::Scalar &e) noexcept {
    curve::Scalar v;
    curve::scalar_sub(v, r, e);
    uint8_t c_bytes[32];
    curve::scalar_to_bytes(c_bytes, v);
    curve::Fe z2, c, cz2;
    curve::fe_sqr(z2, sum.z);
    for (int j = 0; j < 2; ++j) {
        if (j == 1) {  // c + n, big-endian; a carry out of 2^256 leaves no candidate
            const auto n = curve::constants::bytes_of(curve::constants::kN);
            unsigned carry = 0;
            for (int i = 31; i >= 0; --i) {
                const unsigned sum_byte = c_bytes[i] + n.v[i] + carry;
                c_bytes[i] = static_cast<uint8_t>(sum_byte);
                carry = sum_byte >> 8;
            }
            if (carry) return false;
        }
        if (!curve::fe_from_bytes(c, c_bytes)) return false;  // c >= p: no x coordinate
        curve::fe_mul(cz2, c, z2);
        if (curve::fe_equal(cz2, sum.x)) return true;
    }
    return false;
}

Status verify(const uint8_t e_bytes[kFieldLen], const uint8_t r_bytes[kFieldLen], const uint8_t s_bytes[kFieldLen],
              const uint8_t x[kFieldLen], const uint8_t y[kFieldLen]) noexcept {
    // A coordinate >= p or a pair off the curve is no point; with cofactor 1
    // every point of the curve lies in the group of order n.
    curve::AffinePoint pa;
    if (!curve::point_from_bytes(pa, x, y)) return Status::verify_failed;
    return verify_with(e_bytes, r_bytes, s_bytes, pa, nullptr);
}

Status verify_with(const uint8_t e_bytes[kFieldLen], const uint8_t r_bytes[kFieldLen], const uint8_t s_bytes[kFieldLen],
                   const curve::AffinePoint &pa, const curve::KeyTables *tables) noexcept {
    // r and s in [1, n-1] and t = (r + s) mod n != 0, before any multiplication.
    curve::Scalar r, s, t, e;
    if (!curve::scalar_from_bytes(r, r_bytes) || curve::scalar_is_zero(r)) return Status::verify_failed;
    if (!curve::scalar_from_bytes(s, s_bytes) || curve::scalar_is_zero(s)) return Status::verify_failed;
    curve::scalar_add(t, r, s);
    if (curve::scalar_is_zero(t)) return Status::verify_failed;

    curve::JacobianPoint sum;
    if (curve::lanes::one_item_on_lanes()) {  // public: processor feature
        curve::lanes::joint_mul_lanes_vartime(&sum, &s, &t, &pa, 1);
    } else if (tables != nullptr) {  // public: a kept key's multiples of PA
        curve::joint_mul_tables(sum, s, t, *tables);
    } else {
        curve::joint_mul(sum, s, t, pa);
    }
    // s G + t PA at infinity has no x1': no signature. (Taking x1' = 0
    // there would accept r = e mod n with s = -r d (1 + d)^-1, which the key
    // holder can make for any message without a nonce.)
    if (curve::point_is_infinity(sum)) return Status::verify_failed;
    curve::scalar_reduce_bytes(e, e_bytes);
    return check_point_matches(sum, r, e) ? Status::ok : Status::verify_failed;
}

}  // namespace mvt::sm2
