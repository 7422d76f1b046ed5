// AES-128-ECB from OpenSSL's libcrypto. One cipher context per call: the
// expanded key lives only inside it, and EVP_CIPHER_CTX_free cleanses it.
#include <openssl/evp.h>

#include "platform/aes128_backend.h"

namespace mvt::platform {

bool aes128_ecb_transform(const uint8_t key[16], uint8_t *out, const uint8_t *in, std::size_t len, bool enc) noexcept {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) return false;
    int out_len = 0, final_len = 0;
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, enc ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, out, &out_len, in, static_cast<int>(len)) == 1 &&
              out_len == static_cast<int>(len) && EVP_CipherFinal_ex(ctx, out + out_len, &final_len) == 1 &&
              final_len == 0;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace mvt::platform
