// AES-128-ECB from OpenSSL's libcrypto. One cipher context per call: the
// expanded key lives only inside it, and EVP_CIPHER_CTX_free cleanses it.
#include <openssl/evp.h>

#include <climits>
#include <cstring>

#include "common/buffer.h"
#include "common/secure_wipe.h"
#include "platform/aes128.h"

namespace mvt::platform {
namespace {

// Wrapped values are 32 bytes; longer inputs take their scratch from the heap.
constexpr std::size_t kStackScratch = 256;

// out and in are distinct buffers of len bytes, len a nonzero multiple of 16.
bool ecb_transform(const uint8_t key[16], uint8_t *out, const uint8_t *in, std::size_t len, int enc) noexcept {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return false;
    int out_len = 0, final_len = 0;
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, enc) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, out, &out_len, in, static_cast<int>(len)) == 1 &&
              out_len == static_cast<int>(len) && EVP_CipherFinal_ex(ctx, out + out_len, &final_len) == 1 &&
              final_len == 0;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// The result goes to a scratch copy first, so that a failure part way leaves
// data as it was.
bool aes128_ecb(const uint8_t key[16], uint8_t *data, std::size_t len, int enc) noexcept {
    if (len % 16 != 0 || len > static_cast<std::size_t>(INT_MAX)) return false;  // public: length check
    if (len == 0) return true;
    bool ok;
    if (len <= kStackScratch) {
        uint8_t scratch[kStackScratch];
        WipeOnExit<uint8_t[kStackScratch]> wipe(scratch);
        ok = ecb_transform(key, scratch, data, len, enc);
        if (ok) std::memcpy(data, scratch, len);
    } else {
        SecureBuffer scratch(len);
        ok = scratch.ok() && ecb_transform(key, scratch.data(), data, len, enc);
        if (ok) std::memcpy(data, scratch.data(), len);
    }
    return ok;
}

}  // namespace

bool aes128_ecb_encrypt(const uint8_t key[16], uint8_t *data, std::size_t len) noexcept {
    return aes128_ecb(key, data, len, 1);
}

bool aes128_ecb_decrypt(const uint8_t key[16], uint8_t *data, std::size_t len) noexcept {
    return aes128_ecb(key, data, len, 0);
}

}  // namespace mvt::platform
