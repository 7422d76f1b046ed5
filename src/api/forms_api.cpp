// The forms of other toolkits: keys as DER or PEM, DER signatures, GM/T 0009
// DER ciphertexts and C1 C3 C2, with the facade's status and message.
#include "api/legacy_status.h"
#include "facade/forms.h"
#include "morvetilcane.h"

using mvt::api::legacy_status;
namespace facade = mvt::facade;

// Converts keys, signatures and ciphertexts between this library's forms and those of other
// toolkits, each call handing its buffers and lengths to the facade and its Result to
// legacy_status. The assertions tie the public header's numbers to the facade's: callers size
// buffers by the macros, so a change on one side alone stops the build.
static_assert(MVT_FORM_DER == facade::kFormDer && MVT_FORM_PEM == facade::kFormPem);
static_assert(MVT_SPKI_DER_LEN == facade::kSpkiDerLen && MVT_SPKI_PEM_LEN == facade::kSpkiPemLen);
static_assert(MVT_PKCS8_DER_LEN == facade::kPkcs8DerLen && MVT_PKCS8_PEM_LEN == facade::kPkcs8PemLen);
static_assert(MVT_SIGNATURE_DER_MAX == facade::kSignatureDerMax);
// The macro takes a length; at 0 just its constant part remains, and that is what is compared with
// the facade's overhead.
static_assert(MVT_CIPHERTEXT_DER_MAX(0) == facade::kCiphertextDerOverhead);

extern "C" {

int mvt_public_key_export(const unsigned char *pub_key, int form, unsigned char *out, int out_len) {
    return legacy_status(facade::export_public_key(pub_key, form, out, out_len));
}

int mvt_private_key_export(const unsigned char *prv_key, const unsigned char *pub_key, int form, unsigned char *out,
                           int out_len) {
    return legacy_status(facade::export_private_key(prv_key, pub_key, form, out, out_len));
}

// No form argument, unlike the exports: the input has to be recognised from its own bytes. The
// private key buffer comes before the public one, the reverse of sm2_keygen, and the compiler
// cannot catch a swap.
int mvt_key_import(const unsigned char *in, int in_len, unsigned char *prv_key, unsigned char *pub_key) {
    return legacy_status(facade::import_key(in, in_len, prv_key, pub_key));
}

// DER integers vary in length: a 32-byte value with its top bit set gains a leading zero byte. Two
// such values take 35 bytes each with their headers, and the sequence header adds 2, 72 in all.
int mvt_signature_to_der(const unsigned char *rs, int rs_len, unsigned char *out, int out_len) {
    return legacy_status(facade::signature_to_der(rs, rs_len, out, out_len));
}

int mvt_signature_from_der(const unsigned char *der, int der_len, unsigned char *rs, int rs_len) {
    return legacy_status(facade::signature_from_der(der, der_len, rs, rs_len));
}

int mvt_ciphertext_to_der(const unsigned char *c, int c_len, unsigned char *out, int out_len) {
    return legacy_status(facade::ciphertext_to_der(c, c_len, out, out_len));
}

int mvt_ciphertext_from_der(const unsigned char *der, int der_len, unsigned char *out, int out_len) {
    return legacy_status(facade::ciphertext_from_der(der, der_len, out, out_len));
}

int mvt_ciphertext_to_c1c3c2(const unsigned char *c, int c_len, unsigned char *out, int out_len) {
    return legacy_status(facade::ciphertext_to_c1c3c2(c, c_len, out, out_len));
}

int mvt_ciphertext_from_c1c3c2(const unsigned char *c, int c_len, unsigned char *out, int out_len) {
    return legacy_status(facade::ciphertext_from_c1c3c2(c, c_len, out, out_len));
}

}  // extern "C"
