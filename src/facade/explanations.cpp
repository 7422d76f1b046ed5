// English beside the fixed messages: for each failure the facade reports,
// what was wrong and how to put it right. One row a failure, keyed by the
// failure itself, so a row's status and message are the ones report_of
// gives (messages.cpp) and cannot drift from them; the Base64 decoder's one
// failure has a row for each of its causes.
#include <cstring>

#include "facade/messages.h"

namespace mvt::facade {
namespace {

// Finds an English explanation for a status and message pair that the facade has reported. The
// table stores failures rather than numbers or message texts; explain passes each row's failure
// and cause to report_of and compares the outcome with the caller's pair until one matches. A pair
// that no row produces, or a null message, gets a fixed fallback text. The table is constant and
// the lookup writes no shared state of its own.
struct Row {
    // May repeat across rows, as Failure::base64 does, provided the causes differ; otherwise the
    // later row could never be reached.
    Failure failure;
    // Points to a string literal, so the pointer explain hands out stays valid for the whole run
    // and must not be freed or changed.
    const char *english;
    // Set in the Base64 rows, where one failure covers several core statuses. The other rows keep
    // the default and pass Status::ok to report_of.
    Status cause = Status::ok;  // the core's status, where the number is the core's
};

// The compiler does not ask for a row when a Failure is added: without one, explain falls back to
// kUnknown unless another row reports the same pair. Order matters just where two rows would
// report the same status and message, since the first one wins; such rows should carry wording
// that suits both. Rows may share their English, as the two padding failures do.
constexpr Row kRows[] = {
    {Failure::null_argument, "a required argument is null: pass the data and an output buffer"},
    {Failure::plain_len, "the plaintext is empty: there is nothing to encrypt"},
    {Failure::cipher_len, "the ciphertext is empty or too short to be one: pass the whole text"},
    {Failure::msg_len, "the message length is wrong (empty, or below 0 in the newer calls): pass the message"},
    {Failure::envelope_key_null, "the public-key text is missing: pass 128 hex digits of x || y"},
    {Failure::envelope_key_short, "the public-key text is shorter than 128 characters: pass the whole of x || y"},
    {Failure::sm4_key_null, "the SM4 key text is missing: pass 32 hex digits"},
    {Failure::sm4_key_short, "the SM4 key text is shorter than 32 characters: pass the whole 16-byte key in hex"},
    {Failure::cbc_key_null, "the SM4 key text is missing: pass 32 hex digits"},
    {Failure::cbc_key_short, "the SM4 key text is shorter than 32 characters: pass the whole 16-byte key in hex"},
    {Failure::cbc_iv_null, "the SM4 IV text is missing: pass 32 hex digits"},
    {Failure::cbc_iv_short, "the SM4 IV text is shorter than 32 characters: pass the whole 16-byte IV in hex"},
    {Failure::prv_key_null, "a private key is needed: pass it (a key made from a public key alone cannot do this)"},
    {Failure::prv_key_short, "the private-key text is shorter than 64 characters: pass the whole of d in hex"},
    {Failure::pub_key_null, "the public-key text is missing: pass 128 hex digits of x || y"},
    {Failure::pub_key_short, "the public-key text is shorter than 128 characters: pass the whole of x || y in hex"},
    {Failure::signature_null, "the signature is missing: pass the signature text"},
    {Failure::signature_short, "the signature text is too short: pass the 88 Base64 characters of r || s"},
    {Failure::signature_size, "the signature is not 64 bytes of r || s: pass the text the signer wrote, whole"},
    {Failure::user_id,
     "the user ID has a length these calls refuse: 16 bytes or empty in sign_key1 and verify_key1, 0 to 8191 "
     "bytes in the kept keys and the batches"},
    {Failure::too_long, "the input is too large: its result would not fit in an int; split it"},
    {Failure::no_memory, "the library could not allocate memory: free some and try again"},
    {Failure::cannot_sign, "the private key cannot sign: d must lie in [1, n - 2]; make a new key pair"},
    {Failure::no_random, "the operating system's random generator failed: try again, or check the system"},
    {Failure::base64, "not Base64: more than two '=' at the end; pass the text as it was written",
     Status::base64_too_many_pads},
    {Failure::base64, "not Base64: a character outside the alphabet (a line break or a space too); remove it",
     Status::base64_bad_char},
    {Failure::base64, "not Base64: a character after '='; pass the text as it was written", Status::base64_after_pad},
    {Failure::base64, "not whole Base64: the length is no multiple of 4; the text was cut",
     Status::base64_partial_group},
    {Failure::base64, "not canonical Base64: bits set under the padding; the text was changed",
     Status::base64_pad_bits},
    {Failure::sm4_nothing, "there is nothing to decrypt: pass the ciphertext"},
    {Failure::sm4_padding_byte, "the padding does not fit: a wrong key or a damaged text"},
    {Failure::sm4_padding_long, "the padding does not fit: a wrong key or a damaged text"},
    {Failure::sm4_not_blocks, "the ciphertext is no whole number of 16-byte blocks: it was cut or is not one"},
    {Failure::hash, "the identity digest could not be computed: check the public key and the user ID"},
    {Failure::verify, "the signature does not verify: another message, key or user ID, or a damaged signature"},
    {Failure::encrypt, "the public key is not a point of the SM2 curve: check the key text"},
    {Failure::decrypt, "the ciphertext does not decrypt: another key's, or damaged"},
    {Failure::form, "the form is neither DER nor PEM: pass MVT_FORM_DER or MVT_FORM_PEM"},
    {Failure::key_text_hex, "the key text has a character that is no hex digit: pass 0-9 and A-F (or a-f) only"},
    {Failure::der_length, "bad DER: a length is not in its shortest definite form or runs past the end"},
    {Failure::der_structure, "bad DER: an element is missing or has another tag: not the structure expected"},
    {Failure::der_trailing, "bad DER: bytes follow the structure; pass the structure alone"},
    {Failure::der_integer, "bad DER: an INTEGER is not minimal, not positive or longer than 32 bytes"},
    {Failure::key_algorithm, "the key is not an SM2 key (id-ecPublicKey on the SM2 curve, named): convert it"},
    {Failure::key_version, "the key's version is not one this library reads (PKCS #8 0 or 1, SEC 1 1)"},
    {Failure::point_format, "the point is in no known format (04, 02, 03, 06 or 07 first): check the key"},
    {Failure::point_invalid, "the point is not on the SM2 curve: the key is damaged or of another curve"},
    {Failure::prv_key_range, "the private key is outside [1, n - 2] or longer than 32 bytes: not an SM2 key"},
    {Failure::key_mismatch, "the public key does not belong to the private key (d G is another point)"},
    {Failure::pem_armour, "no PEM key block, no END line, or a body that is not Base64: pass the whole file"},
    {Failure::pem_encrypted, "the private key is encrypted: give its passphrase (mvt_key_import_pass, --pass-file)"},
    {Failure::output_small, "the output buffer is too small: pass a larger one"},
    {Failure::cipher_prefix, "the ciphertext does not start with the byte 04: not an uncompressed C1"},
    {Failure::pub_key_point, "the public key is not a point of the SM2 curve: check the key text"},
    {Failure::key_pair, "the private key does not belong to the public key: pass the two keys of one pair"},
    {Failure::overlap, "the output buffer overlaps the input: pass separate buffers"},
    {Failure::batch_count, "the item count is below 0: pass 0 or more"},
    {Failure::pass_wrong, "wrong passphrase for the encrypted private key (or the file is damaged)"},
    {Failure::pbes2_algorithm, "the private key is encrypted with a scheme, PRF or cipher this library does not read"},
    {Failure::pbes2_params, "the encrypted key's parameters are wrong (salt, iteration count, key length or IV)"},
    {Failure::pass_len, "the passphrase length is below 0: pass its length in bytes"},
    {Failure::pbes2_scheme, "the encryption scheme is not one of the MVT_PBES2_* values"},
    {Failure::iterations, "the iteration count is below 0: pass 0 for the default 65536, or a count"},
    {Failure::platform_cipher, "the platform's PBKDF2 or AES failed: check the system's crypto library"},
    {Failure::sm4_null, "SM4: a required argument is null (key, IV or nonce, tag, or data with a length above 0)"},
    {Failure::sm4_iv_len, "SM4: the IV or nonce length is not allowed (GCM: 1 byte or more, CCM: 7 to 13 bytes)"},
    {Failure::sm4_tag_len, "SM4: the tag length is not allowed (GCM: 4, 8 or 12 to 16 bytes; CCM: 4 to 16, even)"},
    {Failure::sm4_data_len,
     "SM4: the data is longer than the mode allows (CCM: the nonce leaves too short a length field)"},
    {Failure::sm4_auth, "SM4: the tag does not match: a wrong key, IV or associated data, or a changed text"},
    {Failure::sm4_gcm_state,
     "SM4-GCM: a streaming call out of order (associated data after data, or use after the end)"},
};

// Returned in place of a null pointer, so a caller can print the result of explain without testing
// it.
constexpr char kUnknown[] =
    "a failure without an explanation here: its status and message are the library's own (docs/api)";

}  // namespace

// Takes the pair as the caller received it, not a Failure, because the enum value is no longer at
// hand by then. Both halves are needed: a status that belongs to some row still gives the fallback
// if the text beside it differs. Nothing is allocated, so the call also works after a no_memory
// failure.
const char *explain(int status, const char *message) noexcept {
    // strcmp needs a real string, so null is answered before the loop, whatever the status is.
    if (message == nullptr) return kUnknown;
    // A linear scan with one report_of call for each row tried; the table is short and the text is
    // wanted after a failure, not on a hot path.
    for (const Row &row : kRows) {
        // The cause matters for the Base64 rows: a text cut to 10 characters fails as
        // base64_partial_group, and the row with that cause is the one whose report carries the
        // matching status. Passing the failure alone would make those rows look alike.
        const Report r = report_of(row.failure, row.cause);
        // The integer test comes first and spares most string comparisons. The message is compared
        // by content, not by address, so a copy of it made by the caller matches too; a translated
        // or trimmed one does not.
        if (r.status == status && std::strcmp(r.message, message) == 0) return row.english;
    }
    // Reached when no row gives this exact pair, which includes a success status or a message from
    // elsewhere.
    return kUnknown;
}

}  // namespace mvt::facade
