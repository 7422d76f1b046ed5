// Key agreement's legacy entry points: the four steps over byte strings with
// lengths, the wrapping key, the wrap helpers and the KDF over a whole Z.
// Arguments are checked and right-aligned into 32-byte fields here; the
// steps themselves are sm2/key_agreement.cpp.
#include <climits>
#include <cstring>

#include "api/prefixed_alias.h"
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "sm2/key_agreement.h"
#include "sm2/wrap_key.h"

using namespace mvt;
using sm2::load_field;
using sm2::Transcript;

namespace {

// True when len bytes can be read at p (a null pointer only with len 0).
bool readable(const void *p, int len) noexcept { return len >= 0 && (len == 0 || p != nullptr); }

// ZA = Z(ida, PA) and ZB = Z(idb, PB). The identities may be empty.
bool identity_digests(Transcript &tr, const unsigned char *ida, int idalen, const unsigned char *pax, int paxlen,
                      const unsigned char *pay, int paylen, const unsigned char *idb, int idblen,
                      const unsigned char *pbx, int pbxlen, const unsigned char *pby, int pbylen) noexcept {
    uint8_t x[32], y[32];
    if (!readable(ida, idalen) || !readable(idb, idblen)) return false;  // public: argument check
    if (!load_field(x, pax, paxlen) || !load_field(y, pay, paylen)) return false;
    if (!ok(sm2::identity_digest(tr.za, {ida, static_cast<std::size_t>(idalen)}, x, y))) return false;
    if (!load_field(x, pbx, pbxlen) || !load_field(y, pby, pbylen)) return false;
    return ok(sm2::identity_digest(tr.zb, {idb, static_cast<std::size_t>(idblen)}, x, y));
}

void put_field(unsigned char *out, int *out_len, const uint8_t v[32]) noexcept {
    std::memcpy(out, v, 32);
    if (out_len != nullptr) *out_len = 32;
}

// B10 into s2; false when a digest cannot be computed, an argument is
// malformed or the unwrap fails.
bool b10(uint8_t s2[32], unsigned char *pax, int paxlen, unsigned char *pay, int paylen, unsigned char *pbx, int pbxlen,
         unsigned char *pby, int pbylen, unsigned char *kx1, int kx1len, unsigned char *ky1, int ky1len,
         unsigned char *kx2, int kx2len, unsigned char *ky2, int ky2len, unsigned char *xv, int xvlen,
         unsigned char *yv, int yvlen, unsigned char *ida, int idalen, unsigned char *idb, int idblen) noexcept {
    // public: the wrapped values are read only when they are the 32 bytes that
    // B1-B9 hands out.
    if (xvlen != 32 || yvlen != 32 || xv == nullptr || yv == nullptr) return false;
    Transcript tr;
    if (!identity_digests(tr, ida, idalen, pax, paxlen, pay, paylen, idb, idblen, pbx, pbxlen, pby, pbylen))
        return false;
    if (!load_field(tr.x1, kx1, kx1len) || !load_field(tr.y1, ky1, ky1len) || !load_field(tr.x2, kx2, kx2len) ||
        !load_field(tr.y2, ky2, ky2len))
        return false;
    return ok(sm2::confirm(s2, tr, xv, yv));
}

}  // namespace

