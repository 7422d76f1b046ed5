// SM4 under key and IV texts, and the steps the envelope shares with it.
// Encryption runs block by block through a stack buffer into the caller's
// text, so no copy of the input is made; decryption decodes into one working
// buffer and decrypts there, because a padding failure is found only after
// the last block and the caller's buffer must then stay untouched.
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

constexpr std::size_t kKeyText = 32;  // minimum SM4 key or IV text
// Blocks per run of the encryption: 16 * 192 bytes is a multiple of 3, so
// every run but the last encodes to whole Base64 groups.
constexpr std::size_t kRunBlocks = 192;

void encrypt_blocks(const sm4::sm4_context &ctx, uint8_t *iv, const uint8_t *in, uint8_t *out,
                    std::size_t blocks) noexcept {
    if (iv != nullptr) {
        sm4::sm4_crypt_cbc(ctx, sm4::Direction::encrypt, iv, in, out, blocks);
    } else {
        sm4::sm4_crypt_ecb(ctx, in, out, blocks);
    }
}

Failure sm4_failure(Status s) noexcept {
    switch (s) {
        case Status::padding_above_block:
            return Failure::sm4_padding_byte;
        case Status::padding_too_long:
            return Failure::sm4_padding_long;
        case Status::not_whole_blocks:
            return Failure::sm4_not_blocks;
        default:
            return Failure::sm4_nothing;
    }
}

// Key and IV checks of the SM4 key-text operations; ECB and CBC report the
// same checks with different codes.
bool key_texts_fail(Failure &f, const uint8_t *key_text, const uint8_t *iv_text, bool cbc) noexcept {
    if (key_text == nullptr) {
        f = cbc ? Failure::cbc_key_null : Failure::sm4_key_null;
    } else if (text_len(key_text) < kKeyText) {
        f = cbc ? Failure::cbc_key_short : Failure::sm4_key_short;
    } else if (cbc && iv_text == nullptr) {
        f = Failure::cbc_iv_null;
    } else if (cbc && text_len(iv_text) < kKeyText) {
        f = Failure::cbc_iv_short;
    } else {
        return false;
    }
    return true;
}

}  // namespace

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
    // The decoder writes n <= 3 * (cipher_len / 4) bytes, so for n > 0
    // (cipher_len >= 4) the buffer also holds the terminator at n: n + 1 <=
    // cipher_len.
    SecureBuffer work(static_cast<std::size_t>(cipher_len));
    if (!work.ok()) return Failure::no_memory;
    std::size_t n = 0;
    if (const Status s = codec::base64_decode(work.data(), n, {cipher, static_cast<std::size_t>(cipher_len)}); !ok(s))
        return base64_failure(s);

    // Decrypted in place and staged there: plain stays untouched on failure.
    std::size_t len = 0;
    if (const Status s = sm4::decrypt_padded(work.data(), len, key, iv, {work.data(), n}); !ok(s))
        return sm4_failure(s);
    work.data()[len] = 0;  // len <= n < cipher_len
    std::memcpy(plain, work.data(), len + 1);
    return static_cast<int>(len);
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
