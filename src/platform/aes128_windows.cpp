// AES-128-ECB from CNG. The key object is kept in our own buffer so that it
// can be wiped after BCryptDestroyKey; the provider is opened per call, so no
// handle outlives the call (and none is left behind when the DLL unloads).
#include <cstring>

#include "common/buffer.h"
#include "common/secure_wipe.h"
#include "platform/aes128_backend.h"
#include "platform/cng_aes.h"

namespace mvt::platform {
namespace {

// Windows reports a few hundred bytes for an AES key object; a larger report
// is served from the heap.
constexpr std::size_t kStackKeyObject = 1024;

bool ecb_with_key(BCRYPT_ALG_HANDLE alg, const uint8_t key[16], uint8_t *key_object, ULONG key_object_len, uint8_t *out,
                  const uint8_t *in, std::size_t len, bool enc) noexcept {
    BCRYPT_KEY_HANDLE hkey = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptGenerateSymmetricKey(alg, &hkey, key_object, key_object_len, const_cast<PUCHAR>(key), 16, 0)))
        return false;
    ULONG done = 0;
    NTSTATUS st = enc ? BCryptEncrypt(hkey, const_cast<PUCHAR>(in), static_cast<ULONG>(len), nullptr, nullptr, 0, out,
                                      static_cast<ULONG>(len), &done, 0)
                      : BCryptDecrypt(hkey, const_cast<PUCHAR>(in), static_cast<ULONG>(len), nullptr, nullptr, 0, out,
                                      static_cast<ULONG>(len), &done, 0);
    BCryptDestroyKey(hkey);
    return BCRYPT_SUCCESS(st) && done == len;
}

}  // namespace

bool aes128_ecb_transform(const uint8_t key[16], uint8_t *out, const uint8_t *in, std::size_t len, bool enc) noexcept {
    DWORD object_len = 0;
    BCRYPT_ALG_HANDLE alg = open_cng_aes(BCRYPT_CHAIN_MODE_ECB, sizeof(BCRYPT_CHAIN_MODE_ECB), object_len);
    if (alg == nullptr) return false;
    bool ok = false;
    if (object_len <= kStackKeyObject) {
        uint8_t key_object[kStackKeyObject];
        WipeOnExit<uint8_t[kStackKeyObject]> wipe(key_object);
        ok = ecb_with_key(alg, key, key_object, object_len, out, in, len, enc);
    } else {
        SecureBuffer key_object(object_len);
        ok = key_object.ok() && ecb_with_key(alg, key, key_object.data(), object_len, out, in, len, enc);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

}  // namespace mvt::platform
