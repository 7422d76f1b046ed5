// AES-CBC from CNG. The key object is kept in our own buffer so that it can
// be wiped after BCryptDestroyKey; CNG updates the IV it is given, so it gets
// a copy.
#include <climits>
#include <cstring>

#include "common/buffer.h"
#include "common/secure_wipe.h"
#include "platform/aes_cbc.h"
#include "platform/cng_aes.h"

namespace mvt::platform {
namespace {

// Runs one CBC pass under a key built inside key_object. The caller owns that memory and must keep
// it alive until this returns, because hkey lives in it until BCryptDestroyKey.
bool cbc_with_key(BCRYPT_ALG_HANDLE alg, const uint8_t *key, std::size_t key_len, const uint8_t iv[16],
                  uint8_t *key_object, ULONG key_object_len, const uint8_t *in, uint8_t *out, std::size_t len,
                  bool enc) noexcept {
    BCRYPT_KEY_HANDLE hkey = nullptr;
    if (!BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(alg, &hkey, key_object, key_object_len, const_cast<PUCHAR>(key),
                                                   static_cast<ULONG>(key_len), 0)))
        return false;
    uint8_t chain[16];
    std::memcpy(chain, iv, 16);
    ULONG done = 0;
    // With flags 0 CNG adds and strips no padding, so the output is as long as the input: 48 bytes
    // in must report done as 48.
    const NTSTATUS st = enc ? BCryptEncrypt(hkey, const_cast<PUCHAR>(in), static_cast<ULONG>(len), nullptr, chain, 16,
                                            out, static_cast<ULONG>(len), &done, 0)
                            : BCryptDecrypt(hkey, const_cast<PUCHAR>(in), static_cast<ULONG>(len), nullptr, chain, 16,
                                            out, static_cast<ULONG>(len), &done, 0);
    // The status waits in st so that the key is destroyed whether or not the cipher call
    // succeeded.
    BCryptDestroyKey(hkey);
    return BCRYPT_SUCCESS(st) && done == len;
}

}  // namespace

bool aes_cbc(const uint8_t *key, std::size_t key_len, const uint8_t iv[16], const uint8_t *in, uint8_t *out,
             std::size_t len, bool enc) noexcept {
    // The INT_MAX bound also keeps the casts of len to ULONG lossless.
    if ((key_len != 16 && key_len != 24 && key_len != 32) || len == 0 || len % 16 != 0 || len > INT_MAX) return false;
    DWORD object_len = 0;
    BCRYPT_ALG_HANDLE alg = open_cng_aes(BCRYPT_CHAIN_MODE_CBC, sizeof(BCRYPT_CHAIN_MODE_CBC), object_len);
    if (alg == nullptr) return false;
    SecureBuffer key_object(object_len);
    const bool ok =
        key_object.ok() && cbc_with_key(alg, key, key_len, iv, key_object.data(), object_len, in, out, len, enc);
    // Closed last: cbc_with_key has already destroyed its key by now, and a failed allocation
    // skips it but still arrives here.
    BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

}  // namespace mvt::platform
