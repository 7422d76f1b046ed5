// SM4 (GB/T 32907) for the rest of the library: the key schedule, ECB and CBC
// over whole blocks, the block padding and the padded one-call operations.
// The fastest implementation the processor has is chosen on every call
// (sm4/kernels.h); every one gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/status.h"

namespace mvt::sm4 {

inline constexpr std::size_t kBlockLen = 16;
inline constexpr std::size_t kKeyLen = 16;

// Key-schedule record: the 32 round keys in the order the rounds use them,
// which fixes the direction. mode is set to 1 and never read. Holds key
// material: its owner wipes it.
struct sm4_context {
    int mode;
    uint32_t sk[32];
};

void sm4_setkey_enc(sm4_context &ctx, const uint8_t key[kKeyLen]) noexcept;
void sm4_setkey_dec(sm4_context &ctx, const uint8_t key[kKeyLen]) noexcept;

// blocks whole blocks from in to out; in == out is allowed.
void sm4_crypt_ecb(const sm4_context &ctx, const uint8_t *in, uint8_t *out, std::size_t blocks) noexcept;

enum class Direction { encrypt, decrypt };

// CBC over blocks whole blocks; iv is updated to the last ciphertext block,
// so that a following call continues the chain. in == out is allowed.
void sm4_crypt_cbc(const sm4_context &ctx, Direction dir, uint8_t iv[kBlockLen], const uint8_t *in, uint8_t *out,
                   std::size_t blocks) noexcept;

// Padding: p = 16 - len % 16 bytes of value p, so a whole block when len is
// a multiple of 16.
constexpr std::size_t padded_len(std::size_t len) noexcept { return len - len % kBlockLen + kBlockLen; }

// The last block of the padded data: its len % 16 last bytes, then the
// padding.
void pad_last_block(uint8_t block[kBlockLen], std::span<const uint8_t> data) noexcept;

// Removal reads only the last byte p: plain_len = size - p. Fails with
// padding_above_block for p > 16 and padding_too_long when nothing would be
// left (p = 0 removes nothing). The status is chosen without a branch on p.
Status unpad(std::size_t &plain_len, std::span<const uint8_t> data) noexcept;
// The same for the last tail.size() bytes of data whose first `before` bytes
// are elsewhere: the rules apply to the whole, tail_len counts the bytes of
// tail that stay.
Status unpad_tail(std::size_t &tail_len, std::span<const uint8_t> tail, std::size_t before) noexcept;

// The one-call operations under a 16-byte key; iv null selects ECB, else CBC
// with iv updated in place. in == out is allowed.
// encrypt_padded writes padded_len(in.size()) bytes (out_len) to out.
Status encrypt_padded(uint8_t *out, std::size_t &out_len, const uint8_t key[kKeyLen], uint8_t *iv,
                      std::span<const uint8_t> in) noexcept;
// decrypt_padded writes in.size() bytes to out (the plaintext, then what the
// padding held) and sets plain_len. in must be a nonzero multiple of 16
// (not_whole_blocks, before any block is decrypted); padding failures as for
// unpad, with out then holding the raw decrypted blocks.
Status decrypt_padded(uint8_t *out, std::size_t &plain_len, const uint8_t key[kKeyLen], uint8_t *iv,
                      std::span<const uint8_t> in) noexcept;

}  // namespace mvt::sm4
