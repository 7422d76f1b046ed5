// The text facade over SM4: the envelope behind the two exports (key derived
// from a public-key text) and the SM4 operations under key and IV texts.
// Every operation checks its arguments in a fixed order, and the first failing
// check decides the status and the message. The caller's output buffer is
// written only once nothing can fail any more.
#include <climits>
#include <cstdint>
#include <cstring>

#include "common/buffer.h"
#include "common/secure_wipe.h"
#include "facade_messages.h"
#include "morvetilcane.h"

extern "C" {
// Null until the first failure; never cleared. Written only through
// mvt::facade::fail (an atomic store).
const char *pubErrmsg = nullptr;
}

namespace mvt::facade {
namespace {

constexpr std::size_t kEnvelopeKeyText = 128;  // minimum public-key text
constexpr std::size_t kSm4KeyText = 32;        // minimum SM4 key or IV text

// h = h * 31 + c over len bytes, modulo 2^32. Four bytes per step,
// h' = h * 31^4 + c0 * 31^3 + c1 * 31^2 + c2 * 31 + c3, so that the chain of
// dependent multiplications is a quarter as long.
uint32_t hash_text(const unsigned char *text, std::size_t len) noexcept {
    uint32_t h = 0;
    std::size_t i = 0;
    for (; i + 4 <= len; i += 4)
        h = h * 923521u + text[i] * 29791u + text[i + 1] * 961u + text[i + 2] * 31u + text[i + 3];
    for (; i < len; ++i) h = h * 31u + text[i];
    return h;
}

// Stride from the signed hash: |rand| mod 5, 0 becoming 6. The magnitude is
// taken in 64 bits so that -2^31 gives 2^31 (stride 3).
std::size_t stride_of(int rand) noexcept {
    const int64_t magnitude = rand < 0 ? -static_cast<int64_t>(rand) : rand;
    const auto s = static_cast<std::size_t>(magnitude % 5);
    return s == 0 ? 6 : s;
}

// The 32 characters at the stride, wrapping to positions 1, 2, ... after the
// end of the text. For len >= 128 there is at most one wrap and every position
// is < len. Shorter texts (reachable only through get_sm4key) may wrap past
// their end: a position beyond the terminator yields 0 instead of a read
// outside the text.
void pick_key_text(std::size_t stride, const unsigned char *text, std::size_t len, unsigned char out[32]) noexcept {
    std::size_t pos = 0, start = 0;
    for (int i = 0; i < 32; ++i) {
        pos += stride;
        if (pos >= len) pos = ++start;
        out[i] = pos <= len ? text[pos] : 0;
    }
}

// The envelope's SM4 key: the picked characters read as 32 hex digits.
void envelope_key(const unsigned char *pub_key, std::size_t len, unsigned char key[16]) noexcept {
    unsigned char picked[32];
    WipeOnExit wipe(picked);
    pick_key_text(stride_of(static_cast<int>(hash_text(pub_key, len))), pub_key, len, picked);
    StrToHex(key, picked, 16);
}

// After the checks: pads and encrypts plain_len bytes (CBC when iv is not
// null, else ECB) and writes the Base64 text and a zero byte into cipher.
int encrypt_to_text(unsigned char key[16], unsigned char *iv, unsigned char *plain, int plain_len,
                    unsigned char *cipher) noexcept {
    // public: length check. L = plain_len - plain_len % 16 + 16 <= 2^31 + 15
    // and its text 4 * ceil(L / 3) + 1 must both fit in an int.
    const int64_t padded_len = static_cast<int64_t>(plain_len) - plain_len % 16 + 16;
    const int64_t text_len = 4 * ((padded_len + 2) / 3);
    if (text_len + 1 > INT_MAX) return fail(kTooLong, msg::kTooLong);

    SecureBuffer encrypted(static_cast<std::size_t>(padded_len));
    if (!encrypted.ok()) return fail(kNoMemory, msg::kNoMemory);
    const int len = iv ? ZelvoSM4_crypt_cbc(key, 1, plain_len, iv, plain, encrypted.data())
                       : ZelvoSM4_crypt_ecb(key, 1, plain_len, plain, encrypted.data());
    if (len < 0) return fail(len, msg::kSm4Encrypt);

    // iBase64Encode fails only before writing anything (null or empty input),
    // so it may write the text and its terminator straight into cipher: the
    // caller's buffer is still untouched on every failure, and the text is not
    // staged and copied.
    const int n = iBase64Encode(encrypted.data(), len, cipher);
    if (n < 0) return fail(n, msg::kSm4Base64);
    return n;
}

// After the checks: decodes cipher_len characters, decrypts and unpads them
// (CBC when iv is not null), and writes the plaintext and a zero byte into
// plain.
int decrypt_from_text(unsigned char key[16], unsigned char *iv, unsigned char *cipher, int cipher_len,
                      unsigned char *plain) noexcept {
    // The decoder writes n <= 3 * (cipher_len / 4) bytes, so for n > 0
    // (cipher_len >= 4) the buffer also holds the terminator at n: n + 1 <=
    // cipher_len.
    SecureBuffer work(static_cast<std::size_t>(cipher_len));
    if (!work.ok()) return fail(kNoMemory, msg::kNoMemory);
    const int n = iBase64Decode(cipher, cipher_len, work.data());
    if (n < 0) return fail(n, msg::kBase64Decode);

    // Decrypted in place (the SM4 modes allow input == output), and staged
    // there: a padding failure is found only after the last block, and plain
    // must then stay untouched. n = 0 is refused by the SM4 step unwritten.
    const int len = iv ? ZelvoSM4_crypt_cbc(key, 0, n, iv, work.data(), work.data())
                       : ZelvoSM4_crypt_ecb(key, 0, n, work.data(), work.data());
    if (len < 0) return fail(len, msg::kSm4Decrypt);
    work.data()[len] = 0;  // len <= n < cipher_len
    std::memcpy(plain, work.data(), static_cast<std::size_t>(len) + 1);
    return len;
}

// Key and IV checks of the SM4 key-string operations (steps 1 to 4); 0 when
// they pass. ECB and CBC report the same checks with different codes.
int check_sm4_key_texts(unsigned char *sm4_key, unsigned char *sm4_iv, bool cbc) noexcept {
    const int null_code = cbc ? kCbcNullKey : kNullKey;
    const int short_code = cbc ? kCbcShortKey : kShortKey;
    if (!sm4_key) return fail(null_code, msg::kSm4KeyNull);
    if (std::strlen(reinterpret_cast<char *>(sm4_key)) < kSm4KeyText) return fail(short_code, msg::kSm4KeyShort);
    if (cbc) {
        if (!sm4_iv) return fail(kCbcNullKey, msg::kSm4IvNull);
        if (std::strlen(reinterpret_cast<char *>(sm4_iv)) < kSm4KeyText) return fail(kCbcShortKey, msg::kSm4IvShort);
    }
    return 0;
}

int sm4_encrypt_key(unsigned char *sm4_key, unsigned char *sm4_iv, bool cbc, unsigned char *plain, int plain_len,
                    unsigned char *cipher) noexcept {
    if (const int r = check_sm4_key_texts(sm4_key, sm4_iv, cbc)) return r;
    if (!plain || !cipher) return fail(kNullArgument, msg::kNull);
    if (plain_len <= 0) return fail(kBadLength, msg::kPlainLen);

    unsigned char key[16], iv[16];
    WipeOnExit wipe_key(key), wipe_iv(iv);
    StrToHex(key, sm4_key, 16);
    // CBC chains through a copy: each call starts from the IV text it is given.
    if (cbc) StrToHex(iv, sm4_iv, 16);
    return encrypt_to_text(key, cbc ? iv : nullptr, plain, plain_len, cipher);
}

int sm4_decrypt_key(unsigned char *sm4_key, unsigned char *sm4_iv, bool cbc, unsigned char *cipher, int cipher_len,
                    unsigned char *plain) noexcept {
    if (const int r = check_sm4_key_texts(sm4_key, sm4_iv, cbc)) return r;
    if (!cipher || !plain) return fail(kNullArgument, msg::kNull);
    if (cipher_len <= 0) return fail(kBadLength, msg::kCipherLen);

    unsigned char key[16], iv[16];
    WipeOnExit wipe_key(key), wipe_iv(iv);
    StrToHex(key, sm4_key, 16);
    if (cbc) StrToHex(iv, sm4_iv, 16);
    return decrypt_from_text(key, cbc ? iv : nullptr, cipher, cipher_len, plain);
}

}  // namespace
}  // namespace mvt::facade

