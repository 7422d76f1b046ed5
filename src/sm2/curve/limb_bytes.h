// 256-bit values as 32 big-endian bytes <-> the uint64_t v[4] storage
// (little-endian limbs) of both limb widths.
#pragma once

#include <cstdint>

namespace mvt::curve::limb_bytes {

inline void load_be(uint64_t r[4], const uint8_t in[32]) noexcept {
    for (int i = 0; i < 4; ++i) {
        uint64_t w = 0;
        for (int j = 0; j < 8; ++j) w = (w << 8) | in[(3 - i) * 8 + j];
        r[i] = w;
    }
}

inline void store_be(uint8_t out[32], const uint64_t a[4]) noexcept {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) out[(3 - i) * 8 + j] = static_cast<uint8_t>(a[i] >> (56 - 8 * j));
}

}  // namespace mvt::curve::limb_bytes
