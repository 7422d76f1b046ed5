// The envelope behind the DLL's two exports: SM4-ECB with the padding, under
// a key derived from the public-key text itself (whoever holds that text can
// derive the key). A 31-multiplier hash of the whole text picks a stride of
// 1, 2, 3, 4 or 6, and the 32 characters at that stride are read as the
// 16-byte key.
#include <cstring>

#include "codec/codec.h"
#include "common/secure_wipe.h"
#include "facade/key_texts.h"
#include "facade/sm4_texts.h"

namespace mvt::facade {
namespace {

constexpr std::size_t kEnvelopeKeyText = 128;  // minimum public-key text

// h = h * 31 + c over len bytes, modulo 2^32. Four bytes per step,
// h' = h * 31^4 + c0 * 31^3 + c1 * 31^2 + c2 * 31 + c3, so that the chain of
// dependent multiplications is a quarter as long.
uint32_t hash_text(const uint8_t *text, std::size_t len) noexcept {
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
void pick(std::size_t stride, const uint8_t *text, std::size_t len, uint8_t out[32]) noexcept {
    std::size_t pos = 0, start = 0;
    for (int i = 0; i < 32; ++i) {
        pos += stride;
        if (pos >= len) pos = ++start;
        out[i] = pos <= len ? text[pos] : 0;
    }
}

// The envelope's SM4 key: the picked characters read as 32 hex digits.
void envelope_key(const uint8_t *pub_key, std::size_t len, uint8_t key[16]) noexcept {
    uint8_t picked[32];
    WipeOnExit<uint8_t[32]> wipe(picked);
    pick(stride_of(static_cast<int>(hash_text(pub_key, len))), pub_key, len, picked);
    codec::hex_decode(key, 16, picked);
}

// The checks the two directions share: the key text first.
bool key_text_fails(Failure &f, const uint8_t *pub_key, std::size_t &key_len) noexcept {
    if (pub_key == nullptr) {
        f = Failure::envelope_key_null;
        return true;
    }
    key_len = text_len(pub_key);
    if (key_len < kEnvelopeKeyText) {
        f = Failure::envelope_key_short;
        return true;
    }
    return false;
}

}  // namespace

uint32_t text_hash(const uint8_t *text) noexcept { return hash_text(text, text_len(text)); }

void pick_key_text(int rand, const uint8_t *text, uint8_t out[32]) noexcept {
    pick(stride_of(rand), text, text_len(text), out);
}

Result envelope_encrypt(const uint8_t *pub_key, const uint8_t *plain, int plain_len, uint8_t *cipher) noexcept {
    std::size_t key_len = 0;
    if (Failure f; key_text_fails(f, pub_key, key_len)) return f;
    if (plain == nullptr || cipher == nullptr) return Failure::null_argument;
    if (plain_len <= 0) return Failure::plain_len;

    uint8_t key[16];
    WipeOnExit<uint8_t[16]> wipe(key);
    envelope_key(pub_key, key_len, key);
    return encrypt_to_text(key, nullptr, plain, plain_len, cipher);
}

Result envelope_decrypt(const uint8_t *pub_key, const uint8_t *cipher, int cipher_len, uint8_t *plain) noexcept {
    std::size_t key_len = 0;
    if (Failure f; key_text_fails(f, pub_key, key_len)) return f;
    if (cipher == nullptr || plain == nullptr) return Failure::null_argument;
    if (cipher_len <= 0) return Failure::cipher_len;

    uint8_t key[16];
    WipeOnExit<uint8_t[16]> wipe(key);
    envelope_key(pub_key, key_len, key);
    return decrypt_from_text(key, nullptr, cipher, cipher_len, plain);
}

}  // namespace mvt::facade
