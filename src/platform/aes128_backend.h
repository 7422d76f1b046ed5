// The platform's AES-128-ECB, one implementation per operating system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::platform {

// out and in are distinct buffers of len bytes, len a nonzero multiple of 16
// and at most INT_MAX. Expanded keys are wiped before return. False on any
// failure of the platform cipher (out then holds no usable result).
bool aes128_ecb_transform(const uint8_t key[16], uint8_t *out, const uint8_t *in, std::size_t len, bool enc) noexcept;

}  // namespace mvt::platform
