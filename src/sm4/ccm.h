// SM4-CCM (RFC 3610, NIST SP 800-38C), one call over the whole message: a
// CBC-MAC over the formatted nonce, associated data and plaintext, and
// counter mode for the payload and the tag. The caller checks the lengths
// with the predicates below before calling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/status.h"

namespace mvt::sm4::ccm {

inline constexpr int kNonceMin = 7, kNonceMax = 13;
inline constexpr int kTagMin = 4, kTagMax = 16;

constexpr bool nonce_len_ok(int n) noexcept { return n >= kNonceMin && n <= kNonceMax; }
constexpr bool tag_len_ok(int t) noexcept { return t >= kTagMin && t <= kTagMax && t % 2 == 0; }
// Whether len fits the q = 15 - nonce_len bytes that B0 holds it in (for a
// nonce_len the predicate above accepts).
constexpr bool payload_len_ok(int nonce_len, std::size_t len) noexcept {
    const int q_bits = 8 * (15 - nonce_len);
    return q_bits >= 64 || (static_cast<unsigned long long>(len) >> q_bits) == 0;
}

struct Params {
    const uint8_t *key;  // 16 bytes
    std::span<const uint8_t> nonce;
    std::span<const uint8_t> aad;
    int tag_len;
};

// in.size() bytes of ciphertext to out (out may be in.data(), no other
// overlap) and tag_len bytes of tag to tag.
void encrypt(uint8_t *out, uint8_t *tag, const Params &p, std::span<const uint8_t> in) noexcept;

// The plaintext goes to a working buffer first, so that out is written only
// when the tag matches (compared in constant time); out may be in.data().
// decrypt_failed for another tag, no_memory when the buffer cannot be had;
// out untouched in both cases.
Status decrypt(uint8_t *out, const Params &p, std::span<const uint8_t> in, const uint8_t *tag) noexcept;

}  // namespace mvt::sm4::ccm
