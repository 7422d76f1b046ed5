// The wrapping key of the key-agreement steps and the wrap / unwrap of the
// ephemeral secrets they hand out (AES-128-ECB, block by block).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::sm2 {

// Replaces the process-wide wrapping key. Values wrapped under the old key
// no longer unwrap to what was wrapped.
void set_enkey(const uint8_t key[16]) noexcept;

// Transform len bytes (a multiple of 16) in place under the wrapping key; the
// first use without set_enkey draws the key from the OS generator. False when
// no key could be drawn or the platform cipher failed; data is then unchanged.
bool wrap(uint8_t *data, std::size_t len) noexcept;
bool unwrap(uint8_t *data, std::size_t len) noexcept;

}  // namespace mvt::sm2
