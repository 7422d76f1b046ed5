// CNG's AES provider set to one chaining mode, with the size of a key
// object under it: how every AES call of the Windows backend begins.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

namespace mvt::platform {

// The provider in mode (a BCRYPT_CHAIN_MODE_* text, mode_size its sizeof)
// and its key objects' length, or null; the caller closes it with
// BCryptCloseAlgorithmProvider.
inline BCRYPT_ALG_HANDLE open_cng_aes(const wchar_t *mode, ULONG mode_size, DWORD &object_len) noexcept {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0))) return nullptr;
    ULONG got = 0;
    if (BCRYPT_SUCCESS(BCryptSetProperty(alg, BCRYPT_CHAINING_MODE,
                                         reinterpret_cast<PUCHAR>(const_cast<wchar_t *>(mode)), mode_size, 0)) &&
        BCRYPT_SUCCESS(BCryptGetProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_len),
                                         sizeof(object_len), &got, 0)) &&
        got == sizeof(object_len))
        return alg;
    BCryptCloseAlgorithmProvider(alg, 0);
    return nullptr;
}

}  // namespace mvt::platform
