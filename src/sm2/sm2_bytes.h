// Byte-level integers of the SM2 cores: big-endian strings of at most 32
// bytes with their length beside them, held internally as 32-byte fields.
#pragma once

#include <cstdint>
#include <cstring>

namespace mvt::sm2 {

constexpr int kFieldBytes = 32;

// Right-aligns the len bytes of in into out[32] (left zero-filled). False for
// len < 0 or len > 32, the integers no caller passes; out is then all zero.
inline bool load_be32(uint8_t out[32], const unsigned char *in, int len) noexcept {
    std::memset(out, 0, kFieldBytes);
    if (len < 0 || len > kFieldBytes) return false;  // public: length check
    if (len > 0) std::memcpy(out + (kFieldBytes - len), in, static_cast<std::size_t>(len));
    return true;
}

}  // namespace mvt::sm2
