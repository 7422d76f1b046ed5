// PBKDF2-HMAC-SHA from CNG: an HMAC provider opened per call, so no handle
// outlives it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <climits>

#include "platform/pbkdf2_sha.h"

namespace mvt::platform {

bool pbkdf2_hmac_sha(ShaDigest digest, std::span<const uint8_t> pass, std::span<const uint8_t> salt,
                     uint32_t iterations, uint8_t *out, std::size_t out_len) noexcept {
    // ULONG has 32 bits while size_t may have 64: without these bounds a length of 2^32 + 8 would
    // be cast to 8 and a different key derived with no error.
    if (iterations == 0 || iterations > INT_MAX || pass.size() > ULONG_MAX || salt.size() > ULONG_MAX ||
        out_len > ULONG_MAX)
        return false;
    BCRYPT_ALG_HANDLE alg = nullptr;
    const wchar_t *name = digest == ShaDigest::sha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
    // The HMAC flag makes the provider a keyed PRF, which PBKDF2 needs, instead of a plain hash.
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, name, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG))) return false;
    // An empty span may hold a null pointer; this gives CNG a valid address to go with length 0.
    // It is not const because the parameters are PUCHAR.
    static UCHAR empty[1] = {0};
    const NTSTATUS st =
        BCryptDeriveKeyPBKDF2(alg, pass.empty() ? empty : const_cast<PUCHAR>(pass.data()),
                              static_cast<ULONG>(pass.size()), salt.empty() ? empty : const_cast<PUCHAR>(salt.data()),
                              static_cast<ULONG>(salt.size()), iterations, out, static_cast<ULONG>(out_len), 0);
    BCryptCloseAlgorithmProvider(alg, 0);
    return BCRYPT_SUCCESS(st);
}

}  // namespace mvt::platform
