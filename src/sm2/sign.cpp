// SM2 signature (GB/T 32918.2) over a digest e:
//   k uniform in [1, n-1], (x1, y1) = k*G, r = (e + x1) mod n,
//   s = (1 + d)^-1 * (k - r*d) mod n, drawn again when r = 0, r + k = n or s = 0.
// Computed as s = w (k + r) - r with w = (1 + d)^-1, one product less.
// Constant time in d and k: the only branches are the retry decisions, whose
// outcomes are public (a discarded nonce, or r and s that are written out),
// and whether d lies in [1, n - 2], which the caller learns anyway.
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/curve.h"
#include "sm2/operations.h"
#include "sm2/random_scalar.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {

bool fresh_nonce(Nonce &out, void *) noexcept {
    struct {
        curve::AffinePoint kg;
        uint8_t x1[32];
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    if (!sm2_random_scalar(out.k)) return false;
    CONSTTIME_SECRET(&out.k, sizeof out.k);
    base_point(st.kg, out.k);  // 1 <= k < n
    curve::fe_to_bytes(st.x1, st.kg.x);
    curve::scalar_reduce_bytes(out.x1, st.x1);
    return true;
}

Status sign_digest(uint8_t r_out[kFieldLen], uint8_t s_out[kFieldLen], const curve::Scalar &e, const SigningKey &key,
                   NonceSource next, void *ctx) noexcept {
    struct {
        Nonce nonce;
        curve::Scalar r, s, r_plus_k;
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    for (;;) {
        if (!next(st.nonce, ctx)) return Status::no_random;
        curve::scalar_add(st.r, e, st.nonce.x1);
        CONSTTIME_DECLASSIFY(&st.r, sizeof st.r);   // published with the signature
        if (curve::scalar_is_zero(st.r)) continue;  // public: retry
        // r + k = n  <=>  (r + k) mod n = 0, as r, k < n
        curve::scalar_add(st.r_plus_k, st.r, st.nonce.k);
        if (ct::declassify(curve::scalar_is_zero(st.r_plus_k))) continue;  // public: this k is discarded
        curve::scalar_mul(st.s, st.r_plus_k, key.w);
        curve::scalar_sub(st.s, st.s, st.r);
        CONSTTIME_DECLASSIFY(&st.s, sizeof st.s);   // published with the signature
        if (curve::scalar_is_zero(st.s)) continue;  // public: retry
        curve::scalar_to_bytes(r_out, st.r);
        curve::scalar_to_bytes(s_out, st.s);
        return Status::ok;
    }
}

Status sign(uint8_t r_out[kFieldLen], uint8_t s_out[kFieldLen], const uint8_t e_bytes[kFieldLen],
            const uint8_t d_bytes[kFieldLen]) noexcept {
    struct {
        SigningKey key;
        uint8_t d[32];
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    for (std::size_t i = 0; i < kFieldLen; ++i) st.d[i] = d_bytes[i];
    CONSTTIME_SECRET(st.d, sizeof st.d);
    // Whether the key can sign (d in [1, n - 2]) is the call's outcome.
    if (!ct::declassify(signing_key_from(st.key, st.d))) return Status::invalid_key;
    curve::Scalar e;
    curve::scalar_reduce_bytes(e, e_bytes);
    return sign_digest(r_out, s_out, e, st.key, fresh_nonce, nullptr);
}

}  // namespace mvt::sm2
