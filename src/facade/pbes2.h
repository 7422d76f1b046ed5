// Encrypted PKCS #8 (RFC 5958 EncryptedPrivateKeyInfo) under PBES2 (RFC
// 8018): PBKDF2 with HMAC-SM3 (ours), HMAC-SHA-256 or HMAC-SHA-1 (the
// platform's), then SM4-CBC (ours) or AES-CBC (the platform's), with the
// block padding of PKCS #7.
//   SEQUENCE { SEQUENCE { id-PBES2, SEQUENCE {
//                SEQUENCE { id-PBKDF2, SEQUENCE { OCTET STRING salt, INTEGER iterations,
//                                                 INTEGER keyLength OPTIONAL, prf DEFAULT hmacWithSHA1 } },
//                SEQUENCE { cipher, OCTET STRING iv } } },
//              OCTET STRING encryptedData }
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "facade/facade.h"

namespace mvt::facade {

// The export's scheme argument (MVT_PBES2_* in the C API).
inline constexpr int kPbes2Sm3Sm4 = 0;        // HMAC-SM3, SM4-CBC: as GmSSL writes
inline constexpr int kPbes2Sha256Aes256 = 1;  // HMAC-SHA-256, AES-256-CBC: as OpenSSL 3 writes
inline constexpr int kPbes2Sha256Sm4 = 2;     // HMAC-SHA-256, SM4-CBC: openssl pkcs8 -v2 sm4-cbc
inline constexpr uint32_t kPbes2DefaultIterations = 65536;
// The most bytes pbes2_encrypt writes (a PrivateKeyInfo of 138 bytes).
inline constexpr std::size_t kEncryptedDerMax = 256;

// The content of an EncryptedPrivateKeyInfo's outer SEQUENCE decrypted under
// pass into plain (info.size() bytes, the caller's to wipe): the
// PrivateKeyInfo DER in its first plain_len bytes, checked to be one whole
// SEQUENCE. pass_wrong when the padding or that SEQUENCE fails.
Result pbes2_decrypt(std::span<const uint8_t> info, std::span<const uint8_t> pass, uint8_t *plain,
                     std::size_t &plain_len) noexcept;

// The bytes pbes2_encrypt writes for a PrivateKeyInfo of pkcs8_len bytes.
Result pbes2_encrypted_len(int scheme, uint32_t iterations, std::size_t pkcs8_len) noexcept;

// The EncryptedPrivateKeyInfo DER of the PrivateKeyInfo pkcs8 (at most 143
// bytes) under pass, with a fresh salt and IV, into out; its length.
Result pbes2_encrypt(std::span<const uint8_t> pkcs8, std::span<const uint8_t> pass, int scheme, uint32_t iterations,
                     uint8_t out[kEncryptedDerMax]) noexcept;

}  // namespace mvt::facade
