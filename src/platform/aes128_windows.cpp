// AES-128-ECB from CNG. The key object is kept in our own buffer so that it
// can be wiped after BCryptDestroyKey; the provider is opened per call, so no
// handle outlives the call (and none is left behind when the DLL unloads).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <climits>
#include <cstring>

#include "common/buffer.h"
#include "common/secure_wipe.h"
#include "platform/aes128.h"

namespace mvt::platform {
namespace {

constexpr std::size_t kStackScratch = 256;
// Windows reports a few hundred bytes for an AES key object; a larger report
// is served from the heap.
constexpr std::size_t kStackKeyObject = 1024;

bool ecb_with_key(BCRYPT_ALG_HANDLE alg, const uint8_t key[16], uint8_t *key_object, ULONG key_object_len, uint8_t *out,
                  uint8_t *in, std::size_t len, bool enc) noexcept {
    BCRYPT_KEY_HANDLE hkey = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptGenerateSymmetricKey(alg, &hkey, key_object, key_object_len, const_cast<PUCHAR>(key), 16, 0)))
        return false;
    ULONG done = 0;
    NTSTATUS st = enc ? BCryptEncrypt(hkey, in, static_cast<ULONG>(len), nullptr, nullptr, 0, out,
                                      static_cast<ULONG>(len), &done, 0)
                      : BCryptDecrypt(hkey, in, static_cast<ULONG>(len), nullptr, nullptr, 0, out,
                                      static_cast<ULONG>(len), &done, 0);
    BCryptDestroyKey(hkey);
    return BCRYPT_SUCCESS(st) && done == len;
}

// out and in are distinct buffers of len bytes, len a nonzero multiple of 16.
bool ecb_transform(const uint8_t key[16], uint8_t *out, uint8_t *in, std::size_t len, bool enc) noexcept {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0))) return false;
    bool ok = false;
    DWORD object_len = 0;
    ULONG got = 0;
    if (BCRYPT_SUCCESS(BCryptSetProperty(alg, BCRYPT_CHAINING_MODE,
                                         reinterpret_cast<PUCHAR>(const_cast<wchar_t *>(BCRYPT_CHAIN_MODE_ECB)),
                                         sizeof(BCRYPT_CHAIN_MODE_ECB), 0)) &&
        BCRYPT_SUCCESS(BCryptGetProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_len),
                                         sizeof(object_len), &got, 0)) &&
        got == sizeof(object_len)) {
        if (object_len <= kStackKeyObject) {
            uint8_t key_object[kStackKeyObject];
            WipeOnExit<uint8_t[kStackKeyObject]> wipe(key_object);
            ok = ecb_with_key(alg, key, key_object, object_len, out, in, len, enc);
        } else {
            SecureBuffer key_object(object_len);
            ok = key_object.ok() && ecb_with_key(alg, key, key_object.data(), object_len, out, in, len, enc);
        }
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

// The result goes to a scratch copy first, so that a failure part way leaves
// data as it was.
bool aes128_ecb(const uint8_t key[16], uint8_t *data, std::size_t len, bool enc) noexcept {
    if (len % 16 != 0 || len > static_cast<std::size_t>(ULONG_MAX)) return false;  // public: length check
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
    return aes128_ecb(key, data, len, true);
}

bool aes128_ecb_decrypt(const uint8_t key[16], uint8_t *data, std::size_t len) noexcept {
    return aes128_ecb(key, data, len, false);
}

}  // namespace mvt::platform
