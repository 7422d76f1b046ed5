// The result of every internal operation that can fail. The cores report a
// failure only here, never in the bytes they write; the legacy C entry points
// turn a Status into the number (and, in the facade, the message) that their
// callers know.
#pragma once

namespace mvt {

enum class Status {
    ok = 0,
    invalid_argument,  // a null pointer, or a length or size no caller may pass
    too_long,          // a length whose result would not fit in an int
    no_memory,         // a working buffer could not be had
    no_random,         // the operating system's generator failed
    invalid_key,       // a private key that cannot do the job (1 + d = n for signing)
    invalid_point,     // a coordinate >= p, or not a point of the curve
    key_mismatch,      // a private key whose d G is not the public key given with it
    verify_failed,     // a signature that does not verify
    decrypt_failed,    // damaged ciphertext or the wrong key
    infinity,          // a key-agreement point at infinity
    platform_failed,   // the platform's cipher failed
    // Base64 decoding.
    base64_too_many_pads,  // more than two '='
    base64_bad_char,       // a character outside the alphabet
    base64_after_pad,      // an alphabet character after '='
    base64_partial_group,  // a length that is not a multiple of 4
    base64_pad_bits,       // non-zero bits under the padding (a non-canonical text)
    // SM4 unpadding and block lengths.
    padding_above_block,  // last byte above 16
    padding_too_long,     // padding not shorter than the data
    not_whole_blocks,     // a decryption length that is not a multiple of 16
    // DER and PEM reading.
    der_length,     // a length not in its shortest form, indefinite, or beyond its container
    der_structure,  // an element missing, or of another tag than the structure has there
    der_trailing,   // bytes after the last element of a structure
    der_integer,    // an INTEGER not in its shortest form, not positive or above 32 bytes
    pem_armour,     // no key block, a block without its END line, or a body that is not Base64
    pem_encrypted,  // an encrypted key block
};

inline constexpr bool ok(Status s) noexcept { return s == Status::ok; }

}  // namespace mvt
