// DER (X.690 distinguished encoding) for the few structures the key, signature
// and ciphertext forms use: a strict reader of definite, shortest-form
// lengths, and a writer of the same. Tags and lengths are the public
// structure of an input; contents are handed over as spans and never
// examined here, so a private key inside a structure meets no branch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/status.h"

namespace mvt::codec::der {

inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kBitString = 0x03;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kOid = 0x06;
inline constexpr uint8_t kSequence = 0x30;
// Context-specific, constructed: [0] and [1] of SEC 1 and PKCS #8.
inline constexpr uint8_t kContext0 = 0xA0;
inline constexpr uint8_t kContext1 = 0xA1;

// Reads the elements of one level of a structure, front to back.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> in) noexcept : in_(in) {}

    // The next element, which must carry tag; its content in content.
    // der_structure when there is none or it has another tag, der_length
    // for a length in long form where the short one fits, with leading zero
    // bytes, indefinite (0x80), or running past the end of this level.
    Status read(uint8_t tag, std::span<const uint8_t> &content) noexcept;
    // Whether the next element carries tag (false at the end).
    bool next_is(uint8_t tag) const noexcept { return !in_.empty() && in_[0] == tag; }
    bool at_end() const noexcept { return in_.empty(); }
    // ok at the end of this level, der_trailing otherwise.
    Status finish() const noexcept { return in_.empty() ? Status::ok : Status::der_trailing; }

private:
    std::span<const uint8_t> in_;
};

// Reads the one element of in, which must carry tag and fill in to its last
// byte (der_trailing otherwise).
Status read_whole(std::span<const uint8_t> in, uint8_t tag, std::span<const uint8_t> &content) noexcept;

// The content of a positive INTEGER of at most 32 bytes as a 32-byte
// big-endian field, left zero-filled. der_integer for an empty content, a
// leading 00 not needed before a high bit, a negative or zero value, or a
// magnitude above 32 bytes. Variable time: for public values only.
Status integer_to_field(uint8_t out[32], std::span<const uint8_t> content) noexcept;

// Bytes of the length octets for a content of len bytes.
std::size_t length_len(std::size_t len) noexcept;
// Bytes of a whole element whose content is len bytes.
inline std::size_t element_len(std::size_t len) noexcept { return 1 + length_len(len) + len; }
// Writes the tag and the length octets; returns the position after them.
uint8_t *put_header(uint8_t *out, uint8_t tag, std::size_t len) noexcept;
// Writes a whole element; returns the position after it.
uint8_t *put_element(uint8_t *out, uint8_t tag, std::span<const uint8_t> content) noexcept;
// Content bytes of the INTEGER of a 32-byte unsigned field: leading zero
// bytes dropped, one 00 put back before a high bit. Variable time: public
// values only.
std::size_t uint_content_len(const uint8_t v[32]) noexcept;
// Writes the INTEGER element of a 32-byte unsigned field.
uint8_t *put_uint(uint8_t *out, const uint8_t v[32]) noexcept;

}  // namespace mvt::codec::der
