#include "sm2/random_scalar.h"

#include <atomic>

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "platform/random.h"
#include "sm2/private_key.h"

namespace mvt::sm2 {

namespace {
// The seam is read once per candidate; tests set it before they call in.
std::atomic<test_seam::ScalarSource> g_source{nullptr};
std::atomic<void *> g_source_ctx{nullptr};
std::atomic<bool> g_fail_draws{false};

bool draw_candidate(uint8_t out[32]) noexcept {
    if (g_fail_draws.load(std::memory_order_relaxed)) return false;
    test_seam::ScalarSource fn = g_source.load(std::memory_order_acquire);
    if (fn != nullptr) {
        fn(out, g_source_ctx.load(std::memory_order_acquire));
        return true;
    }
    return platform::random_bytes(out, 32);
}
}  // namespace

bool sm2_random_scalar(curve::Scalar &k) noexcept {
    uint8_t buf[32];
    WipeOnExit<uint8_t[32]> wipe_buf(buf);
    for (;;) {
        if (!draw_candidate(buf)) {
            curve::scalar_set_u64(k, 0);
            return false;
        }
        // Public outcome: whether a candidate lies in [1, n-1]. A rejected
        // candidate is discarded, so the branch tells nothing about k; the
        // outcome is declassified for the constant-time check.
        const uint64_t accepted = ct::declassify(scalar_from_key_bytes(k, buf));
        if (accepted) return true;
    }
}

bool sm2_random_scalars(curve::Scalar *k, int count) noexcept {
    constexpr int kMax = 64;
    uint8_t buf[kMax * 32];
    WipeOnExit<uint8_t[kMax * 32]> wipe_buf(buf);
    for (int done = 0; done < count;) {
        const int n = count - done < kMax ? count - done : kMax;
        // One request for the whole block; the seam, when set, is asked
        // candidate by candidate.
        const bool seam =
            g_fail_draws.load(std::memory_order_relaxed) || g_source.load(std::memory_order_acquire) != nullptr;
        if (seam) {
            for (int i = 0; i < n; ++i)
                if (!draw_candidate(buf + 32 * i)) return false;
        } else if (!platform::random_bytes(buf, static_cast<std::size_t>(32 * n))) {
            return false;
        }
        for (int i = 0; i < n; ++i) {
            // A rejected candidate (public, as in sm2_random_scalar) is
            // replaced by a draw of its own.
            const uint64_t accepted = ct::declassify(scalar_from_key_bytes(k[done + i], buf + 32 * i));
            if (!accepted && !sm2_random_scalar(k[done + i])) return false;
        }
        done += n;
    }
    return true;
}

namespace test_seam {
void set_scalar_source(ScalarSource fn, void *ctx) noexcept {
    g_source_ctx.store(ctx, std::memory_order_release);
    g_source.store(fn, std::memory_order_release);
}

void fail_draws(bool on) noexcept { g_fail_draws.store(on, std::memory_order_relaxed); }
}  // namespace test_seam

}  // namespace mvt::sm2
