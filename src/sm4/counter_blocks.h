// Counter blocks for the counter-mode parts of the AEAD modes: a block whose
// last `width` bytes (1 to 8) are a big-endian counter, counted modulo
// 2^(8 width), and whose other bytes stay fixed. CCM counts in its q-byte
// length field and keeps the count within it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::sm4 {

// blocks successive counter blocks from counter on into out (16 * blocks
// bytes); counter is left at the value after the last. The counter is
// public: it holds the nonce and the block index, never a secret.
void fill_counter_blocks(uint8_t *out, std::size_t blocks, uint8_t counter[16], unsigned width) noexcept;

}  // namespace mvt::sm4
