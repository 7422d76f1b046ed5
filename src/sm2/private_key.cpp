/*
 * Each key passes through stacked range masks without a branch, so outputs are filled even for a
 * refused key and callers must test the mask.
 */
#include "sm2/private_key.h"

#include "common/secure_wipe.h"

namespace mvt::sm2 {

uint64_t scalar_from_key_bytes(curve::Scalar &r, const uint8_t in[32]) noexcept {
    // Unsigned wrap-around turns 1 into 64 one bits; 0 stays 0.
    const uint64_t below_n = 0 - static_cast<uint64_t>(curve::scalar_from_bytes(r, in));
    return below_n & ~curve::scalar_is_zero(r);
}

uint64_t signing_key_from_bytes(curve::Scalar &r, const uint8_t in[32]) noexcept {
    return scalar_from_key_bytes(r, in) & ~curve::scalar_equal(r, curve::scalar_order_minus_1());
}

uint64_t signing_key_from(SigningKey &key, const uint8_t d[32]) noexcept {
    const uint64_t can_sign = signing_key_from_bytes(key.d, d);
    curve::Scalar one, d_plus_1;
    curve::scalar_set_u64(one, 1);
    curve::scalar_add(d_plus_1, key.d, one);
    // Runs for refused keys too, since skipping it would branch on the secret.
    curve::scalar_inverse(key.w, d_plus_1);
    // Subtracting one from this copy would give back d.
    secure_wipe(&d_plus_1, sizeof d_plus_1);
    return can_sign;
}

}  // namespace mvt::sm2
