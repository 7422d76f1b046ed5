// The forms of other toolkits: keys as DER or PEM, DER signatures, GM/T 0009
// DER ciphertexts and C1 C3 C2, with the facade's status and message.
#include "api/legacy_status.h"
#include "facade/forms.h"
#include "facade/pbes2.h"
#include "morvetilcane.h"

using mvt::api::legacy_status;
namespace facade = mvt::facade;

// Form values are handed to the facade untranslated, so the public and internal numbers have to be
// equal.
static_assert(MVT_FORM_DER == facade::kFormDer && MVT_FORM_PEM == facade::kFormPem);
static_assert(MVT_SPKI_DER_LEN == facade::kSpkiDerLen && MVT_SPKI_PEM_LEN == facade::kSpkiPemLen);
static_assert(MVT_PKCS8_DER_LEN == facade::kPkcs8DerLen && MVT_PKCS8_PEM_LEN == facade::kPkcs8PemLen);
static_assert(MVT_SIGNATURE_DER_MAX == facade::kSignatureDerMax);
// With a length of 0 the macro leaves only its constant part, which is all that is compared here.
static_assert(MVT_CIPHERTEXT_DER_MAX(0) == facade::kCiphertextDerOverhead);
static_assert(MVT_PBES2_SM3_SM4 == facade::kPbes2Sm3Sm4 && MVT_PBES2_SHA256_AES256 == facade::kPbes2Sha256Aes256 &&
              MVT_PBES2_SHA256_SM4 == facade::kPbes2Sha256Sm4);
static_assert(MVT_PBES2_DEFAULT_ITERATIONS == facade::kPbes2DefaultIterations);
// The PEM total below depends on this size: 344 Base64 characters hold 256 to 258 bytes, and at 64
// per line they need 6 line breaks. If the DER maximum leaves that range, the sum must be redone.
static_assert(MVT_PKCS8_ENCRYPTED_DER_MAX == facade::kEncryptedDerMax);
// The PEM of the largest DER: 38 + 344 + 6 + 36 characters and a zero byte.
static_assert(MVT_PKCS8_ENCRYPTED_PEM_MAX == 425);

extern "C" {

int mvt_public_key_export(const unsigned char *pub_key, int form, unsigned char *out, int out_len) {
    return legacy_status(facade::export_public_key(pub_key, form, out, out_len));
}

int mvt_private_key_export(const unsigned char *prv_key, const unsigned char *pub_key, int form, unsigned char *out,
                           int out_len) {
    return legacy_status(facade::export_private_key(prv_key, pub_key, form, out, out_len));
}

// Unlike the exports, this takes no form argument, so the facade has only the bytes themselves to
// tell DER from PEM.
int mvt_key_import(const unsigned char *in, int in_len, unsigned char *prv_key, unsigned char *pub_key) {
    return legacy_status(facade::import_key(in, in_len, prv_key, pub_key));
}

// The password travels with an explicit length, so this layer needs no terminator. The cast
// changes only the pointer type: bytes above 127 are read as 128 to 255, not as negative values.
int mvt_key_import_pass(const unsigned char *in, int in_len, const char *pass, int pass_len, unsigned char *prv_key,
                        unsigned char *pub_key) {
    return legacy_status(
        facade::import_key_pass(in, in_len, reinterpret_cast<const unsigned char *>(pass), pass_len, prv_key, pub_key));
}

// Scheme and iteration count pass through as given. The default count is not filled in here, so a
// caller who wants it must pass MVT_PBES2_DEFAULT_ITERATIONS.
int mvt_key_export_encrypted(const unsigned char *prv_key, const unsigned char *pub_key, const char *pass, int pass_len,
                             int scheme, int iterations, int form, unsigned char *out, int out_len) {
    return legacy_status(facade::export_private_key_encrypted(prv_key, pub_key,
                                                              reinterpret_cast<const unsigned char *>(pass), pass_len,
                                                              scheme, iterations, form, out, out_len));
}

// The DER length varies with the values, because an INTEGER drops leading zeros and gains a zero
// byte when its top bit is set. The longest case is 2 + 2 * (2 + 33) = 72 bytes.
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

// Both orders hold the same parts, and nothing in the bytes marks which one is in use. The caller
// has to know the order and pick the matching direction.
int mvt_ciphertext_to_c1c3c2(const unsigned char *c, int c_len, unsigned char *out, int out_len) {
    return legacy_status(facade::ciphertext_to_c1c3c2(c, c_len, out, out_len));
}

int mvt_ciphertext_from_c1c3c2(const unsigned char *c, int c_len, unsigned char *out, int out_len) {
    return legacy_status(facade::ciphertext_from_c1c3c2(c, c_len, out, out_len));
}

}  // extern "C"
