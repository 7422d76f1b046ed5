// The text codecs for the rest of the library: hexadecimal and Base64
// (RFC 4648 alphabet, '=' padding, no line breaks). Both are constant time in
// the data: key texts and plaintexts pass through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/status.h"

namespace mvt::codec {

// 2 * out_len hex characters of either case at text to out_len bytes.
// Nothing is validated: other characters give defined bytes (the fixed rule
// of hex.cpp). out may be text (decoding in place).
void hex_decode(uint8_t *out, std::size_t out_len, const uint8_t *text) noexcept;
// Whether the len characters at text are all hex digits of either case,
// computed over all of them without branches (the caller declassifies the
// answer: it is a public outcome).
bool hex_is_valid(const uint8_t *text, std::size_t len) noexcept;
// in.size() bytes to 2 * in.size() upper-case characters and a zero byte;
// text may be in.data() (encoding in place).
void hex_encode(uint8_t *text, std::span<const uint8_t> in) noexcept;

// Characters of the Base64 text of len bytes: 4 * ceil(len / 3).
constexpr std::size_t base64_encoded_len(std::size_t len) noexcept { return 4 * ((len + 2) / 3); }
// The text of in and a zero byte (base64_encoded_len(in.size()) + 1 bytes);
// text must not overlap in.
void base64_encode(uint8_t *text, std::span<const uint8_t> in) noexcept;
// Decodes the whole text into out (3 * (text.size() / 4) bytes suffice) and
// sets out_len. Accepts exactly the canonical padded texts, those that
// base64_encode writes: whole groups of four, at most two '=' and only at the
// end, zero bits under the padding. Fails, writing nothing, with
// base64_too_many_pads, base64_bad_char or base64_after_pad for the first
// offending character, then base64_partial_group for a length that is not a
// multiple of 4 and base64_pad_bits for bits set under the padding. out may
// be text.data() (decoding in place).
Status base64_decode(uint8_t *out, std::size_t &out_len, std::span<const uint8_t> text) noexcept;
// base64_decode without its checks, for a text that passed them: the whole
// text, or a piece of one that starts at a group (a multiple of 4
// characters from its start). Returns the bytes written.
std::size_t base64_decode_valid(uint8_t *out, std::span<const uint8_t> text) noexcept;
// The checks of base64_decode alone: the status it would return, and on
// success the number of bytes it would write. Reads the whole text, writes
// nothing.
Status base64_validate(std::size_t &out_len, std::span<const uint8_t> text) noexcept;

// The number that iBase64Decode and every facade call decoding a text report
// for a Base64 decoder's status: 0, or -2 to -6 for its failures. The one
// table of them.
constexpr int base64_legacy_status(Status s) noexcept {
    switch (s) {
        case Status::ok:
            return 0;
        case Status::base64_too_many_pads:
            return -2;
        case Status::base64_bad_char:
            return -3;
        case Status::base64_after_pad:
            return -4;
        case Status::base64_partial_group:
            return -5;
        case Status::base64_pad_bits:
            return -6;
        // No decoder returns these.
        case Status::invalid_argument:
        case Status::too_long:
        case Status::no_memory:
        case Status::no_random:
        case Status::invalid_key:
        case Status::invalid_point:
        case Status::key_mismatch:
        case Status::verify_failed:
        case Status::decrypt_failed:
        case Status::infinity:
        case Status::platform_failed:
        case Status::padding_above_block:
        case Status::padding_too_long:
        case Status::not_whole_blocks:
        case Status::der_length:
        case Status::der_structure:
        case Status::der_trailing:
        case Status::der_integer:
        case Status::pem_armour:
        case Status::pem_encrypted:
            break;
    }
    return -1;
}

}  // namespace mvt::codec
