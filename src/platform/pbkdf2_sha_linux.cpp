// PBKDF2-HMAC-SHA from OpenSSL's libcrypto, which keeps and cleanses its
// own HMAC state.
#include <openssl/evp.h>

#include <climits>

#include "platform/pbkdf2_sha.h"

namespace mvt::platform {

bool pbkdf2_hmac_sha(ShaDigest digest, std::span<const uint8_t> pass, std::span<const uint8_t> salt,
                     uint32_t iterations, uint8_t *out, std::size_t out_len) noexcept {
    if (iterations == 0 || iterations > INT_MAX || pass.size() > INT_MAX || salt.size() > INT_MAX || out_len > INT_MAX)
        return false;
    // libcrypto takes an empty password as a null pointer with length 0.
    static const char kEmpty[1] = {0};
    const char *p = pass.empty() ? kEmpty : reinterpret_cast<const char *>(pass.data());
    return PKCS5_PBKDF2_HMAC(p, static_cast<int>(pass.size()), salt.data(), static_cast<int>(salt.size()),
                             static_cast<int>(iterations), digest == ShaDigest::sha1 ? EVP_sha1() : EVP_sha256(),
                             static_cast<int>(out_len), out) == 1;
}

}  // namespace mvt::platform
