// SM4 under key and IV texts, and the steps the envelope shares with it.
// Neither direction copies its input: encryption runs block by block through
// a stack buffer into the caller's text; decryption first checks the whole
// text (Base64, whole blocks), then decodes and decrypts it run by run in
// the caller's buffer, the last run through the stack, and wipes what it
// wrote if the padding, found only in that last run, is refused.
#include "facade/sm4_texts.h"

#include <climits>
#include <cstring>

#include "codec/codec.h"
#include "common/buffer.h"
#include "common/secure_wipe.h"
#include "facade/key_texts.h"
#include "sm4/sm4.h"

namespace mvt::facade {
namespace {

// Blocks per run: 16 * 192 bytes is a multiple of 3, so every run but the
// last encodes to whole Base64 groups, and 4 * 16 * 192 / 3 characters
// decode to whole blocks.
constexpr std::size_t kRunBlocks = 192;
constexpr std::size_t kRunChars = codec::base64_encoded_len(kRunBlocks * sm4::kBlockLen);

void encrypt_blocks(const sm4::sm4_context &ctx, uint8_t *iv, const uint8_t *in, uint8_t *out,
                    std::size_t blocks) noexcept {
    if (iv != nullptr) {
        sm4::sm4_crypt_cbc(ctx, sm4::Direction::encrypt, iv, in, out, blocks);
    } else {
        sm4::sm4_crypt_ecb(ctx, in, out, blocks);
    }
}

// Key and IV checks of the SM4 key-text operations; ECB and CBC report the
// same checks with different codes.
bool key_texts_fail(Failure &f, const uint8_t *key_text, const uint8_t *iv_text, bool cbc) noexcept {
    if (key_text == nullptr) {
        f = cbc ? Failure::cbc_key_null : Failure::sm4_key_null;
    } else if (!text_at_least(key_text, kSm4KeyText)) {
        f = cbc ? Failure::cbc_key_short : Failure::sm4_key_short;
    } else if (cbc && iv_text == nullptr) {
        f = Failure::cbc_iv_null;
    } else if (cbc && !text_at_least(iv_text, kSm4KeyText)) {
        f = Failure::cbc_iv_short;
    } else {
        return false;
    }
    return true;
}

}  // namespace

Failure sm4_failure(Status s) noexcept {
    switch (s) {
        case Status::padding_above_block:
            return Failure::sm4_padding_byte;
        case Status::padding_too_long:
            return Failure::sm4_padding_long;
        case Status::not_whole_blocks:
            return Failure::sm4_not_blocks;
        case Status::too_long:
            return Failure::too_long;
        case Status::invalid_argument:
            return Failure::sm4_nothing;
        // No SM4 operation returns these.
        case Status::ok:
        case Status::no_memory:
        case Status::no_random:
        case Status::invalid_key:
        case Status::invalid_point:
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
        case Status::der_length:
        case Status::der_structure:
        case Status::der_trailing:
        case Status::der_integer:
        case Status::pem_armour:
        case Status::pem_encrypted:
            break;
    }
    return Failure::sm4_nothing;
}

Result encrypt_to_text(const uint8_t key[16], uint8_t *iv, const uint8_t *plain, int plain_len,
                       uint8_t *cipher) noexcept {
    // public: length check. L = plain_len - plain_len % 16 + 16 <= 2^31 + 15
    // and its text 4 * ceil(L / 3) + 1 must both fit in an int.
    const int64_t padded_len = static_cast<int64_t>(plain_len) - plain_len % 16 + 16;
    const int64_t text_len = 4 * ((padded_len + 2) / 3);
    if (text_len + 1 > INT_MAX) return Failure::too_long;

    sm4::sm4_context ctx;
    WipeOnExit<sm4::sm4_context> wipe_ctx(ctx);
    sm4::sm4_setkey_enc(ctx, key);
    uint8_t run[(kRunBlocks + 1) * sm4::kBlockLen];
    const auto whole = static_cast<std::size_t>(plain_len) / sm4::kBlockLen;
    std::size_t done = 0;
    uint8_t *text = cipher;
    for (; whole - done > kRunBlocks; done += kRunBlocks) {
        encrypt_blocks(ctx, iv, plain + sm4::kBlockLen * done, run, kRunBlocks);
        codec::base64_encode(text, {run, sizeof run - sm4::kBlockLen});
        text += codec::base64_encoded_len(sizeof run - sm4::kBlockLen);
    }
    // The rest and the padded last block in one call (a kernel call costs a
    // partial batch); the text ends with its terminator.
    const std::size_t rest = whole - done;
    std::memcpy(run, plain + sm4::kBlockLen * done, sm4::kBlockLen * rest);
    sm4::pad_last_block(run + sm4::kBlockLen * rest, {plain, static_cast<std::size_t>(plain_len)});
    encrypt_blocks(ctx, iv, run, run, rest + 1);
    codec::base64_encode(text, {run, sm4::kBlockLen * (rest + 1)});
    secure_wipe(run, whole > kRunBlocks ? sizeof run : sm4::kBlockLen * (rest + 1));
    return static_cast<int>(text_len);
}

Result decrypt_from_text(const uint8_t key[16], uint8_t *iv, const uint8_t *cipher, int cipher_len,
                         uint8_t *plain) noexcept {
    // The checks that need no decryption come first, over the whole text,
    // so that their failures leave plain untouched.
    const std::span<const uint8_t> text{cipher, static_cast<std::size_t>(cipher_len)};
    std::size_t n = 0;
    if (const Status s = codec::base64_validate(n, text); !ok(s)) return Result(Failure::base64, s);
    if (n == 0) return sm4_failure(Status::invalid_argument);  // public: length checks
    if (n % sm4::kBlockLen != 0) return sm4_failure(Status::not_whole_blocks);

    sm4::sm4_context ctx;
    WipeOnExit<sm4::sm4_context> wipe_ctx(ctx);
    sm4::sm4_setkey_dec(ctx, key);
    auto decrypt_blocks = [&](uint8_t *blocks, std::size_t len) noexcept {
        if (iv != nullptr) {
            sm4::sm4_crypt_cbc(ctx, sm4::Direction::decrypt, iv, blocks, blocks, len / sm4::kBlockLen);
        } else {
            sm4::sm4_crypt_ecb(ctx, blocks, blocks, len / sm4::kBlockLen);
        }
    };
    // Every run but the last is decoded and decrypted in place in plain: the
    // plaintext is at least as long as they are. The last run, which holds
    // the padding, goes through the stack, so that a success writes exactly
    // the plaintext and its terminator.
    std::size_t done = 0, at = 0;
    for (; text.size() - at > kRunChars; at += kRunChars) {
        const std::size_t got = codec::base64_decode_valid(plain + done, text.subspan(at, kRunChars));
        decrypt_blocks(plain + done, got);
        done += got;
    }
    uint8_t run[kRunBlocks * sm4::kBlockLen];
    const std::size_t got = codec::base64_decode_valid(run, text.subspan(at));
    decrypt_blocks(run, got);
    std::size_t last_len = 0;
    Status s = sm4::unpad_tail(last_len, {run, got}, done);
    // public: the padding's verdict and the plaintext length are the result
    CONSTTIME_DECLASSIFY(&s, sizeof s);
    CONSTTIME_DECLASSIFY(&last_len, sizeof last_len);
    if (!ok(s)) {
        secure_wipe(run, got);
        secure_wipe(plain, done);  // the runs written are not the caller's result
        return sm4_failure(s);
    }
    std::memcpy(plain + done, run, last_len);
    plain[done + last_len] = 0;
    secure_wipe(run, got);
    return static_cast<int>(done + last_len);
}

Result sm4_encrypt_text(const uint8_t *key_text, const uint8_t *iv_text, bool cbc, const uint8_t *plain, int plain_len,
                        uint8_t *cipher) noexcept {
    if (Failure f; key_texts_fail(f, key_text, iv_text, cbc)) return f;
    if (plain == nullptr || cipher == nullptr) return Failure::null_argument;
    if (plain_len <= 0) return Failure::plain_len;

    uint8_t key[16], iv[16];
    WipeOnExit<uint8_t[16]> wipe_key(key), wipe_iv(iv);
    codec::hex_decode(key, 16, key_text);
    // CBC chains through a copy: each call starts from the IV text it is given.
    if (cbc) codec::hex_decode(iv, 16, iv_text);
    return encrypt_to_text(key, cbc ? iv : nullptr, plain, plain_len, cipher);
}

Result sm4_decrypt_text(const uint8_t *key_text, const uint8_t *iv_text, bool cbc, const uint8_t *cipher,
                        int cipher_len, uint8_t *plain) noexcept {
    if (Failure f; key_texts_fail(f, key_text, iv_text, cbc)) return f;
    if (cipher == nullptr || plain == nullptr) return Failure::null_argument;
    if (cipher_len <= 0) return Failure::cipher_len;

    uint8_t key[16], iv[16];
    WipeOnExit<uint8_t[16]> wipe_key(key), wipe_iv(iv);
    codec::hex_decode(key, 16, key_text);
    if (cbc) codec::hex_decode(iv, 16, iv_text);
    return decrypt_from_text(key, cbc ? iv : nullptr, cipher, cipher_len, plain);
}

}  // namespace mvt::facade
