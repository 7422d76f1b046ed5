// SM2 signature (GB/T 32918.2) over a digest e:
//   k uniform in [1, n-1], (x1, y1) = k*G, r = (e + x1) mod n,
//   s = (1 + d)^-1 * (k - r*d) mod n, drawn again when r = 0, r + k = n or s = 0.
// Constant time in d and k: the only branches are the retry decisions, whose
// outcomes are public (a discarded nonce, or r and s that are written out),
// and whether d lies in [1, n - 2], which the caller learns anyway.
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/curve.h"
#include "sm2/random_scalar.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {
namespace {

// Every secret of one signature, wiped together on every way out.
struct SignState {
    curve::Scalar d, w, k, t, u;
    curve::JacobianPoint kg;
    uint8_t d_bytes[32];
    uint8_t x1[32], y1[32];
};

// Attempts until one succeeds; false only when the OS generator fails.
// On entry st.d = d mod n and st.w = (1 + d)^-1 mod n.
bool sign_attempts(curve::Scalar &r, curve::Scalar &s, const curve::Scalar &e, SignState &st) noexcept {
    for (;;) {
        if (!sm2_random_scalar(st.k)) return false;
        CONSTTIME_SECRET(&st.k, sizeof st.k);
        curve::base_mul(st.kg, st.k);
        curve::point_to_bytes(st.x1, st.y1, st.kg);  // 1 <= k < n: never infinity
        curve::scalar_reduce_bytes(st.t, st.x1);
        curve::scalar_add(r, e, st.t);
        // r is published with the signature.
        CONSTTIME_DECLASSIFY(&r, sizeof r);
        if (curve::scalar_is_zero(r)) continue;  // public: retry
        curve::scalar_add(st.t, r, st.k);        // r + k = n  <=>  (r + k) mod n = 0, as r, k < n
        uint64_t r_plus_k_is_n = curve::scalar_is_zero(st.t);
        CONSTTIME_DECLASSIFY(&r_plus_k_is_n, sizeof r_plus_k_is_n);
        if (r_plus_k_is_n) continue;  // public: this k is discarded
        curve::scalar_mul(st.t, r, st.d);
        curve::scalar_sub(st.u, st.k, st.t);
        curve::scalar_mul(s, st.u, st.w);
        CONSTTIME_DECLASSIFY(&s, sizeof s);
        if (curve::scalar_is_zero(s)) continue;  // public: retry
        return true;
    }
}

}  // namespace

Status sign(uint8_t r_out[kFieldLen], uint8_t s_out[kFieldLen], const uint8_t e_bytes[kFieldLen],
            const uint8_t d_bytes[kFieldLen]) noexcept {
    SignState st;
    WipeOnExit<SignState> wipe_st(st);
    curve::Scalar e, r, s;
    for (std::size_t i = 0; i < kFieldLen; ++i) st.d_bytes[i] = d_bytes[i];
    CONSTTIME_SECRET(st.d_bytes, sizeof st.d_bytes);
    curve::scalar_reduce_bytes(e, e_bytes);
    // Whether the key can sign (d in [1, n - 2]) is the call's outcome.
    uint64_t can_sign = signing_key_from_bytes(st.d, st.d_bytes);
    CONSTTIME_DECLASSIFY(&can_sign, sizeof can_sign);
    if (!can_sign) return Status::invalid_key;
    curve::scalar_set_u64(st.t, 1);
    curve::scalar_add(st.u, st.d, st.t);
    curve::scalar_inverse(st.w, st.u);
    if (!sign_attempts(r, s, e, st)) return Status::no_random;
    curve::scalar_to_bytes(r_out, r);
    curve::scalar_to_bytes(s_out, s);
    return Status::ok;
}

}  // namespace mvt::sm2
