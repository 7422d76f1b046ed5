// What the text facade reports: every failure it can end with, each a fixed
// pair of legacy status and UTF-8 message (messages.cpp holds the one table).
// Callers compare the texts byte for byte: the full-width comma (U+FF0C) and
// the mix of '!' and the full-width '！' (U+FF01) are part of them. One status
// number can stand for several failures; the message tells them apart.
#pragma once

#include "common/status.h"

namespace mvt::facade {

enum class Failure : int {
    null_argument,       // -3000 a null data or output pointer
    plain_len,           // -3002 plaintext length <= 0
    cipher_len,          // -3002 ciphertext length too small
    msg_len,             // -3002 message length <= 0
    envelope_key_null,   // -3003 envelope: null public-key text
    envelope_key_short,  // -3005 envelope: public-key text shorter than 128
    sm4_key_null,        // -3003 SM4-ECB: null key text
    sm4_key_short,       // -3005 SM4-ECB: key text shorter than 32
    cbc_key_null,        // -3010 SM4-CBC: null key text
    cbc_key_short,       // -3011 SM4-CBC: key text shorter than 32
    cbc_iv_null,         // -3010 SM4-CBC: null IV text
    cbc_iv_short,        // -3011 SM4-CBC: IV text shorter than 32
    prv_key_null,        // -3003 SM2 private key null
    prv_key_short,       // -3005 SM2 private-key text shorter than 64
    pub_key_null,        // -3004 SM2 public key null
    pub_key_short,       // -3006 SM2 public-key text shorter than 128
    signature_null,      // -3007 null signature text
    signature_short,     // -3007 signature text shorter than 8 characters
    signature_size,      // -3008 signature text not decoding to 64 bytes
    user_id,             // -3009 user ID neither empty nor 16 bytes
    too_long,            // -3012 a length whose output would not fit in an int
    no_memory,           // -3013 a working buffer could not be had
    cannot_sign,         // -3015 a private key outside [1, n - 2]
    no_random,           // -3016 the operating system's generator failed
    base64,              // -2 to -6 the Base64 decoder's failure (codec::base64_legacy_status)
    sm4_nothing,         // -1    SM4 decryption: nothing to decrypt
    sm4_padding_byte,    // -3005 SM4 decryption: last byte above 16
    sm4_padding_long,    // -3006 SM4 decryption: padding not shorter than the data
    sm4_not_blocks,      // -3014 SM4 decryption: not a multiple of 16 bytes
    hash,                // -1 the identity digest could not be computed
    verify,              // -1 the signature does not verify
    encrypt,             // -1 the public key is not a point of the curve
    decrypt,             // -1 damaged ciphertext or the wrong key
    // Key, signature and ciphertext forms (DER, PEM, C1 C3 C2).
    form,           // -3101 a form argument neither DER nor PEM
    key_text_hex,   // -3102 a key text with a character that is no hex digit
    der_length,     // -3103 DER: a length not in its shortest form, indefinite or past its end
    der_structure,  // -3104 DER: an element missing or of another tag than expected
    der_trailing,   // -3105 DER: bytes after the last element
    der_integer,    // -3106 DER: an INTEGER not minimal, not positive or above 32 bytes
    key_algorithm,  // -3107 not id-ecPublicKey on the SM2 curve (another OID, explicit parameters)
    key_version,    // -3108 PKCS #8 version not 0 or 1, SEC 1 version not 1
    point_format,   // -3109 a point neither 04 || x || y, 02 or 03 || x, nor 06 or 07 || x || y
    point_invalid,  // -3110 a point not on the curve (a coordinate >= p included)
    prv_key_range,  // -3111 a private key outside [1, n - 2], or longer than 32 bytes
    key_mismatch,   // -3112 the public key given or stored is not d G
    pem_armour,     // -3113 PEM: no key block, no END line, a body that is not Base64
    pem_encrypted,  // -3114 an encrypted private key
    output_small,   // -3115 the caller's output buffer is smaller than the result
    cipher_prefix,  // -3116 a raw ciphertext not starting with the byte 04
    pub_key_point,  // -3017 a kept key's public key is not a point of the curve
    key_pair,       // -3018 a kept key's private key does not belong to its public key
    overlap,        // -3117 a form conversion's output overlaps its input
    batch_count,    // -3019 a batch call's item count below 0
    // Encrypted PKCS #8 (PBES2).
    pass_wrong,       // -3118 wrong passphrase: the padding or the decrypted structure fails
    pbes2_algorithm,  // -3119 a scheme, key derivation, PRF or cipher not read
    pbes2_params,     // -3120 PBES2 parameters: empty salt, iteration count, key length, IV length
    pass_len,         // -3121 a passphrase length below 0
    pbes2_scheme,     // -3122 export: a scheme argument not known
    iterations,       // -3123 export: an iteration count below 0
    platform_cipher,  // -3124 the platform's PBKDF2 or AES failed
    // SM4's authenticated modes (CCM, GCM).
    sm4_null,       // -3201 a null pointer where data is needed
    sm4_iv_len,     // -3202 a nonce (IV) length the mode does not allow
    sm4_tag_len,    // -3203 a tag length the mode does not allow
    sm4_data_len,   // -3204 a length beyond the mode's limit
    sm4_auth,       // -3205 the tag does not match
    sm4_gcm_state,  // -3206 a GCM streaming call out of order
};

// The legacy status and message of a failure; cause is the core's status
// where the failure's number is the core's (Failure::base64).
struct Report {
    int status;
    const char *message;
};
Report report_of(Failure f, Status cause) noexcept;

// The failures are numbered from 0 without gaps: report_of of a number past
// the last gives {0, nullptr}, so a walk over them knows where they end.

// An English sentence for a status and message the facade reports: what was
// wrong and how to put it right (explanations.cpp holds the one table). For
// a pair it does not know, a null message included, a generic sentence;
// never null.
const char *explain(int status, const char *message) noexcept;

}  // namespace mvt::facade
