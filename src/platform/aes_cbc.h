// AES-CBC from the platform (libcrypto on Linux, CNG on Windows) for the
// encrypted PKCS #8 files of OpenSSL: AES-128, -192 and -256, whole blocks,
// no padding (the caller pads and unpads).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::platform {

// len bytes (a nonzero multiple of 16, at most INT_MAX) from in to out
// (distinct buffers) under a key of key_len bytes (16, 24 or 32) and the
// 16-byte iv, which is not changed. Expanded keys are wiped before return.
// False on any failure, out then holding no usable result.
bool aes_cbc(const uint8_t *key, std::size_t key_len, const uint8_t iv[16], const uint8_t *in, uint8_t *out,
             std::size_t len, bool enc) noexcept;

}  // namespace mvt::platform
