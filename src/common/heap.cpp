/*
 * Passes each allocation through a request counter and an optional countdown before calloc, so
 * that one chosen request returns null as if memory had run out.
 */
#include "common/heap.h"

#include <atomic>
#include <cstdlib>

namespace mvt {
namespace {
std::atomic<std::size_t> g_fail_countdown{0};
std::atomic<std::size_t> g_requests{0};
}  // namespace

bool heap_request_granted() noexcept {
    g_requests.fetch_add(1, std::memory_order_relaxed);
    // From 2, the first request leaves 1 and is granted, the second leaves 0 and fails.
    std::size_t c = g_fail_countdown.load(std::memory_order_relaxed);
    // Only the request that takes the countdown from 1 to 0 fails.
    return c == 0 || !(g_fail_countdown.compare_exchange_strong(c, c - 1, std::memory_order_relaxed) && c == 1);
}

void *heap_calloc(std::size_t len) noexcept {
    if (!heap_request_granted()) return nullptr;
    // calloc(0) may return null, which SecureBuffer would take for a failure.
    return std::calloc(len == 0 ? 1 : len, 1);
}

void heap_free(void *p) noexcept { std::free(p); }

namespace test_seam {
std::size_t fail_heap_request(std::size_t countdown) noexcept {
    g_fail_countdown.store(countdown, std::memory_order_relaxed);
    return g_requests.exchange(0, std::memory_order_relaxed);
}
}  // namespace test_seam

}  // namespace mvt
