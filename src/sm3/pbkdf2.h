// PBKDF2 (RFC 8018, section 5.2) with HMAC-SM3 as its PRF: the key
// derivation of GmSSL's encrypted PKCS #8 files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mvt::sm3 {

// out.size() bytes derived from pass and salt in iterations rounds (at
// least 1). The passphrase, the HMAC states and every U and T are wiped;
// each round costs two compressions (the keyed pads are absorbed once).
void pbkdf2_hmac(std::span<uint8_t> out, std::span<const uint8_t> pass, std::span<const uint8_t> salt,
                 uint32_t iterations) noexcept;

}  // namespace mvt::sm3
