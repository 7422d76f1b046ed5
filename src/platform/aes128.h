// AES-128 in ECB mode from the platform (libcrypto on Linux, CNG on Windows),
// used only to wrap the ephemeral secrets of the key-agreement steps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::platform {

// Transforms len bytes (a multiple of 16) in place under the 16-byte key,
// block by block. Expanded keys are wiped before return. False on a platform
// failure, in which case data is left unchanged.
bool aes128_ecb_encrypt(const uint8_t key[16], uint8_t *data, std::size_t len) noexcept;
bool aes128_ecb_decrypt(const uint8_t key[16], uint8_t *data, std::size_t len) noexcept;

}  // namespace mvt::platform
