#include "sm2/wrap_key.h"

#include <cstring>
#include <mutex>

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "platform/aes128.h"
#include "platform/random.h"

namespace mvt::sm2 {
namespace {

// The key is copied out under the lock and used from the copy, so a
// concurrent set_enkey never tears a key in use. A failed draw leaves
// g_have_key false and is retried on the next use.
std::mutex g_mutex;
uint8_t g_key[16];
bool g_have_key = false;

bool current_key(uint8_t out[16]) noexcept {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_have_key) {
        if (!platform::random_bytes(g_key, sizeof g_key)) {
            secure_wipe(g_key, sizeof g_key);
            return false;
        }
        g_have_key = true;
    }
    std::memcpy(out, g_key, sizeof g_key);
    return true;
}

bool transform(uint8_t *data, std::size_t len, bool enc) noexcept {
    uint8_t key[16];
    WipeOnExit<uint8_t[16]> wipe(key);
    if (!current_key(key)) return false;
    CONSTTIME_SECRET(key, sizeof key);
    return enc ? platform::aes128_ecb_encrypt(key, data, len) : platform::aes128_ecb_decrypt(key, data, len);
}

}  // namespace

void set_enkey(const uint8_t key[16]) noexcept {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::memcpy(g_key, key, sizeof g_key);
    g_have_key = true;
}

bool wrap(uint8_t *data, std::size_t len) noexcept { return transform(data, len, true); }
bool unwrap(uint8_t *data, std::size_t len) noexcept { return transform(data, len, false); }

}  // namespace mvt::sm2