extern "C" {

int sm2_set_enkey(const unsigned char *key) {
    if (key == nullptr) return -1;
    sm2::set_enkey(key);
    return 0;
}

// A failed wrap or unwrap zeroes the buffer: nothing unwrapped is left behind
// for a caller that ignores the result.
int enrand(unsigned char *r, int rlen) {
    if (!readable(r, rlen)) return -1;  // public: argument check
    const bool done = sm2::wrap(r, static_cast<std::size_t>(rlen));
    if (!done) secure_wipe(r, static_cast<std::size_t>(rlen));
    CONSTTIME_DECLASSIFY(r, static_cast<std::size_t>(rlen));  // handed to the caller
    return done ? 0 : -1;
}

int derand(unsigned char *r, int rlen) {
    if (!readable(r, rlen)) return -1;  // public: argument check
    const bool done = sm2::unwrap(r, static_cast<std::size_t>(rlen));
    if (!done) secure_wipe(r, static_cast<std::size_t>(rlen));
    CONSTTIME_DECLASSIFY(r, static_cast<std::size_t>(rlen));  // handed to the caller
    return done ? 0 : -1;
}

int kdf_key(unsigned char *z, int zlen, int klen, unsigned char *kbuf) {
    if (!readable(z, zlen) || klen < 0) return 0;  // public: argument check
    if (klen > 0 && kbuf == nullptr) return 0;
    sm2::Kdf stream({{z, static_cast<std::size_t>(zlen)}});
    stream.generate({kbuf, static_cast<std::size_t>(klen)});
    return 1;
}

// A1-A3. A failed draw or wrap writes all-zero RA and wrapped rA: (0, 0) is
// not a point of the curve, so B1-B9 and A4-A10 refuse it.
void ZelvoSM2KeyAgreement_a1_3(unsigned char *kx1, int *kx1len, unsigned char *ky1, int *ky1len, unsigned char *ra,
                               int *ralen) {
    if (kx1 == nullptr || ky1 == nullptr || ra == nullptr) return;  // public: argument check
    uint8_t x[32] = {0}, y[32] = {0}, wrapped[32] = {0};
    if (!ok(sm2::initiate(x, y, wrapped))) {
        std::memset(x, 0, sizeof x);
        std::memset(y, 0, sizeof y);
        std::memset(wrapped, 0, sizeof wrapped);
    }
    put_field(kx1, kx1len, x);
    put_field(ky1, ky1len, y);
    put_field(ra, ralen, wrapped);
}

// B1-B9. RB is written as soon as it exists, before the tests on RA, PA and V;
// KB, SB and the wrapped V only after everything that can fail has passed.
int ZelvoSM2KeyAgreement_b1_9(unsigned char *kx1, int kx1len, unsigned char *ky1, int ky1len, unsigned char *pax,
                              int paxlen, unsigned char *pay, int paylen, unsigned char *private_b, int private_b_len,
                              unsigned char *pbx, int pbxlen, unsigned char *pby, int pbylen, unsigned char *ida,
                              int idalen, unsigned char *idb, int idblen, unsigned int kblen, unsigned char *kbbuf,
                              unsigned char *kx2, int *kx2len, unsigned char *ky2, int *ky2len, unsigned char *xv,
                              int *xvlen, unsigned char *yv, int *yvlen, unsigned char *sb) {
    // public: argument checks
    if (kblen > static_cast<unsigned int>(INT_MAX) || (kblen > 0 && kbbuf == nullptr)) return 0;
    if (kx2 == nullptr || ky2 == nullptr) return 0;
    Transcript tr;
    if (!identity_digests(tr, ida, idalen, pax, paxlen, pay, paylen, idb, idblen, pbx, pbxlen, pby, pbylen)) return 0;

    sm2::Responder responder;
    if (!ok(responder.begin(tr.x2, tr.y2))) return 0;
    put_field(kx2, kx2len, tr.x2);
    put_field(ky2, ky2len, tr.y2);

    uint8_t d[32], pa_x[32], pa_y[32];
    WipeOnExit<uint8_t[32]> wipe_d(d);
    if (!load_field(d, private_b, private_b_len)) return 0;
    if (!load_field(tr.x1, kx1, kx1len) || !load_field(tr.y1, ky1, ky1len)) return 0;
    if (!load_field(pa_x, pax, paxlen) || !load_field(pa_y, pay, paylen)) return 0;
    uint8_t wrapped_x[32], wrapped_y[32];
    sm2::Responder::Outputs out;
    out.kb = {kbbuf, kblen};
    out.sb = sb;
    out.wrapped_xv = xv != nullptr ? wrapped_x : nullptr;
    out.wrapped_yv = yv != nullptr ? wrapped_y : nullptr;
    if (!ok(responder.finish(out, tr, d, pa_x, pa_y))) return 0;
    if (xv != nullptr) put_field(xv, xvlen, wrapped_x);
    if (yv != nullptr) put_field(yv, yvlen, wrapped_y);
    return 1;
}

// A4-A10. The wrapped rA is read only when it has the 32 bytes that A1-A3
// hands out. Nothing is written unless the result is 1.
int ZelvoSM2KeyAgreement_a4_10(unsigned char *kx1, int kx1len, unsigned char *ky1, int ky1len, unsigned char *pax,
                               int paxlen, unsigned char *pay, int paylen, unsigned char *private_a, int private_a_len,
                               unsigned char *pbx, int pbxlen, unsigned char *pby, int pbylen, unsigned char *ida,
                               int idalen, unsigned char *idb, int idblen, unsigned char *kx2, int kx2len,
                               unsigned char *ky2, int ky2len, unsigned char *ra, int ralen, unsigned int kalen,
                               unsigned char *kabuf, unsigned char *s1, unsigned char *sa) {
    // public: argument checks
    if (kalen > static_cast<unsigned int>(INT_MAX) || (kalen > 0 && kabuf == nullptr)) return 0;
    if (ralen != 32 || ra == nullptr) return 0;
    Transcript tr;
    if (!identity_digests(tr, ida, idalen, pax, paxlen, pay, paylen, idb, idblen, pbx, pbxlen, pby, pbylen)) return 0;
    uint8_t d[32], pb_x[32], pb_y[32];
    WipeOnExit<uint8_t[32]> wipe_d(d);
    if (!load_field(tr.x1, kx1, kx1len) || !load_field(tr.y1, ky1, ky1len) || !load_field(tr.x2, kx2, kx2len) ||
        !load_field(tr.y2, ky2, ky2len) || !load_field(pb_x, pbx, pbxlen) || !load_field(pb_y, pby, pbylen) ||
        !load_field(d, private_a, private_a_len))
        return 0;
    sm2::InitiatorOutputs out;
    out.ka = {kabuf, kalen};
    out.s1 = s1;
    out.sa = sa;
    return ok(sm2::complete(out, tr, d, ra, pb_x, pb_y)) ? 1 : 0;
}

// B10. Every failure (a digest that cannot be computed, a malformed argument,
// a wrapped value not of 32 bytes, a failed unwrap) writes an all-zero S2,
// which differs from every SA but with probability 2^-256.
void ZelvoSM2KeyAgreement_b10(unsigned char *pax, int paxlen, unsigned char *pay, int paylen, unsigned char *pbx,
                              int pbxlen, unsigned char *pby, int pbylen, unsigned char *kx1, int kx1len,
                              unsigned char *ky1, int ky1len, unsigned char *kx2, int kx2len, unsigned char *ky2,
                              int ky2len, unsigned char *xv, int xvlen, unsigned char *yv, int yvlen,
                              unsigned char *ida, int idalen, unsigned char *idb, int idblen, unsigned char *s2) {
    if (s2 == nullptr) return;  // public: argument check
    uint8_t out[32] = {0};
    if (!b10(out, pax, paxlen, pay, paylen, pbx, pbxlen, pby, pbylen, kx1, kx1len, ky1, ky1len, kx2, kx2len, ky2,
             ky2len, xv, xvlen, yv, yvlen, ida, idalen, idb, idblen))
        std::memset(out, 0, sizeof out);
    std::memcpy(s2, out, sizeof out);
}

}  // extern "C"

// The mvt_ twins of the generic names above (morvetilcane.h, "Prefixed names").
MVT_PREFIXED_ALIAS(sm2_set_enkey)
MVT_PREFIXED_ALIAS(enrand)
MVT_PREFIXED_ALIAS(derand)
MVT_PREFIXED_ALIAS(kdf_key)
