// SM2 under key texts: key generation, signature and verification with a
// user ID, public-key encryption and decryption. Key texts are hex (private
// key 64 characters, public key 128, x then y); signatures and ciphertexts
// travel as Base64. Private-key bytes live on the stack and are wiped on
// every path.
#include <climits>
#include <cstring>

#include "codec/codec.h"
#include "common/buffer.h"
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "facade/facade.h"
#include "facade/key_texts.h"
#include "sm2/sm2.h"

namespace mvt::facade {

const uint8_t kDefaultUserId[17] = "1234567812345678";

namespace {

// What the SM2 text operations report for a failed signature or encryption.
Failure core_failure(Status s) noexcept {
    switch (s) {
        case Status::invalid_key:
            return Failure::cannot_sign;
        case Status::no_random:
            return Failure::no_random;
        case Status::invalid_point:
        case Status::invalid_argument:
            return Failure::encrypt;
        // Neither core returns these.
        case Status::ok:
        case Status::too_long:
        case Status::no_memory:
        case Status::key_mismatch:
        case Status::verify_failed:
        case Status::decrypt_failed:
        case Status::infinity:
        case Status::platform_failed:
        case Status::base64_too_many_pads:
        case Status::base64_bad_char:
        case Status::base64_after_pad:
        case Status::base64_partial_group:
        case Status::base64_pad_bits:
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
    return Failure::encrypt;
}

constexpr std::size_t kMinSignatureText = 8;

// The user-ID rule of signing and verification: null or empty selects the
// default ID, otherwise exactly 16 bytes. Null when the ID is refused.
const uint8_t *select_user_id(const uint8_t *userid) noexcept {
    const std::size_t len = userid ? text_len(userid) : 0;
    if (len == 0) return kDefaultUserId;
    return len == kUserIdLen ? userid : nullptr;
}

// Number of bytes before the first zero byte among len bytes, reading all of
// them with masks: the plaintext is secret, its first zero byte included.
int length_to_first_zero(const uint8_t *p, std::size_t len) noexcept {
    uint32_t seen_zero = 0;  // all-ones from the first zero byte on
    uint32_t count = 0;
    for (std::size_t i = 0; i < len; ++i) {
        seen_zero |= ct::mask_zero_u32(p[i]);
        count += ~seen_zero & 1u;
    }
    return static_cast<int>(count);
}

// e = SM3(Z || M) for the 16-byte ID and the public key x || y.
bool signed_digest(uint8_t e[32], const uint8_t *id, const uint8_t point[64], const uint8_t *msg,
                   int msg_len) noexcept {
    uint8_t z[32];
    if (!ok(sm2::identity_digest(z, {id, kUserIdLen}, point, point + 32))) return false;
    sm2::message_digest(e, z, {msg, static_cast<std::size_t>(msg_len)});
    return true;
}

}  // namespace

Result sm2_generate_key_texts(uint8_t *pub_key, uint8_t *prv_key) noexcept {
    if (pub_key == nullptr || prv_key == nullptr) return Failure::null_argument;
    uint8_t point[64], d[32];  // x || y, private key
    WipeOnExit<uint8_t[32]> wipe_d(d);
    if (!ok(sm2::generate_key(d, point, point + 32))) return Failure::no_random;
    codec::hex_encode(prv_key, d);
    codec::hex_encode(pub_key, point);
    return 0;
}

Result sm2_sign_text(const uint8_t *userid, const uint8_t *prv_key, const uint8_t *pub_key, const uint8_t *msg,
                     int msg_len, uint8_t *signature) noexcept {
    const uint8_t *const id = select_user_id(userid);
    if (id == nullptr) return Failure::user_id;
    if (msg == nullptr || signature == nullptr) return Failure::null_argument;
    if (msg_len <= 0) return Failure::msg_len;
    if (prv_key == nullptr) return Failure::prv_key_null;
    if (pub_key == nullptr) return Failure::pub_key_null;
    if (!text_at_least(prv_key, kPrvKeyText)) return Failure::prv_key_short;
    if (text_len(pub_key) < kPubKeyText) return Failure::pub_key_short;

    uint8_t point[64], d[32], e[32], rs[kSignatureLen];
    WipeOnExit<uint8_t[32]> wipe_d(d);
    codec::hex_decode(point, 64, pub_key);
    codec::hex_decode(d, 32, prv_key);
    // The public key enters only the digest; it is not checked against d.
    if (!signed_digest(e, id, point, msg, msg_len)) return Failure::hash;
    if (const Status s = sm2::sign(rs, rs + 32, e, d); !ok(s)) return core_failure(s);
    codec::base64_encode(signature, rs);
    return static_cast<int>(codec::base64_encoded_len(kSignatureLen));
}

Result sm2_verify_text(const uint8_t *userid, const uint8_t *pub_key, const uint8_t *msg, int msg_len,
                       const uint8_t *signature) noexcept {
    if (msg == nullptr) return Failure::null_argument;
    if (msg_len <= 0) return Failure::msg_len;
    if (pub_key == nullptr) return Failure::pub_key_null;
    if (text_len(pub_key) < kPubKeyText) return Failure::pub_key_short;
    if (signature == nullptr) return Failure::signature_null;
    const uint8_t *const id = select_user_id(userid);
    if (id == nullptr) return Failure::user_id;
    const std::size_t sig_text_len = text_len(signature);
    if (sig_text_len < kMinSignatureText) return Failure::signature_short;
    // public: a text beyond INT_MAX characters cannot decode to 64 bytes in
    // the legacy decoder's terms.
    if (sig_text_len > INT_MAX) return Failure::signature_size;

    // The whole text is checked, so that a bad character anywhere is reported
    // as such before a wrong size is; only a text of 64 bytes is decoded.
    const std::span<const uint8_t> text{signature, sig_text_len};
    std::size_t decoded_len = 0;
    if (const Status s = codec::base64_validate(decoded_len, text); !ok(s)) return Result(Failure::base64, s);
    if (decoded_len != kSignatureLen) return Failure::signature_size;
    uint8_t rs[kSignatureLen];
    codec::base64_decode(rs, decoded_len, text);

    uint8_t point[64], e[32];
    codec::hex_decode(point, 64, pub_key);
    if (!signed_digest(e, id, point, msg, msg_len)) return Failure::hash;
    // An off-curve key and r or s outside [1, n - 1] are signatures that do
    // not verify, not argument errors.
    if (!ok(sm2::verify(e, rs, rs + 32, point, point + 32))) return Failure::verify;
    return 0;
}

Result sm2_encrypt_text(const uint8_t *pub_key, const uint8_t *plain, int plain_len, uint8_t *cipher) noexcept {
    if (pub_key == nullptr) return Failure::pub_key_null;
    if (text_len(pub_key) < kPubKeyText) return Failure::pub_key_short;
    if (plain == nullptr || cipher == nullptr) return Failure::null_argument;
    if (plain_len <= 0) return Failure::plain_len;
    // public: length check. plain_len + 97 and its text
    // 4 * ceil((plain_len + 97) / 3) + 1 must fit in an int.
    const int64_t cipher_len = static_cast<int64_t>(plain_len) + static_cast<int64_t>(kCipherOverhead);
    if (4 * ((cipher_len + 2) / 3) + 1 > INT_MAX) return Failure::too_long;

    uint8_t point[64];
    codec::hex_decode(point, 64, pub_key);
    SecureBuffer ciphertext(static_cast<std::size_t>(cipher_len));
    if (!ciphertext.ok()) return Failure::no_memory;
    // 0x04 || C1 || C2 || C3: the core writes the plain_len + 96 bytes after
    // the prefix.
    const std::span<const uint8_t> msg{plain, static_cast<std::size_t>(plain_len)};
    if (const Status s = sm2::encrypt(ciphertext.data() + 1, msg, point, point + 32); !ok(s)) return core_failure(s);
    ciphertext.data()[0] = 0x04;
    codec::base64_encode(cipher, {ciphertext.data(), ciphertext.size()});
    return static_cast<int>(codec::base64_encoded_len(ciphertext.size()));
}

Result sm2_decrypt_text(const uint8_t *prv_key, const uint8_t *cipher, int cipher_len, uint8_t *plain) noexcept {
    if (prv_key == nullptr) return Failure::prv_key_null;
    if (!text_at_least(prv_key, kPrvKeyText)) return Failure::prv_key_short;
    if (cipher == nullptr || plain == nullptr) return Failure::null_argument;
    if (cipher_len < 64) return Failure::cipher_len;

    uint8_t d[32];
    WipeOnExit<uint8_t[32]> wipe_d(d);
    codec::hex_decode(d, 32, prv_key);
    // What the decoder can write, and no more: a text of 4k characters gives
    // at most 3k bytes.
    SecureBuffer decoded(3 * (static_cast<std::size_t>(cipher_len) / 4));
    if (!decoded.ok()) return Failure::no_memory;
    std::size_t m = 0;
    if (const Status s = codec::base64_decode(decoded.data(), m, {cipher, static_cast<std::size_t>(cipher_len)});
        !ok(s))
        return Result(Failure::base64, s);
    // public: fewer than 97 bytes hold no whole 0x04 || C1 || C3; no size is
    // derived from such a length.
    if (m < kCipherOverhead) return Failure::decrypt;

    // The leading 0x04 is skipped unexamined. The plaintext is made in place
    // over C2 and checked against C3 before anything reaches plain.
    const std::size_t plain_len = m - kCipherOverhead;
    uint8_t *const recovered = decoded.data() + 1 + 64;
    if (!ok(sm2::decrypt(recovered, {decoded.data() + 1, m - 1}, d))) return Failure::decrypt;
    // The plaintext and three zero bytes.
    std::memcpy(plain, recovered, plain_len);
    std::memset(plain + plain_len, 0, 3);
    const int result = ct::declassify(length_to_first_zero(recovered, plain_len));  // public: the length returned
    return result;
}

}  // namespace mvt::facade
