// What every SM3 digest path shares (sm3.cpp, batch.cpp): the initial value,
// the byte count of a stream, big-endian words and the padded final blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sm3/sm3.h"

namespace mvt::sm3::padding {

inline constexpr uint32_t kIv[8] = {0x7380166fu, 0x4914b2b9u, 0x172442d7u, 0xda8a0600u,
                                    0xa96f30bcu, 0x163138aau, 0xe38dee4du, 0xb0fb0e4eu};

inline void store_word_be(unsigned char *p, uint32_t v) noexcept {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline uint32_t load_word_be(const unsigned char *p) noexcept {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void store_digest(uint8_t out[kDigestLen], const uint32_t chain[8]) noexcept {
    for (int i = 0; i < 8; ++i) store_word_be(out + 4 * i, chain[i]);
}

// 64-bit byte count over two words: a wrap of the low word carries.
inline void count(Stream s, uint64_t n) noexcept {
    const uint64_t total = ((uint64_t{s.total[1]} << 32) | s.total[0]) + n;
    s.total[0] = static_cast<uint32_t>(total);
    s.total[1] = static_cast<uint32_t>(total >> 32);
}

// 0x80 and zeros: the padding in front of the bit count, up to four blocks.
inline constexpr unsigned char kPadBytes[4 * kBlockLen] = {0x80};

// The final blocks of a message of message_len bytes whose last tail_len
// bytes already stand at block[0..tail_len): appends 0x80, zeros and the bit
// count (mod 2^64) and returns the number of blocks, (tail_len + 9) / 64
// rounded up (at most 4); block must have room for them.
inline std::size_t pad_tail(unsigned char *block, std::size_t tail_len, uint64_t message_len) noexcept {
    const std::size_t padded = (tail_len + 9 + kBlockLen - 1) & ~(kBlockLen - 1);
    std::memcpy(block + tail_len, kPadBytes, padded - 8 - tail_len);
    const uint64_t bits = message_len << 3;
    store_word_be(block + padded - 8, static_cast<uint32_t>(bits >> 32));
    store_word_be(block + padded - 4, static_cast<uint32_t>(bits));
    return padded / kBlockLen;
}

}  // namespace mvt::sm3::padding
