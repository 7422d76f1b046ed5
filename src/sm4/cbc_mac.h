// CBC-MAC for CCM, with the ECB blocks of its counter mode beside it: the
// MAC is one serial chain of block encryptions, the counter blocks are
// independent, and the levels that can interleave the two (the GFNI ones)
// run them together so that the keystream costs little beyond the MAC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sm4/sm4.h"

namespace mvt::sm4 {

// mac = E(... E(E(mac ^ m_0) ^ m_1) ... ^ m_(mac_blocks-1)) over the blocks
// at mac_in, and ecb_out = E(ecb_in) over ecb_blocks blocks (ecb_out may be
// ecb_in, and neither may overlap mac_in). Either count may be 0.
void cbc_mac_and_ecb(const sm4_context &ctx, uint8_t mac[kBlockLen], std::size_t mac_blocks, const uint8_t *mac_in,
                     std::size_t ecb_blocks, const uint8_t *ecb_in, uint8_t *ecb_out) noexcept;

}  // namespace mvt::sm4
