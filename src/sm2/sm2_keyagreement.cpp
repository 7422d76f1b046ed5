// SM2 key agreement with key confirmation (GB/T 32918.3), split into the four
// steps of the standard: A1-A3 and A4-A10 at the initiator A, B1-B9 and B10 at
// the responder B. Between steps a party holds rA (A) or V (B); the library
// hands these out only wrapped under the process's wrapping key.
//
// Secrets: rA, rB, dA, dB, tA, tB, U, V and every unwrapped value. They meet
// only the constant-time scalar and point routines, SM3 and AES, and are
// wiped on every way out. Branches depend on public data only: lengths, the
// points received, the presence of optional outputs, and whether U or V is
// the point at infinity (which makes the step fail).
#include <climits>
#include <cstring>

#include "common/buffer.h"
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "sm2/curve/curve.h"
#include "sm2/enkey.h"
#include "sm2/random.h"

namespace mvt::sm2 {
namespace {

using curve::AffinePoint;
using curve::JacobianPoint;
using curve::Scalar;

constexpr uint8_t kTagS1SB = 0x02;
constexpr uint8_t kTagS2SA = 0x03;

// True when len bytes can be read at p (a null pointer only with len 0).
bool readable(const void *p, int len) noexcept { return len >= 0 && (len == 0 || p != nullptr); }

// Right-aligns a big-endian integer of len <= 32 bytes into a 32-byte field.
bool load_field(uint8_t out[32], const uint8_t *in, int len) noexcept {
    if (!readable(in, len) || len > 32) return false;  // public: length check
    std::memset(out, 0, 32 - static_cast<std::size_t>(len));
    if (len > 0) std::memcpy(out + (32 - len), in, static_cast<std::size_t>(len));
    return true;
}

// A point received from the other party or a public key: both coordinates at
// most 32 bytes, each below p, and on the curve. x and y get the 32-byte forms.
bool load_point(AffinePoint &pt, uint8_t x[32], uint8_t y[32], const uint8_t *px, int pxlen, const uint8_t *py,
                int pylen) noexcept {
    return load_field(x, px, pxlen) && load_field(y, py, pylen) && curve::point_from_bytes(pt, x, y);
}

// x̄ = 2^127 + (x mod 2^127): the low 128 bits of the 32-byte x, top bit set.
void reduced_x(Scalar &r, const uint8_t x[32]) noexcept {
    uint8_t low[16];
    std::memcpy(low, x + 16, 16);
    low[0] |= 0x80;
    curve::scalar_from_u128_bytes(r, low);
}

// ZA = Z(ida, PA) and ZB = Z(idb, PB). The identities may be empty.
bool identity_digests(uint8_t za[32], uint8_t zb[32], unsigned char *ida, int idalen, unsigned char *pax, int paxlen,
                      unsigned char *pay, int paylen, unsigned char *idb, int idblen, unsigned char *pbx, int pbxlen,
                      unsigned char *pby, int pbylen) noexcept {
    static unsigned char empty[1] = {0};
    if (!readable(ida, idalen) || !readable(idb, idblen) || !readable(pax, paxlen) || !readable(pay, paylen) ||
        !readable(pbx, pbxlen) || !readable(pby, pbylen))
        return false;  // public: argument check
    return sm3_z(ida ? ida : empty, idalen, pax ? pax : empty, paxlen, pay ? pay : empty, paylen, za) == 0 &&
           sm3_z(idb ? idb : empty, idblen, pbx ? pbx : empty, pbxlen, pby ? pby : empty, pbylen, zb) == 0;
}

// The public values both parties hash, in their 32-byte forms.
struct Transcript {
    uint8_t za[32], zb[32];
    uint8_t x1[32], y1[32];  // RA
    uint8_t x2[32], y2[32];  // RB
};

// t = (d + x̄ · r) mod n from the 32-byte private key d (read mod n).
void ephemeral_private(Scalar &t, const uint8_t d_bytes[32], const Scalar &xbar, const Scalar &r) noexcept {
    Scalar d;
    WipeOnExit<Scalar> wipe_d(d);
    curve::scalar_reduce_bytes(d, d_bytes);
    curve::scalar_mul(t, xbar, r);
    curve::scalar_add(t, d, t);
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

// SM3(xQ ‖ ZA ‖ ZB ‖ x1 ‖ y1 ‖ x2 ‖ y2): 224 bytes.
void inner_digest(uint8_t out[32], const uint8_t xq[32], const Transcript &tr) noexcept {
    uint8_t in[224];
    WipeOnExit<uint8_t[224]> wipe(in);
    std::memcpy(in, xq, 32);
    std::memcpy(in + 32, tr.za, 32);
    std::memcpy(in + 64, tr.zb, 32);
    std::memcpy(in + 96, tr.x1, 32);
    std::memcpy(in + 128, tr.y1, 32);
    std::memcpy(in + 160, tr.x2, 32);
    std::memcpy(in + 192, tr.y2, 32);
    ZelvoSM3(in, static_cast<int>(sizeof in), out);
}

// SM3(tag ‖ yQ ‖ inner): 65 bytes.
void confirmation(uint8_t out[32], uint8_t tag, const uint8_t yq[32], const uint8_t inner[32]) noexcept {
    uint8_t in[65];
    WipeOnExit<uint8_t[65]> wipe(in);
    in[0] = tag;
    std::memcpy(in + 1, yq, 32);
    std::memcpy(in + 33, inner, 32);
    ZelvoSM3(in, static_cast<int>(sizeof in), out);
}

// K = KDF(xQ ‖ yQ ‖ ZA ‖ ZB, klen): 128 bytes of input. kbuf is untouched on
// failure (no memory).
bool derive_key(unsigned char *kbuf, int klen, const uint8_t q[64], const Transcript &tr) noexcept {
    uint8_t in[128];
    WipeOnExit<uint8_t[128]> wipe(in);
    std::memcpy(in, q, 64);
    std::memcpy(in + 64, tr.za, 32);
    std::memcpy(in + 96, tr.zb, 32);
    return kdf_key(in, static_cast<int>(sizeof in), klen, kbuf) == 1;
}

void put_field(unsigned char *out, int *out_len, const uint8_t v[32]) noexcept {
    std::memcpy(out, v, 32);
    if (out_len != nullptr) *out_len = 32;
}

// B10 into out; false (out untouched) when a digest cannot be computed, an
// argument is malformed or the unwrap fails.
bool b10(uint8_t out[32], unsigned char *pax, int paxlen, unsigned char *pay, int paylen, unsigned char *pbx,
         int pbxlen, unsigned char *pby, int pbylen, unsigned char *kx1, int kx1len, unsigned char *ky1, int ky1len,
         unsigned char *kx2, int kx2len, unsigned char *ky2, int ky2len, unsigned char *xv, int xvlen,
         unsigned char *yv, int yvlen, unsigned char *ida, int idalen, unsigned char *idb, int idblen) noexcept {
    // public: the wrapped values are read only when they are the 32 bytes that
    // B1-B9 hands out.
    if (xvlen != 32 || yvlen != 32 || xv == nullptr || yv == nullptr) return false;
    Transcript tr;
    if (!identity_digests(tr.za, tr.zb, ida, idalen, pax, paxlen, pay, paylen, idb, idblen, pbx, pbxlen, pby, pbylen))
        return false;
    if (!load_field(tr.x1, kx1, kx1len) || !load_field(tr.y1, ky1, ky1len) || !load_field(tr.x2, kx2, kx2len) ||
        !load_field(tr.y2, ky2, ky2len))
        return false;

    uint8_t v[64];  // xV ‖ yV
    WipeOnExit<uint8_t[64]> wipe_v(v);
    std::memcpy(v, xv, 32);
    std::memcpy(v + 32, yv, 32);
    if (!unwrap(v, sizeof v)) return false;
    CONSTTIME_SECRET(v, sizeof v);

    uint8_t inner[32];
    WipeOnExit<uint8_t[32]> wipe_inner(inner);
    inner_digest(inner, v, tr);
    confirmation(out, kTagS2SA, v + 32, inner);
    return true;
}

}  // namespace
}  // namespace mvt::sm2

using namespace mvt;
using namespace mvt::sm2;

extern "C" int sm2_set_enkey(const unsigned char *key) {
    if (key == nullptr) return -1;
    set_enkey(key);
    return 0;
}

// A failed wrap or unwrap zeroes the buffer: nothing unwrapped is left behind
// for a caller that ignores the result.
extern "C" int enrand(unsigned char *r, int rlen) {
    if (!readable(r, rlen)) return -1;  // public: argument check
    bool ok = wrap(r, static_cast<std::size_t>(rlen));
    if (!ok) secure_wipe(r, static_cast<std::size_t>(rlen));
    CONSTTIME_DECLASSIFY(r, static_cast<std::size_t>(rlen));  // handed to the caller
    return ok ? 0 : -1;
}

extern "C" int derand(unsigned char *r, int rlen) {
    if (!readable(r, rlen)) return -1;  // public: argument check
    bool ok = unwrap(r, static_cast<std::size_t>(rlen));
    if (!ok) secure_wipe(r, static_cast<std::size_t>(rlen));
    CONSTTIME_DECLASSIFY(r, static_cast<std::size_t>(rlen));  // handed to the caller
    return ok ? 0 : -1;
}

// The counter ct is 32 bits big-endian from 1; klen < 2^31 needs at most
// 2^26 blocks, far below its range.
extern "C" int kdf_key(unsigned char *z, int zlen, int klen, unsigned char *kbuf) {
    if (!readable(z, zlen) || klen < 0 || zlen > INT_MAX - 4) return 0;  // public: argument check
    if (klen > 0 && kbuf == nullptr) return 0;
    SecureBuffer block(static_cast<std::size_t>(zlen) + 4);
    if (!block.ok()) return 0;
    if (zlen > 0) std::memcpy(block.data(), z, static_cast<std::size_t>(zlen));
    unsigned char *ct_bytes = block.data() + zlen;
    uint8_t digest[32];
    WipeOnExit<uint8_t[32]> wipe_digest(digest);
    uint32_t ct = 1;
    for (int done = 0; done < klen; ++ct) {
        ct_bytes[0] = static_cast<unsigned char>(ct >> 24);
        ct_bytes[1] = static_cast<unsigned char>(ct >> 16);
        ct_bytes[2] = static_cast<unsigned char>(ct >> 8);
        ct_bytes[3] = static_cast<unsigned char>(ct);
        ZelvoSM3(block.data(), zlen + 4, digest);
        int take = klen - done < 32 ? klen - done : 32;
        std::memcpy(kbuf + done, digest, static_cast<std::size_t>(take));
        done += take;
    }
    return 1;
}

// A1-A3. A failed draw or wrap writes all-zero RA and wrapped rA: (0, 0) is
// not a point of the curve, so B1-B9 and A4-A10 refuse it.
extern "C" void ZelvoSM2KeyAgreement_a1_3(unsigned char *kx1, int *kx1len, unsigned char *ky1, int *ky1len,
                                          unsigned char *ra, int *ralen) {
    if (kx1 == nullptr || ky1 == nullptr || ra == nullptr) return;  // public: argument check
    Scalar r;
    WipeOnExit<Scalar> wipe_r(r);
    uint8_t x[32] = {0}, y[32] = {0}, wrapped[32] = {0};
    WipeOnExit<uint8_t[32]> wipe_wrapped(wrapped);
    bool ok = sm2_random_scalar(r);
    if (ok) {
        CONSTTIME_SECRET(&r, sizeof r);
        JacobianPoint rp;
        curve::base_mul(rp, r);
        ok = curve::point_to_bytes(x, y, rp);  // never infinity: 1 <= rA < n
        secure_wipe(&rp, sizeof rp);
        CONSTTIME_DECLASSIFY(x, sizeof x);
        CONSTTIME_DECLASSIFY(y, sizeof y);
        CONSTTIME_DECLASSIFY(&ok, sizeof ok);
        curve::scalar_to_bytes(wrapped, r);
        ok = ok && wrap(wrapped, sizeof wrapped);
    }
    if (!ok) {
        secure_wipe(x, sizeof x);
        secure_wipe(y, sizeof y);
        secure_wipe(wrapped, sizeof wrapped);
    }
    CONSTTIME_DECLASSIFY(wrapped, sizeof wrapped);
    put_field(kx1, kx1len, x);
    put_field(ky1, ky1len, y);
    put_field(ra, ralen, wrapped);
}

// B1-B9. RB is written as soon as it exists, before the tests on RA, PA and V;
// KB, SB and the wrapped V only after everything that can fail has passed.
extern "C" int ZelvoSM2KeyAgreement_b1_9(unsigned char *kx1, int kx1len, unsigned char *ky1, int ky1len,
                                         unsigned char *pax, int paxlen, unsigned char *pay, int paylen,
                                         unsigned char *private_b, int private_b_len, unsigned char *pbx, int pbxlen,
                                         unsigned char *pby, int pbylen, unsigned char *ida, int idalen,
                                         unsigned char *idb, int idblen, unsigned int kblen, unsigned char *kbbuf,
                                         unsigned char *kx2, int *kx2len, unsigned char *ky2, int *ky2len,
                                         unsigned char *xv, int *xvlen, unsigned char *yv, int *yvlen,
                                         unsigned char *sb) {
    // public: argument checks
    if (kblen > static_cast<unsigned int>(INT_MAX) || (kblen > 0 && kbbuf == nullptr)) return 0;
    if (kx2 == nullptr || ky2 == nullptr) return 0;
    Transcript tr;
    if (!identity_digests(tr.za, tr.zb, ida, idalen, pax, paxlen, pay, paylen, idb, idblen, pbx, pbxlen, pby, pbylen))
        return 0;

    Scalar rb, tb, x1bar, x2bar;
    WipeOnExit<Scalar> wipe_rb(rb), wipe_tb(tb);
    if (!sm2_random_scalar(rb)) return 0;
    CONSTTIME_SECRET(&rb, sizeof rb);
    {
        JacobianPoint rbp;
        curve::base_mul(rbp, rb);
        curve::point_to_bytes(tr.x2, tr.y2, rbp);  // never infinity: 1 <= rB < n
        secure_wipe(&rbp, sizeof rbp);
        CONSTTIME_DECLASSIFY(tr.x2, sizeof tr.x2);
        CONSTTIME_DECLASSIFY(tr.y2, sizeof tr.y2);
    }
    put_field(kx2, kx2len, tr.x2);
    put_field(ky2, ky2len, tr.y2);

    uint8_t d[32];
    WipeOnExit<uint8_t[32]> wipe_d(d);
    if (!load_field(d, private_b, private_b_len)) return 0;
    CONSTTIME_SECRET(d, sizeof d);
    reduced_x(x2bar, tr.x2);
    ephemeral_private(tb, d, x2bar, rb);

    AffinePoint ra_pt, pa_pt;
    uint8_t pa_x[32], pa_y[32];
    if (!load_point(ra_pt, tr.x1, tr.y1, kx1, kx1len, ky1, ky1len)) return 0;
    reduced_x(x1bar, tr.x1);
    if (!load_point(pa_pt, pa_x, pa_y, pax, paxlen, pay, paylen)) return 0;

    uint8_t v[64];  // xV ‖ yV
    WipeOnExit<uint8_t[64]> wipe_v(v);
    if (!agreement_point(v, pa_pt, ra_pt, x1bar, tb)) return 0;

    uint8_t wrapped_x[32], wrapped_y[32], s[32], inner[32];
    WipeOnExit<uint8_t[32]> wipe_inner(inner);
    if (xv != nullptr) {
        std::memcpy(wrapped_x, v, 32);
        if (!wrap(wrapped_x, 32)) return 0;
    }
    if (yv != nullptr) {
        std::memcpy(wrapped_y, v + 32, 32);
        if (!wrap(wrapped_y, 32)) return 0;
    }
    if (sb != nullptr) {
        inner_digest(inner, v, tr);
        confirmation(s, kTagS1SB, v + 32, inner);
    }
    if (!derive_key(kbbuf, static_cast<int>(kblen), v, tr)) return 0;
    // Handed to the caller: the constant-time check ends here.
    CONSTTIME_DECLASSIFY(kbbuf, kblen);
    CONSTTIME_DECLASSIFY(s, sizeof s);
    CONSTTIME_DECLASSIFY(wrapped_x, sizeof wrapped_x);
    CONSTTIME_DECLASSIFY(wrapped_y, sizeof wrapped_y);
    if (sb != nullptr) std::memcpy(sb, s, 32);
    if (xv != nullptr) put_field(xv, xvlen, wrapped_x);
    if (yv != nullptr) put_field(yv, yvlen, wrapped_y);
    return 1;
}

// A4-A10. The wrapped rA is read only when it has the 32 bytes that A1-A3
// hands out. Nothing is written unless the result is 1.
extern "C" int ZelvoSM2KeyAgreement_a4_10(unsigned char *kx1, int kx1len, unsigned char *ky1, int ky1len,
                                          unsigned char *pax, int paxlen, unsigned char *pay, int paylen,
                                          unsigned char *private_a, int private_a_len, unsigned char *pbx, int pbxlen,
                                          unsigned char *pby, int pbylen, unsigned char *ida, int idalen,
                                          unsigned char *idb, int idblen, unsigned char *kx2, int kx2len,
                                          unsigned char *ky2, int ky2len, unsigned char *ra, int ralen,
                                          unsigned int kalen, unsigned char *kabuf, unsigned char *s1,
                                          unsigned char *sa) {
    // public: argument checks
    if (kalen > static_cast<unsigned int>(INT_MAX) || (kalen > 0 && kabuf == nullptr)) return 0;
    if (ralen != 32 || ra == nullptr) return 0;
    Transcript tr;
    if (!identity_digests(tr.za, tr.zb, ida, idalen, pax, paxlen, pay, paylen, idb, idblen, pbx, pbxlen, pby, pbylen))
        return 0;

    AffinePoint ra_pt, rb_pt, pb_pt;
    uint8_t pb_x[32], pb_y[32];
    Scalar x1bar, x2bar;
    if (!load_point(ra_pt, tr.x1, tr.y1, kx1, kx1len, ky1, ky1len)) return 0;
    reduced_x(x1bar, tr.x1);
    if (!load_point(rb_pt, tr.x2, tr.y2, kx2, kx2len, ky2, ky2len)) return 0;
    reduced_x(x2bar, tr.x2);
    if (!load_point(pb_pt, pb_x, pb_y, pbx, pbxlen, pby, pbylen)) return 0;

    uint8_t d[32], r_bytes[32];
    WipeOnExit<uint8_t[32]> wipe_d(d), wipe_r_bytes(r_bytes);
    if (!load_field(d, private_a, private_a_len)) return 0;
    CONSTTIME_SECRET(d, sizeof d);
    std::memcpy(r_bytes, ra, 32);
    if (!unwrap(r_bytes, sizeof r_bytes)) return 0;
    CONSTTIME_SECRET(r_bytes, sizeof r_bytes);

    Scalar r, ta;
    WipeOnExit<Scalar> wipe_r(r), wipe_ta(ta);
    curve::scalar_reduce_bytes(r, r_bytes);  // a damaged wrapped value may exceed n
    ephemeral_private(ta, d, x1bar, r);

    uint8_t u[64];  // xU ‖ yU
    WipeOnExit<uint8_t[64]> wipe_u(u);
    if (!agreement_point(u, pb_pt, rb_pt, x2bar, ta)) return 0;

    uint8_t inner[32], s1_val[32], sa_val[32];
    WipeOnExit<uint8_t[32]> wipe_inner(inner);
    if (s1 != nullptr || sa != nullptr) inner_digest(inner, u, tr);
    if (s1 != nullptr) confirmation(s1_val, kTagS1SB, u + 32, inner);
    if (sa != nullptr) confirmation(sa_val, kTagS2SA, u + 32, inner);
    if (!derive_key(kabuf, static_cast<int>(kalen), u, tr)) return 0;
    // Handed to the caller: the constant-time check ends here.
    CONSTTIME_DECLASSIFY(kabuf, kalen);
    CONSTTIME_DECLASSIFY(s1_val, sizeof s1_val);
    CONSTTIME_DECLASSIFY(sa_val, sizeof sa_val);
    if (s1 != nullptr) std::memcpy(s1, s1_val, 32);
    if (sa != nullptr) std::memcpy(sa, sa_val, 32);
    return 1;
}

// B10. Every failure (a digest that cannot be computed, a malformed argument,
// a wrapped value not of 32 bytes, a failed unwrap) writes an all-zero S2,
// which differs from every SA but with probability 2^-256.
extern "C" void ZelvoSM2KeyAgreement_b10(unsigned char *pax, int paxlen, unsigned char *pay, int paylen,
                                         unsigned char *pbx, int pbxlen, unsigned char *pby, int pbylen,
                                         unsigned char *kx1, int kx1len, unsigned char *ky1, int ky1len,
                                         unsigned char *kx2, int kx2len, unsigned char *ky2, int ky2len,
                                         unsigned char *xv, int xvlen, unsigned char *yv, int yvlen, unsigned char *ida,
                                         int idalen, unsigned char *idb, int idblen, unsigned char *s2) {
    if (s2 == nullptr) return;  // public: argument check
    uint8_t out[32] = {0};
    if (!b10(out, pax, paxlen, pay, paylen, pbx, pbxlen, pby, pbylen, kx1, kx1len, ky1, ky1len, kx2, kx2len, ky2,
             ky2len, xv, xvlen, yv, yvlen, ida, idalen, idb, idblen))
        std::memset(out, 0, sizeof out);
    CONSTTIME_DECLASSIFY(out, sizeof out);  // handed to the caller
    std::memcpy(s2, out, sizeof out);
}
