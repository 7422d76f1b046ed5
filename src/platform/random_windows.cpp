/*
 * Fills a buffer from the system-preferred CNG generator, piece by piece, stopping at the first
 * failure.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include "platform/random.h"

namespace mvt::platform {

bool random_bytes(void *out, std::size_t len) noexcept {
    unsigned char *p = static_cast<unsigned char *>(out);
    while (len > 0) {
        // The count is a ULONG, so 0x10000010 bytes go as 0x10000000, then 0x10.
        ULONG chunk = len > 0x10000000u ? 0x10000000u : static_cast<ULONG>(len);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        p += chunk;
        len -= chunk;
    }
    return true;
}

}  // namespace mvt::platform