using namespace mvt::facade;

extern "C" {

int get_hashCode(unsigned char *key) {
    if (!key) return 0;
    // Two's complement reading of the 32-bit pattern (defined in C++20).
    return static_cast<int>(hash_text(key, std::strlen(reinterpret_cast<char *>(key))));
}

int get_sm4key(int rand, unsigned char *pub_key, unsigned char *sm4_key) {
    if (!pub_key || !sm4_key) return 0;  // nothing to read or to write
    pick_key_text(stride_of(rand), pub_key, std::strlen(reinterpret_cast<char *>(pub_key)), sm4_key);
    return 0;
}

int sm4_ecb_encrypt_qz(unsigned char *pub_key, unsigned char *plain, int plain_len, unsigned char *cipher) {
    if (!pub_key) return fail(kNullKey, msg::kPubKeyNull);
    const std::size_t key_len = std::strlen(reinterpret_cast<char *>(pub_key));
    if (key_len < kEnvelopeKeyText) return fail(kShortKey, msg::kPubKeyShort);
    if (!plain || !cipher) return fail(kNullArgument, msg::kNull);
    if (plain_len <= 0) return fail(kBadLength, msg::kPlainLen);

    unsigned char key[16];
    mvt::WipeOnExit wipe(key);
    envelope_key(pub_key, key_len, key);
    return encrypt_to_text(key, nullptr, plain, plain_len, cipher);
}

int sm4_ecb_decrypt_qz(unsigned char *pub_key, unsigned char *cipher, int cipher_len, unsigned char *plain) {
    if (!pub_key) return fail(kNullKey, msg::kPubKeyNull);
    const std::size_t key_len = std::strlen(reinterpret_cast<char *>(pub_key));
    if (key_len < kEnvelopeKeyText) return fail(kShortKey, msg::kPubKeyShort);
    if (!cipher || !plain) return fail(kNullArgument, msg::kNull);
    if (cipher_len <= 0) return fail(kBadLength, msg::kCipherLen);

    unsigned char key[16];
    mvt::WipeOnExit wipe(key);
    envelope_key(pub_key, key_len, key);
    return decrypt_from_text(key, nullptr, cipher, cipher_len, plain);
}

int sm4_ecb_encrypt_key(unsigned char *sm4_key, unsigned char *plain, int plain_len, unsigned char *cipher) {
    return sm4_encrypt_key(sm4_key, nullptr, false, plain, plain_len, cipher);
}

int sm4_cbc_encrypt_key(unsigned char *sm4_key, unsigned char *sm4_iv, unsigned char *plain, int plain_len,
                        unsigned char *cipher) {
    return sm4_encrypt_key(sm4_key, sm4_iv, true, plain, plain_len, cipher);
}

int sm4_ecb_decrypt_key(unsigned char *sm4_key, unsigned char *cipher, int cipher_len, unsigned char *plain) {
    return sm4_decrypt_key(sm4_key, nullptr, false, cipher, cipher_len, plain);
}

int sm4_cbc_decrypt_key(unsigned char *sm4_key, unsigned char *sm4_iv, unsigned char *cipher, int cipher_len,
                        unsigned char *plain) {
    return sm4_decrypt_key(sm4_key, sm4_iv, true, cipher, cipher_len, plain);
}

}  // extern "C"
