// AES-CBC from OpenSSL's libcrypto. One cipher context per call: the
// expanded key lives only inside it, and EVP_CIPHER_CTX_free cleanses it.
#include <openssl/evp.h>

#include <climits>

#include "platform/aes_cbc.h"

namespace mvt::platform {

bool aes_cbc(const uint8_t *key, std::size_t key_len, const uint8_t iv[16], const uint8_t *in, uint8_t *out,
             std::size_t len, bool enc) noexcept {
    // The key length alone picks the cipher; any other value leaves null, which the check below
    // refuses before a context exists.
    const EVP_CIPHER *cipher = key_len == 16   ? EVP_aes_128_cbc()
                               : key_len == 24 ? EVP_aes_192_cbc()
                               : key_len == 32 ? EVP_aes_256_cbc()
                                               : nullptr;
    if (cipher == nullptr || len == 0 || len % 16 != 0 || len > INT_MAX) return false;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return false;
    int out_len = 0, final_len = 0;
    // The chain stops at the first failure. Padding must be off before the update: left on,
    // decryption would hold back the last block, so 32 bytes in would give out_len 16 and fail the
    // comparison.
    const bool ok =
        EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, enc ? 1 : 0) == 1 && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_CipherUpdate(ctx, out, &out_len, in, static_cast<int>(len)) == 1 && out_len == static_cast<int>(len) &&
        EVP_CipherFinal_ex(ctx, out + out_len, &final_len) == 1 && final_len == 0;
    // Reached on failure too, since ok carries the outcome here instead of an early return.
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace mvt::platform
