// The text facade: the operations behind the legacy entry points, over the
// pointers and lengths as the callers pass them. Each checks its arguments
// in a fixed order (the first failure decides), reads key texts as hex,
// calls one core and writes its text result, zero-terminated, into the
// caller's buffer only once nothing can fail any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/status.h"
#include "facade/messages.h"

namespace mvt::sm2 {
class KeptKey;
}

namespace mvt::facade {

// A length or count (>= 0) on success, or the failure to report, with the
// core's status where the failure's number is the core's (Failure::base64).
class Result {
public:
    constexpr Result(int value) noexcept : value_(value) {}            // NOLINT: a length converts
    constexpr Result(Failure f) noexcept : value_(-1), failure_(f) {}  // NOLINT: so does a failure
    constexpr Result(Failure f, Status cause) noexcept : value_(-1), failure_(f), cause_(cause) {}
    constexpr bool ok() const noexcept { return value_ >= 0; }
    constexpr int value() const noexcept { return value_; }
    constexpr Failure failure() const noexcept { return failure_; }
    constexpr Status cause() const noexcept { return cause_; }

private:
    int value_;
    Failure failure_ = Failure::null_argument;
    Status cause_ = Status::ok;
};

// The envelope behind the DLL's two exports: SM4-ECB under a key derived
// from the public-key text.
Result envelope_encrypt(const uint8_t *pub_key, const uint8_t *plain, int plain_len, uint8_t *cipher) noexcept;
Result envelope_decrypt(const uint8_t *pub_key, const uint8_t *cipher, int cipher_len, uint8_t *plain) noexcept;
// h = h * 31 + byte over the zero-terminated text, modulo 2^32.
uint32_t text_hash(const uint8_t *text) noexcept;
// The 32 characters of text at the stride that rand selects.
void pick_key_text(int rand, const uint8_t *text, uint8_t out[32]) noexcept;

// SM4 under key (and, for CBC, IV) texts; iv_text null selects ECB.
Result sm4_encrypt_text(const uint8_t *key_text, const uint8_t *iv_text, bool cbc, const uint8_t *plain, int plain_len,
                        uint8_t *cipher) noexcept;
Result sm4_decrypt_text(const uint8_t *key_text, const uint8_t *iv_text, bool cbc, const uint8_t *cipher,
                        int cipher_len, uint8_t *plain) noexcept;

// SM2 under key texts.
Result sm2_generate_key_texts(uint8_t *pub_key, uint8_t *prv_key) noexcept;
Result sm2_sign_text(const uint8_t *userid, const uint8_t *prv_key, const uint8_t *pub_key, const uint8_t *msg,
                     int msg_len, uint8_t *signature) noexcept;
Result sm2_verify_text(const uint8_t *userid, const uint8_t *pub_key, const uint8_t *msg, int msg_len,
                       const uint8_t *signature) noexcept;
Result sm2_encrypt_text(const uint8_t *pub_key, const uint8_t *plain, int plain_len, uint8_t *cipher) noexcept;
Result sm2_decrypt_text(const uint8_t *prv_key, const uint8_t *cipher, int cipher_len, uint8_t *plain) noexcept;

// Kept SM2 keys: the key-text and user-ID rules of the operations above,
// checked once at creation; signatures (r || s) and ciphertexts
// (0x04 || C1 || C2 || C3) as raw bytes. sm2_key_new writes *key only on
// success.
Result sm2_key_new(sm2::KeptKey **key, const uint8_t *prv_key, const uint8_t *pub_key, const uint8_t *userid,
                   int userid_len) noexcept;
Result sm2_key_sign(sm2::KeptKey *key, const uint8_t *msg, int msg_len, uint8_t *sig) noexcept;
Result sm2_key_verify(const sm2::KeptKey *key, const uint8_t *msg, int msg_len, const uint8_t *sig) noexcept;
Result sm2_key_encrypt(const sm2::KeptKey *key, const uint8_t *msg, int msg_len, uint8_t *out) noexcept;
Result sm2_key_decrypt(const sm2::KeptKey *key, const uint8_t *ct, int ct_len, uint8_t *out) noexcept;

// SM3 of n messages into digest (n * 32 bytes); every item is checked
// before any digest is written.
Result sm3_batch(int n, const uint8_t *const msg[], const std::size_t len[], uint8_t *digest) noexcept;

// The batches of SM2 operations (sm2_batch.cpp): the call's checks decide
// the result (0 when it ran); each item's outcome, the number its single
// call would return, goes to results[i].
Result sm2_verify_batch(int n, const uint8_t *const pub[], const uint8_t *const userid[], const int userid_len[],
                        const uint8_t *const msg[], const int msg_len[], const uint8_t *const sig[],
                        int results[]) noexcept;
Result sm2_key_verify_batch(const sm2::KeptKey *key, int n, const uint8_t *const msg[], const int msg_len[],
                            const uint8_t *const sig[], int results[]) noexcept;
Result sm2_key_sign_batch(sm2::KeptKey *key, int n, const uint8_t *const msg[], const int msg_len[], uint8_t *sig,
                          int results[]) noexcept;
Result sm2_key_decrypt_batch(const sm2::KeptKey *key, int n, const uint8_t *const ct[], const int ct_len[],
                             uint8_t *const out[], int results[]) noexcept;
Result sm2_keygen_batch(int n, uint8_t *prv, uint8_t *pub, int results[]) noexcept;

// SM4-CCM over raw bytes (sm4_ccm.cpp): 0 on success. Checks in order: a
// null key or tag, or a null nonce, aad, in or out with a nonzero length;
// the nonce length (7..13); the tag length (4..16, even); the payload
// length against the nonce's length field. Decryption writes out only when
// the tag matches.
Result sm4_ccm_encrypt(const uint8_t *key, const uint8_t *nonce, int nonce_len, const uint8_t *aad, std::size_t aad_len,
                       const uint8_t *in, std::size_t len, uint8_t *out, uint8_t *tag, int tag_len) noexcept;
Result sm4_ccm_decrypt(const uint8_t *key, const uint8_t *nonce, int nonce_len, const uint8_t *aad, std::size_t aad_len,
                       const uint8_t *in, std::size_t len, uint8_t *out, const uint8_t *tag, int tag_len) noexcept;

// The default SM2 user ID as a zero-terminated text.
extern const uint8_t kDefaultUserId[17];

// The identity rule of the kept keys and the batches: userid null selects
// the default ID (userid_len unread); otherwise the userid_len bytes at
// userid, 0 (the empty ID) to sm2::kMaxIdLen (8191). False for any other length.
bool user_identity(const uint8_t *userid, int userid_len, std::span<const uint8_t> &id) noexcept;

}  // namespace mvt::facade
