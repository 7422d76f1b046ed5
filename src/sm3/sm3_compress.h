// SM3 compression function (GB/T 32905), shared by the digest and HMAC code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::sm3 {

inline constexpr std::size_t kBlockLen = 64;
inline constexpr std::size_t kDigestLen = 32;

// Compresses block_count consecutive 64-byte blocks at data into state (the
// chaining value A..H). data needs no alignment; block_count may be 0.
void compress_blocks(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept;

}  // namespace mvt::sm3
