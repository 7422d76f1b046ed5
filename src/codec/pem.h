// PEM armour (RFC 7468) around DER: "-----BEGIN <label>-----", the Base64 of
// the DER in lines of 64 characters, "-----END <label>-----", each line ended
// by LF, as OpenSSL writes it. Reading takes LF or CR LF line ends, a UTF-8
// byte-order mark before the text, spaces and tabs around armour lines and
// anywhere in body lines (editors, mail and Windows tools add them), and
// skips any text and blocks of other labels before the first block it is
// after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/status.h"

namespace mvt::codec::pem {

// Characters of the armoured text of der_len bytes (no terminator counted).
std::size_t encoded_len(std::string_view label, std::size_t der_len) noexcept;
// The armoured text of der and a zero byte (encoded_len + 1 bytes). The
// Base64 is constant time in der.
void encode(uint8_t *out, std::string_view label, std::span<const uint8_t> der) noexcept;

// Whether "-----BEGIN " occurs anywhere in text: PEM then, whatever the first
// byte. Reads every byte without a branch on any, since the text may be a
// private key's DER.
bool armoured(std::span<const uint8_t> text) noexcept;

// The DER of the first block whose label is one of labels, into out (text's
// size in bytes suffices), with der_len its length and which the index of
// its label. pem_encrypted for an "ENCRYPTED PRIVATE KEY" block (unless
// labels names it) or a block
// with RFC 1421 headers ("Proc-Type: 4,ENCRYPTED"); pem_armour when no such
// block is found, it has no END line, or its body is not whole Base64
// groups. The body's characters are only tested for being line ends, spaces
// or tabs, which no Base64 character is, and decoded in constant time.
Status decode(uint8_t *out, std::size_t &der_len, std::size_t &which, std::span<const uint8_t> text,
              std::span<const std::string_view> labels) noexcept;

}  // namespace mvt::codec::pem
