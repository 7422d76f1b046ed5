// AES-128-ECB in place on top of the platform's cipher: the result goes to a
// scratch copy first, so that a failure part way leaves the data as it was.
#include "platform/aes128.h"

#include <climits>
#include <cstring>

#include "common/buffer.h"
#include "common/secure_wipe.h"
#include "platform/aes128_backend.h"

namespace mvt::platform {
namespace {

// Wrapped values are 32 bytes; longer inputs take their scratch from the heap.
constexpr std::size_t kStackScratch = 256;

bool aes128_ecb(const uint8_t key[16], uint8_t *data, std::size_t len, bool enc) noexcept {
    if (len % 16 != 0 || len > static_cast<std::size_t>(INT_MAX)) return false;  // public: length check
    if (len == 0) return true;
    bool ok;
    if (len <= kStackScratch) {
        uint8_t scratch[kStackScratch];
        WipeOnExit<uint8_t[kStackScratch]> wipe(scratch);
        ok = aes128_ecb_transform(key, scratch, data, len, enc);
        if (ok) std::memcpy(data, scratch, len);
    } else {
        SecureBuffer scratch(len);
        ok = scratch.ok() && aes128_ecb_transform(key, scratch.data(), data, len, enc);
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
