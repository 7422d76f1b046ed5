// The SM4 steps that the envelope and the SM4 key-text operations share,
// after their argument checks.
#pragma once

#include <cstdint>

#include "facade/facade.h"

namespace mvt::facade {

// Pads and encrypts plain_len (> 0) bytes under the 16-byte key (CBC when iv
// is not null, iv updated) and writes the Base64 text and a zero byte into
// cipher.
Result encrypt_to_text(const uint8_t key[16], uint8_t *iv, const uint8_t *plain, int plain_len,
                       uint8_t *cipher) noexcept;
// The SM4 cores' statuses as the facade reports them (the padded one-call
// operations report their numbers too).
Failure sm4_failure(Status s) noexcept;
// Decodes cipher_len (> 0) characters, decrypts and unpads them (CBC when iv
// is not null) and writes the plaintext and a zero byte into plain.
Result decrypt_from_text(const uint8_t key[16], uint8_t *iv, const uint8_t *cipher, int cipher_len,
                         uint8_t *plain) noexcept;

}  // namespace mvt::facade
