// SM4 in counter mode over whole blocks: the counter blocks are made a chunk
// at a time and encrypted by the multi-block kernels (sm4_crypt_ecb), so CTR
// runs at ECB speed on every level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sm4/sm4.h"

namespace mvt::sm4 {

// How the counter block steps: CTR's whole block as a 128-bit big-endian
// integer, or GCM's last 32 bits (modulo 2^32, the first 96 bits fixed).
enum class CounterWidth { bits128, bits32 };

// The blocks a chunk holds: a multiple of every kernel's batch (96, 48, 32,
// 8 blocks), 3 KiB that stay in the first-level cache beside the data.
inline constexpr std::size_t kCtrChunkBlocks = 192;

// out = in ^ E(ctr), E(ctr + 1), ... over `blocks` whole blocks; ctr is
// advanced by `blocks`. in == out is allowed.
void ctr_blocks(const sm4_context &ctx, CounterWidth width, uint8_t ctr[kBlockLen], const uint8_t *in, uint8_t *out,
                std::size_t blocks) noexcept;

// The key stream block E(ctr), then ctr advanced by one.
void ctr_keystream_block(const sm4_context &ctx, CounterWidth width, uint8_t ctr[kBlockLen],
                         uint8_t out[kBlockLen]) noexcept;

// in ^ E(ctr), ... over len bytes, the last block partial; ctr is advanced
// by the blocks begun. in == out is allowed.
void ctr_xor(const sm4_context &ctx, CounterWidth width, uint8_t ctr[kBlockLen], const uint8_t *in, uint8_t *out,
             std::size_t len) noexcept;

}  // namespace mvt::sm4
