// Key generation: d drawn in [1, n-1] and drawn again while d = n-1, which
// leaves 1 + d invertible mod n for signing; the public key is d G.
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/curve.h"
#include "sm2/operations.h"
#include "sm2/private_key.h"
#include "sm2/random_scalar.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {

Status generate_key(uint8_t d_out[kFieldLen], uint8_t x[kFieldLen], uint8_t y[kFieldLen]) noexcept {
    curve::Scalar d;
    curve::AffinePoint p;
    WipeOnExit<curve::Scalar> wipe_d(d);
    WipeOnExit<curve::AffinePoint> wipe_p(p);
    for (;;) {
        if (!sm2_random_scalar(d)) return Status::no_random;
        CONSTTIME_SECRET(&d, sizeof d);
        const uint64_t is_top = ct::declassify(curve::scalar_equal(d, curve::scalar_order_minus_1()));
        if (!is_top) break;  // public: a rejected draw is discarded
    }
    base_point(p, d);  // 1 <= d < n
    curve::fe_to_bytes(x, p.x);
    curve::fe_to_bytes(y, p.y);
    CONSTTIME_DECLASSIFY(x, kFieldLen);  // the public key
    CONSTTIME_DECLASSIFY(y, kFieldLen);
    curve::scalar_to_bytes(d_out, d);
    CONSTTIME_DECLASSIFY(d_out, kFieldLen);  // handed to the caller
    return Status::ok;
}

Status public_key_of(uint8_t x[kFieldLen], uint8_t y[kFieldLen], const uint8_t d_bytes[kFieldLen]) noexcept {
    struct {
        curve::Scalar d;
        curve::AffinePoint p;
        uint8_t bytes[32];
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    for (std::size_t i = 0; i < kFieldLen; ++i) st.bytes[i] = d_bytes[i];
    CONSTTIME_SECRET(st.bytes, sizeof st.bytes);
    const uint64_t can_sign = ct::declassify(signing_key_from_bytes(st.d, st.bytes));
    if (!can_sign) return Status::invalid_key;  // public: the call's outcome
    base_point(st.p, st.d);                     // 1 <= d < n
    curve::fe_to_bytes(x, st.p.x);
    curve::fe_to_bytes(y, st.p.y);
    CONSTTIME_DECLASSIFY(x, kFieldLen);  // the public key
    CONSTTIME_DECLASSIFY(y, kFieldLen);
    return Status::ok;
}

}  // namespace mvt::sm2
