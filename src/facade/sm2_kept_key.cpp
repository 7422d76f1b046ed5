// Kept SM2 keys behind the C API: the checks of the one-shot text
// operations, made once when the key is created, then raw bytes in and out.
#include <climits>

#include "codec/codec.h"
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "facade/facade.h"
#include "facade/key_texts.h"
#include "sm2/kept_key.h"

namespace mvt::facade {

bool user_identity(const uint8_t *userid, int userid_len, std::span<const uint8_t> &id) noexcept {
    if (userid == nullptr) {
        id = {kDefaultUserId, kUserIdLen};
        return true;
    }
    if (userid_len < 0 || static_cast<std::size_t>(userid_len) > sm2::kMaxIdLen) return false;
    id = {userid, static_cast<std::size_t>(userid_len)};
    return true;
}

Result sm2_key_new(sm2::KeptKey **key, const uint8_t *prv_key, const uint8_t *pub_key, const uint8_t *userid,
                   int userid_len) noexcept {
    if (key == nullptr) return Failure::null_argument;
    std::span<const uint8_t> id;
    if (!user_identity(userid, userid_len, id)) return Failure::user_id;
    if (pub_key == nullptr) return Failure::pub_key_null;
    if (prv_key != nullptr && !text_at_least(prv_key, kPrvKeyText)) return Failure::prv_key_short;
    if (text_len(pub_key) < kPubKeyText) return Failure::pub_key_short;
    // A text with a character that is no hex digit names no key: refused,
    // not decoded into another one. Whether it is one is all that leaves
    // the private key's check.
    if (!codec::hex_is_valid(pub_key, kPubKeyText)) return Failure::key_text_hex;
    if (prv_key != nullptr && !ct::declassify(codec::hex_is_valid(prv_key, kPrvKeyText)))
        return Failure::key_text_hex;  // public: the caller is told so

    uint8_t point[64], d[32];
    WipeOnExit<uint8_t[32]> wipe_d(d);
    codec::hex_decode(point, 64, pub_key);
    if (prv_key != nullptr) codec::hex_decode(d, 32, prv_key);
    sm2::KeptKey *made = nullptr;
    switch (sm2::KeptKey::create(made, prv_key != nullptr ? d : nullptr, point, point + 32, id)) {
        case Status::ok:
            *key = made;
            return 0;
        case Status::invalid_point:
            return Failure::pub_key_point;
        case Status::invalid_key:
            return Failure::cannot_sign;
        case Status::key_mismatch:
            return Failure::key_pair;
        case Status::no_memory:
            return Failure::no_memory;
        // The key's creation returns none of these.
        case Status::invalid_argument:
        case Status::too_long:
        case Status::no_random:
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
    return Failure::no_memory;
}

Result sm2_key_sign(sm2::KeptKey *key, const uint8_t *msg, int msg_len, uint8_t *sig) noexcept {
    // An empty message is signed as OpenSSL signs it; its pointer may be null.
    if (key == nullptr || (msg == nullptr && msg_len != 0) || sig == nullptr) return Failure::null_argument;
    if (msg_len < 0) return Failure::msg_len;
    if (!key->has_private()) return Failure::prv_key_null;
    uint8_t rs[kSignatureLen];
    if (!ok(key->sign(rs, rs + 32, {msg, static_cast<std::size_t>(msg_len)}))) return Failure::no_random;
    for (std::size_t i = 0; i < kSignatureLen; ++i) sig[i] = rs[i];
    return static_cast<int>(kSignatureLen);
}

Result sm2_key_verify(const sm2::KeptKey *key, const uint8_t *msg, int msg_len, const uint8_t *sig) noexcept {
    if (key == nullptr || (msg == nullptr && msg_len != 0)) return Failure::null_argument;
    if (msg_len < 0) return Failure::msg_len;
    if (sig == nullptr) return Failure::signature_null;
    // r or s outside [1, n - 1] is a signature that does not verify.
    if (!ok(key->verify({msg, static_cast<std::size_t>(msg_len)}, sig, sig + 32))) return Failure::verify;
    return 0;
}

Result sm2_key_encrypt(const sm2::KeptKey *key, const uint8_t *msg, int msg_len, uint8_t *out) noexcept {
    if (key == nullptr || msg == nullptr || out == nullptr) return Failure::null_argument;
    if (msg_len <= 0) return Failure::plain_len;
    constexpr int kOverhead = static_cast<int>(kCipherOverhead);
    if (msg_len > INT_MAX - kOverhead) return Failure::too_long;  // public: length check
    // 0x04 || C1 || C2 || C3; the core wipes what it wrote should it fail,
    // and the prefix byte is cleared with it.
    if (!ok(key->encrypt(out + 1, {msg, static_cast<std::size_t>(msg_len)}))) {
        out[0] = 0;
        return Failure::no_random;
    }
    out[0] = 0x04;
    return msg_len + kOverhead;
}

Result sm2_key_decrypt(const sm2::KeptKey *key, const uint8_t *ct, int ct_len, uint8_t *out) noexcept {
    if (key == nullptr || ct == nullptr || out == nullptr) return Failure::null_argument;
    if (!key->has_private()) return Failure::prv_key_null;
    constexpr int kOverhead = static_cast<int>(kCipherOverhead);
    if (ct_len < kOverhead) return Failure::cipher_len;  // public: no whole 0x04 || C1 || C3
    // The leading 0x04 is skipped unexamined, as decrypt_key does; out is
    // wiped unless C3 matches.
    const auto len = static_cast<std::size_t>(ct_len - 1);
    if (!ok(key->decrypt(out, {ct + 1, len}))) return Failure::decrypt;
    return ct_len - kOverhead;
}

}  // namespace mvt::facade
