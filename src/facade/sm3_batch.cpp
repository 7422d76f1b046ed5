// The SM3 batch behind mvt_sm3_batch: its checks, then the lanes.
#include "facade/facade.h"
#include "sm3/sm3.h"

namespace mvt::facade {

Result sm3_batch(int n, const uint8_t *const msg[], const std::size_t len[], uint8_t *digest) noexcept {
    if (n < 0) return Failure::batch_count;  // public: argument check
    if (n == 0) return 0;                    // nothing to read or write
    if (msg == nullptr || len == nullptr || digest == nullptr) return Failure::null_argument;
    // The call has no per-item result: a bad item fails the whole call, and
    // before any digest is written.
    for (int i = 0; i < n; ++i) {
        if (msg[i] == nullptr && len[i] > 0) return Failure::null_argument;  // public: argument check
    }
    sm3::hash_many(reinterpret_cast<uint8_t(*)[sm3::kDigestLen]>(digest), static_cast<std::size_t>(n), msg, len);
    return 0;
}

}  // namespace mvt::facade
