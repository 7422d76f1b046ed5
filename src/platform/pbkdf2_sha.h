// PBKDF2 (RFC 8018) with HMAC-SHA-1 or HMAC-SHA-256 from the platform
// (libcrypto on Linux, CNG on Windows): the PRFs of OpenSSL's encrypted
// PKCS #8 files. PBKDF2 with HMAC-SM3 is our own (sm3/pbkdf2.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mvt::platform {

enum class ShaDigest { sha1, sha256 };

// out_len bytes derived from pass and salt in iterations rounds (at least
// 1, at most INT_MAX; pass, salt and out_len at most INT_MAX bytes). False
// on a platform failure, out then holding no usable key.
bool pbkdf2_hmac_sha(ShaDigest digest, std::span<const uint8_t> pass, std::span<const uint8_t> salt,
                     uint32_t iterations, uint8_t *out, std::size_t out_len) noexcept;

}  // namespace mvt::platform
