// The forms other toolkits use, converted to and from ours: keys as DER or
// PEM SubjectPublicKeyInfo, PKCS #8 PrivateKeyInfo and SEC 1 ECPrivateKey
// (id-ecPublicKey on the SM2 curve), signatures as DER SEQUENCE { r, s },
// ciphertexts as the GM/T 0009 DER SEQUENCE { x, y, C3, C2 } and as
// 04 || C1 || C3 || C2. Reading is strict DER; every refusal is a Failure.
// Outputs are written only on success, after the size check against out_len.
#pragma once

#include <cstddef>
#include <cstdint>

#include "facade/facade.h"

namespace mvt::facade {

// The form argument of the key exports.
inline constexpr int kFormDer = 0;
inline constexpr int kFormPem = 1;

// Sizes of what the writers produce (PEM: text and its zero byte).
inline constexpr std::size_t kSpkiDerLen = 91;
inline constexpr std::size_t kSpkiPemLen = 179;
inline constexpr std::size_t kPkcs8DerLen = 138;
inline constexpr std::size_t kPkcs8PemLen = 242;
inline constexpr std::size_t kSignatureDerMax = 72;
// A raw ciphertext of len bytes takes at most len + 19 bytes as DER.
inline constexpr std::size_t kCiphertextDerOverhead = 19;

Result export_public_key(const uint8_t *pub_key, int form, uint8_t *out, int out_len) noexcept;
Result export_private_key(const uint8_t *prv_key, const uint8_t *pub_key, int form, uint8_t *out, int out_len) noexcept;
// 0 for a public key (pub_key written), 1 for a private key (both texts; a
// null prv_key takes the public key alone).
Result import_key(const uint8_t *in, int in_len, uint8_t *prv_key, uint8_t *pub_key) noexcept;
// The same, and an encrypted PKCS #8 decrypted under the pass_len bytes of
// pass (null only with pass_len 0).
Result import_key_pass(const uint8_t *in, int in_len, const uint8_t *pass, int pass_len, uint8_t *prv_key,
                       uint8_t *pub_key) noexcept;
// The PKCS #8 of export_private_key encrypted under PBES2 (facade/pbes2.h):
// scheme kPbes2*, iterations 0 for the default.
Result export_private_key_encrypted(const uint8_t *prv_key, const uint8_t *pub_key, const uint8_t *pass, int pass_len,
                                    int scheme, int iterations, int form, uint8_t *out, int out_len) noexcept;

Result signature_to_der(const uint8_t *rs, int rs_len, uint8_t *out, int out_len) noexcept;
Result signature_from_der(const uint8_t *der, int der_len, uint8_t *rs, int rs_len) noexcept;

Result ciphertext_to_der(const uint8_t *c, int c_len, uint8_t *out, int out_len) noexcept;
Result ciphertext_from_der(const uint8_t *der, int der_len, uint8_t *out, int out_len) noexcept;
// 04 || C1 || C2 || C3 <-> 04 || C1 || C3 || C2; out is c or does not
// overlap it.
Result ciphertext_to_c1c3c2(const uint8_t *c, int c_len, uint8_t *out, int out_len) noexcept;
Result ciphertext_from_c1c3c2(const uint8_t *c, int c_len, uint8_t *out, int out_len) noexcept;

}  // namespace mvt::facade
