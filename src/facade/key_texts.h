// The key texts and SM2 byte strings of the facade: their sizes, and how a
// text's length is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/ct.h"

namespace mvt::facade {

// SM2 key texts: the private key d as 64 hex characters, the public key
// x || y as 128 (longer texts are accepted, their tails ignored); a user ID
// other than the default is 16 bytes in the one-shot calls (sign_key1,
// verify_key1), 0 to 8191 in the kept keys and the batches (ENTL, its bit
// length, has 16 bits).
inline constexpr std::size_t kPrvKeyText = 64;
inline constexpr std::size_t kPubKeyText = 128;
inline constexpr std::size_t kUserIdLen = 16;
// An SM4 key or IV text: 32 hex characters.
inline constexpr std::size_t kSm4KeyText = 32;
// A signature r || s, and its Base64 text.
inline constexpr std::size_t kSignatureLen = 64;
inline constexpr std::size_t kSignatureText = 88;
// What a ciphertext 0x04 || C1 || C2 || C3 adds to the message: the point
// format byte, C1 (64) and C3 (32).
inline constexpr std::size_t kCipherOverhead = 97;

inline std::size_t text_len(const uint8_t *s) noexcept { return std::strlen(reinterpret_cast<const char *>(s)); }

// Whether the zero-terminated text s has at least n characters, reading no
// further than its terminator or n: the length check of a secret key text.
// Each character is a secret; whether it is the terminator is not (the
// text's length is public), and only that bit reaches the branch.
inline bool text_at_least(const uint8_t *s, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t at_end = ct::declassify(ct::mask_zero_u32(s[i]) & 1u);
        if (at_end != 0) return false;  // public: the text ends here
    }
    return true;
}

}  // namespace mvt::facade
