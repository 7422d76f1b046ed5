// The kept-key entry points (mvt_sm2_key_*) and the SM2 batches
// (mvt_sm2_*_batch): thin adapters over the facade.
// A mvt_sm2_key pointer is a sm2::KeptKey pointer that the caller holds
// opaque.
#include "api/legacy_status.h"
#include "facade/facade.h"
#include "morvetilcane.h"
#include "sm2/kept_key.h"

using mvt::api::legacy_status;
namespace facade = mvt::facade;
using mvt::sm2::KeptKey;

namespace {
// A bare cast: a null handle stays null and reaches the callee as such. It is sound only for
// pointers that mvt_sm2_key_new stored.
KeptKey *kept(mvt_sm2_key *key) noexcept { return reinterpret_cast<KeptKey *>(key); }
}  // namespace

extern "C" {

// On failure *key keeps whatever it held, so a caller must test the status before using the
// handle. A handle is released with mvt_sm2_key_free.
int mvt_sm2_key_new(mvt_sm2_key **key, const unsigned char *prv_key_text, const unsigned char *pub_key_text,
                    const unsigned char *userid, int userid_len) {
    // The facade writes through a pointer to KeptKey *, so it fills this local and only the
    // pointer's value is cast, instead of the caller's slot being treated as another pointer type.
    KeptKey *made = nullptr;
    // A null key is handed on as null, since passing &made regardless would hide it from the
    // facade. The write to *key below relies on a null slot never giving status 0.
    const int status =
        legacy_status(facade::sm2_key_new(key ? &made : nullptr, prv_key_text, pub_key_text, userid, userid_len));
    if (status == 0) *key = reinterpret_cast<mvt_sm2_key *>(made);
    return status;
}

// As a parameter, sig[64] is just a pointer, so nothing here checks that the caller's buffer holds
// 64 bytes.
int mvt_sm2_key_sign(mvt_sm2_key *key, const unsigned char *msg, int msg_len, unsigned char sig[64]) {
    return legacy_status(facade::sm2_key_sign(kept(key), msg, msg_len, sig));
}

int mvt_sm2_key_verify(mvt_sm2_key *key, const unsigned char *msg, int msg_len, const unsigned char sig[64]) {
    return legacy_status(facade::sm2_key_verify(kept(key), msg, msg_len, sig));
}

int mvt_sm2_key_encrypt(mvt_sm2_key *key, const unsigned char *msg, int msg_len, unsigned char *out) {
    return legacy_status(facade::sm2_key_encrypt(kept(key), msg, msg_len, out));
}

int mvt_sm2_key_decrypt(mvt_sm2_key *key, const unsigned char *ct, int ct_len, unsigned char *out) {
    return legacy_status(facade::sm2_key_decrypt(kept(key), ct, ct_len, out));
}

// Bypasses legacy_status: there is no result, and no message is recorded here.
void mvt_sm2_key_free(mvt_sm2_key *key) { KeptKey::destroy(kept(key)); }

// The SM2 batches (mvt_sm2_*_batch), the kept-key ones and the rest.
int mvt_sm2_verify_batch(int n, const unsigned char *const pub[], const unsigned char *const userid[],
                         const int userid_len[], const unsigned char *const msg[], const int msg_len[],
                         const unsigned char *const sig[], int results[]) {
    return legacy_status(facade::sm2_verify_batch(n, pub, userid, userid_len, msg, msg_len, sig, results));
}

int mvt_sm2_key_verify_batch(mvt_sm2_key *key, int n, const unsigned char *const msg[], const int msg_len[],
                             const unsigned char *const sig[], int results[]) {
    return legacy_status(facade::sm2_key_verify_batch(kept(key), n, msg, msg_len, sig, results));
}

// sig is one flat buffer for the whole batch, whereas the verify batches take an array with a
// pointer per signature.
int mvt_sm2_key_sign_batch(mvt_sm2_key *key, int n, const unsigned char *const msg[], const int msg_len[],
                           unsigned char *sig, int results[]) {
    return legacy_status(facade::sm2_key_sign_batch(kept(key), n, msg, msg_len, sig, results));
}

int mvt_sm2_key_decrypt_batch(mvt_sm2_key *key, int n, const unsigned char *const ct[], const int ct_len[],
                              unsigned char *const out[], int results[]) {
    return legacy_status(facade::sm2_key_decrypt_batch(kept(key), n, ct, ct_len, out, results));
}

int mvt_sm2_keygen_batch(int n, unsigned char *prv, unsigned char *pub, int results[]) {
    return legacy_status(facade::sm2_keygen_batch(n, prv, pub, results));
}

}  // extern "C"
