// SM2 key agreement with key confirmation: the four steps (see
// key_agreement.h for the secrets and the branches).
#include "sm2/key_agreement.h"

#include <cstring>

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/private_key.h"
#include "sm2/random_scalar.h"
#include "sm2/wrap_key.h"

namespace mvt::sm2 {
namespace {

using curve::AffinePoint;
using curve::JacobianPoint;
using curve::Scalar;

constexpr uint8_t kTagS1SB = 0x02;
constexpr uint8_t kTagS2SA = 0x03;

// x̄ = 2^127 + (x mod 2^127): the low 128 bits of the 32-byte x, top bit set.
void reduced_x(Scalar &r, const uint8_t x[32]) noexcept {
    uint8_t low[16];
    std::memcpy(low, x + 16, 16);
    low[0] |= 0x80;
    curve::scalar_from_u128_bytes(r, low);
}

// t = (d + x̄ · r) mod n from the 32-byte private key d. All-ones when d lies
// in [1, n - 1]; computed whatever d is, so that nothing branches on it.
uint64_t ephemeral_private(Scalar &t, const uint8_t d_bytes[32], const Scalar &xbar, const Scalar &r) noexcept {
    Scalar d;
    WipeOnExit<Scalar> wipe_d(d);
    const uint64_t usable = scalar_from_key_bytes(d, d_bytes);
    curve::scalar_mul(t, xbar, r);
    curve::scalar_add(t, d, t);
    return usable;
}

// q = xQ ‖ yQ with Q = [t](P + [x̄]R). False when Q is the point at infinity.
// P + [x̄]R is public (it depends on received and public points only), so
// [x̄]R takes the variable-time multiplication (a 128-bit x̄: about a quarter
// of a constant-time one); Q is secret, and whether it is infinity (t = 0
// mod n) is the one fact about it that leaves, as the step's failure.
bool agreement_point(uint8_t q[64], const AffinePoint &p, const AffinePoint &r, const Scalar &xbar,
                     const Scalar &t) noexcept {
    JacobianPoint xr, pj, sum, qj;
    Scalar zero;
    curve::scalar_set_u64(zero, 0);
    curve::joint_mul(xr, zero, xbar, r);  // public: 0·G + x̄·R
    curve::point_from_affine(pj, p);
    curve::point_add(sum, pj, xr);
    AffinePoint base;
    if (!curve::point_to_affine(base, sum)) return false;  // public: P = -[x̄]R
    curve::point_mul(qj, base, t);
    bool ok = curve::point_to_bytes(q, q + 32, qj);
    secure_wipe(&qj, sizeof qj);
    CONSTTIME_DECLASSIFY(&ok, sizeof ok);
    return ok;
}

// SM3(xQ ‖ ZA ‖ ZB ‖ x1 ‖ y1 ‖ x2 ‖ y2).
void inner_digest(uint8_t out[32], const uint8_t xq[32], const Transcript &tr) noexcept {
    sm3::SecureContext ctx;
    ctx.update({xq, 32});
    ctx.update(tr.za);
    ctx.update(tr.zb);
    ctx.update(tr.x1);
    ctx.update(tr.y1);
    ctx.update(tr.x2);
    ctx.update(tr.y2);
    ctx.finish(out);
}

// SM3(tag ‖ yQ ‖ inner).
void confirmation(uint8_t out[32], uint8_t tag, const uint8_t yq[32], const uint8_t inner[32]) noexcept {
    sm3::SecureContext ctx;
    ctx.update({&tag, 1});
    ctx.update({yq, 32});
    ctx.update({inner, 32});
    ctx.finish(out);
}

// K = KDF(xQ ‖ yQ ‖ ZA ‖ ZB, klen).
void derive_key(std::span<uint8_t> k, const uint8_t q[64], const Transcript &tr) noexcept {
    Kdf kdf({{q, 64}, tr.za, tr.zb});
    kdf.generate(k);
}

}  // namespace

Status initiate(uint8_t x1[kFieldLen], uint8_t y1[kFieldLen], uint8_t wrapped_ra[kFieldLen]) noexcept {
    Scalar r;
    JacobianPoint rp;
    uint8_t wrapped[32];
    WipeOnExit<Scalar> wipe_r(r);
    WipeOnExit<JacobianPoint> wipe_rp(rp);
    WipeOnExit<uint8_t[32]> wipe_wrapped(wrapped);
    if (!sm2_random_scalar(r)) return Status::no_random;
    CONSTTIME_SECRET(&r, sizeof r);
    curve::base_mul(rp, r);
    uint8_t x[32], y[32];
    curve::point_to_bytes(x, y, rp);  // never infinity: 1 <= rA < n
    CONSTTIME_DECLASSIFY(x, sizeof x);
    CONSTTIME_DECLASSIFY(y, sizeof y);
    curve::scalar_to_bytes(wrapped, r);
    if (!wrap(wrapped, sizeof wrapped)) return Status::platform_failed;
    CONSTTIME_DECLASSIFY(wrapped, sizeof wrapped);  // handed to the caller
    std::memcpy(x1, x, 32);
    std::memcpy(y1, y, 32);
    std::memcpy(wrapped_ra, wrapped, 32);
    return Status::ok;
}

Responder::~Responder() { secure_wipe(&rb_, sizeof rb_); }

Status Responder::begin(uint8_t x2[kFieldLen], uint8_t y2[kFieldLen]) noexcept {
    if (!sm2_random_scalar(rb_)) return Status::no_random;
    CONSTTIME_SECRET(&rb_, sizeof rb_);
    JacobianPoint rbp;
    WipeOnExit<JacobianPoint> wipe_rbp(rbp);
    curve::base_mul(rbp, rb_);
    curve::point_to_bytes(x2, y2, rbp);  // never infinity: 1 <= rB < n
    CONSTTIME_DECLASSIFY(x2, kFieldLen);
    CONSTTIME_DECLASSIFY(y2, kFieldLen);
    return Status::ok;
}

Status Responder::finish(const Outputs &out, const Transcript &tr, const uint8_t db[kFieldLen],
                         const uint8_t pax[kFieldLen], const uint8_t pay[kFieldLen]) noexcept {
    struct {
        Scalar tb, x1bar, x2bar;
        uint8_t d[32];
        uint8_t v[64];  // xV ‖ yV
        uint8_t inner[32];
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    std::memcpy(st.d, db, 32);
    CONSTTIME_SECRET(st.d, sizeof st.d);
    reduced_x(st.x2bar, tr.x2);
    const uint64_t usable = ct::declassify(ephemeral_private(st.tb, st.d, st.x2bar, rb_));
    if (!usable) return Status::invalid_key;  // public: the step's outcome

    AffinePoint ra_pt, pa_pt;
    if (!curve::point_from_bytes(ra_pt, tr.x1, tr.y1)) return Status::invalid_point;
    reduced_x(st.x1bar, tr.x1);
    if (!curve::point_from_bytes(pa_pt, pax, pay)) return Status::invalid_point;
    if (!agreement_point(st.v, pa_pt, ra_pt, st.x1bar, st.tb)) return Status::infinity;

    uint8_t wrapped_x[32], wrapped_y[32], s[32];
    if (out.wrapped_xv != nullptr) {
        std::memcpy(wrapped_x, st.v, 32);
        if (!wrap(wrapped_x, 32)) return Status::platform_failed;
    }
    if (out.wrapped_yv != nullptr) {
        std::memcpy(wrapped_y, st.v + 32, 32);
        if (!wrap(wrapped_y, 32)) return Status::platform_failed;
    }
    if (out.sb != nullptr) {
        inner_digest(st.inner, st.v, tr);
        confirmation(s, kTagS1SB, st.v + 32, st.inner);
    }
    derive_key(out.kb, st.v, tr);
    // Handed to the caller: the constant-time check ends here.
    CONSTTIME_DECLASSIFY(out.kb.data(), out.kb.size());
    CONSTTIME_DECLASSIFY(s, sizeof s);
    CONSTTIME_DECLASSIFY(wrapped_x, sizeof wrapped_x);
    CONSTTIME_DECLASSIFY(wrapped_y, sizeof wrapped_y);
    if (out.sb != nullptr) std::memcpy(out.sb, s, 32);
    if (out.wrapped_xv != nullptr) std::memcpy(out.wrapped_xv, wrapped_x, 32);
    if (out.wrapped_yv != nullptr) std::memcpy(out.wrapped_yv, wrapped_y, 32);
    return Status::ok;
}

Status complete(const InitiatorOutputs &out, const Transcript &tr, const uint8_t da[kFieldLen],
                const uint8_t wrapped_ra[kFieldLen], const uint8_t pbx[kFieldLen],
                const uint8_t pby[kFieldLen]) noexcept {
    AffinePoint ra_pt, rb_pt, pb_pt;
    Scalar x1bar, x2bar;
    if (!curve::point_from_bytes(ra_pt, tr.x1, tr.y1)) return Status::invalid_point;
    reduced_x(x1bar, tr.x1);
    if (!curve::point_from_bytes(rb_pt, tr.x2, tr.y2)) return Status::invalid_point;
    reduced_x(x2bar, tr.x2);
    if (!curve::point_from_bytes(pb_pt, pbx, pby)) return Status::invalid_point;

    struct {
        Scalar r, ta;
        uint8_t d[32], r_bytes[32];
        uint8_t u[64];  // xU ‖ yU
        uint8_t inner[32];
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    std::memcpy(st.d, da, 32);
    CONSTTIME_SECRET(st.d, sizeof st.d);
    std::memcpy(st.r_bytes, wrapped_ra, 32);
    if (!unwrap(st.r_bytes, sizeof st.r_bytes)) return Status::platform_failed;
    CONSTTIME_SECRET(st.r_bytes, sizeof st.r_bytes);
    // A damaged wrapped value may unwrap to 0 or to n and above: refused like
    // a private key outside [1, n - 1].
    uint64_t usable = scalar_from_key_bytes(st.r, st.r_bytes);
    usable &= ephemeral_private(st.ta, st.d, x1bar, st.r);
    CONSTTIME_DECLASSIFY(&usable, sizeof usable);
    if (!usable) return Status::invalid_key;  // public: the step's outcome
    if (!agreement_point(st.u, pb_pt, rb_pt, x2bar, st.ta)) return Status::infinity;

    uint8_t s1_val[32], sa_val[32];
    if (out.s1 != nullptr || out.sa != nullptr) inner_digest(st.inner, st.u, tr);
    if (out.s1 != nullptr) confirmation(s1_val, kTagS1SB, st.u + 32, st.inner);
    if (out.sa != nullptr) confirmation(sa_val, kTagS2SA, st.u + 32, st.inner);
    derive_key(out.ka, st.u, tr);
    // Handed to the caller: the constant-time check ends here.
    CONSTTIME_DECLASSIFY(out.ka.data(), out.ka.size());
    CONSTTIME_DECLASSIFY(s1_val, sizeof s1_val);
    CONSTTIME_DECLASSIFY(sa_val, sizeof sa_val);
    if (out.s1 != nullptr) std::memcpy(out.s1, s1_val, 32);
    if (out.sa != nullptr) std::memcpy(out.sa, sa_val, 32);
    return Status::ok;
}

Status confirm(uint8_t s2[32], const Transcript &tr, const uint8_t wrapped_xv[kFieldLen],
               const uint8_t wrapped_yv[kFieldLen]) noexcept {
    uint8_t v[64], inner[32], out[32];  // xV ‖ yV
    WipeOnExit<uint8_t[64]> wipe_v(v);
    WipeOnExit<uint8_t[32]> wipe_inner(inner);
    std::memcpy(v, wrapped_xv, 32);
    std::memcpy(v + 32, wrapped_yv, 32);
    if (!unwrap(v, sizeof v)) return Status::platform_failed;
    CONSTTIME_SECRET(v, sizeof v);
    inner_digest(inner, v, tr);
    confirmation(out, kTagS2SA, v + 32, inner);
    CONSTTIME_DECLASSIFY(out, sizeof out);  // handed to the caller
    std::memcpy(s2, out, 32);
    return Status::ok;
}

}  // namespace mvt::sm2
