// SM2 signature (GB/T 32918.2) over a digest e:
//   k uniform in [1, n-1], (x1, y1) = k*G, r = (e + x1) mod n,
//   s = (1 + d)^-1 * (k - r*d) mod n, drawn again when r = 0, r + k = n or s = 0.
// Signing is constant time in d and k: the only branches are the retry
// decisions, whose outcomes are public (a discarded nonce, or r and s that
// are written out). Verification handles public values only.
#include <cstring>

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "sm2/curve/curve.h"
#include "sm2/random.h"
#include "sm2/sm2_bytes.h"

namespace {

using namespace mvt;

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
        if (!sm2::sm2_random_scalar(st.k)) return false;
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

// R = (e + x1') mod n equals r exactly when x1' = (r - e) mod n + j*n for
// some j >= 0 with x1' < p, that is j = 0, or j = 1 when (r - e) mod n + n
// < p (p - n < 2^128). With x1' = X / Z^2 each candidate c is tested as
// X = c * Z^2, which spares the inversion of an affine conversion.
bool x_matches(const curve::JacobianPoint &sum, const curve::Scalar &r, const curve::Scalar &e) noexcept {
    curve::Scalar v;
    curve::scalar_sub(v, r, e);
    uint8_t c_bytes[32];
    curve::scalar_to_bytes(c_bytes, v);
    curve::Fe z2, c, cz2;
    curve::fe_sqr(z2, sum.z);
    for (int j = 0; j < 2; ++j) {
        if (j == 1) {  // c + n = c + (n - 1) + 1, big-endian; a carry out of 2^256 leaves no candidate
            uint8_t n_minus_1[32];
            curve::scalar_to_bytes(n_minus_1, curve::scalar_order_minus_1());
            unsigned carry = 1;
            for (int i = 31; i >= 0; --i) {
                unsigned sum_byte = c_bytes[i] + n_minus_1[i] + carry;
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

}  // namespace

extern "C" {

// A refused input (an integer longer than 32 bytes, a key with 1 + d = 0 mod n,
// or a failed OS generator) leaves r and s all zero: verification rejects
// r = 0 before anything else, so such output verifies nowhere.
void ZelvoSM2Sign(unsigned char *hash, int hashlen, unsigned char *privkey, int privkeylen, unsigned char *cr,
                  int *rlen, unsigned char *cs, int *slen) {
    SignState st;
    WipeOnExit<SignState> wipe_st(st);
    curve::Scalar e, r, s;
    uint8_t e_bytes[32];
    *rlen = *slen = sm2::kFieldBytes;

    bool ok = sm2::load_be32(e_bytes, hash, hashlen) && sm2::load_be32(st.d_bytes, privkey, privkeylen);
    if (ok) {
        CONSTTIME_SECRET(st.d_bytes, sizeof st.d_bytes);
        curve::scalar_reduce_bytes(st.d, st.d_bytes);
        curve::scalar_reduce_bytes(e, e_bytes);
        curve::scalar_set_u64(st.t, 1);
        curve::scalar_add(st.u, st.d, st.t);
        // Whether 1 + d is invertible shows in the output (zero r and s).
        uint64_t no_inverse = curve::scalar_is_zero(st.u);
        CONSTTIME_DECLASSIFY(&no_inverse, sizeof no_inverse);
        ok = !no_inverse;
    }
    if (ok) {
        curve::scalar_inverse(st.w, st.u);
        ok = sign_attempts(r, s, e, st);
    }
    if (!ok) {
        std::memset(cr, 0, 32);
        std::memset(cs, 0, 32);
        return;
    }
    curve::scalar_to_bytes(cr, r);
    curve::scalar_to_bytes(cs, s);
}

int ZelvoSM2Verify(unsigned char *hash, int hashlen, unsigned char *cr, int rlen, unsigned char *cs, int slen,
                   unsigned char *wx, int wxlen, unsigned char *wy, int wylen) {
    uint8_t e_bytes[32], r_bytes[32], s_bytes[32], x_bytes[32], y_bytes[32];
    // public: every value here is public; early returns are fine.
    if (!sm2::load_be32(e_bytes, hash, hashlen) || !sm2::load_be32(r_bytes, cr, rlen) ||
        !sm2::load_be32(s_bytes, cs, slen) || !sm2::load_be32(x_bytes, wx, wxlen) ||
        !sm2::load_be32(y_bytes, wy, wylen))
        return 0;
    // A coordinate >= p or a pair off the curve is no point; with cofactor 1
    // every point of the curve lies in the group of order n.
    curve::AffinePoint pa;
    if (!curve::point_from_bytes(pa, x_bytes, y_bytes)) return 0;
    // r and s in [1, n-1] and t = (r + s) mod n != 0, before any multiplication.
    curve::Scalar r, s, t, e;
    if (!curve::scalar_from_bytes(r, r_bytes) || curve::scalar_is_zero(r)) return 0;
    if (!curve::scalar_from_bytes(s, s_bytes) || curve::scalar_is_zero(s)) return 0;
    curve::scalar_add(t, r, s);
    if (curve::scalar_is_zero(t)) return 0;

    curve::JacobianPoint sum;
    curve::joint_mul(sum, s, t, pa);
    curve::scalar_reduce_bytes(e, e_bytes);
    if (curve::point_is_infinity(sum)) return curve::scalar_equal(e, r) ? 1 : 0;  // x1' = 0: R = e mod n
    return x_matches(sum, r, e) ? 1 : 0;
}

}  // extern "C"
