/*
 * Turns CPUID bits, or the Linux arm64 hardware capability word, into one feature mask during
 * static initialisation; other targets get zero. That detected mask never changes afterwards. The
 * seam calls replace an assumed mask or an off mask and then recompute the published mask that
 * features() loads. Relaxed atomics suffice, as the masks guard no other data.
 */
#include "common/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace mvt::cpu {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// XGETBV raises an illegal instruction unless the system has set OSXSAVE, so probe() tests that
// bit before calling.
uint64_t xgetbv0() noexcept {
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t{hi} << 32) | lo;
}

uint32_t probe() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    uint32_t f = 0;
    if ((d >> 26) & 1) f |= kSse2;
    if ((c >> 9) & 1) f |= kSsse3;
    if ((c >> 25) & 1) f |= kAesni;
    if ((c >> 1) & 1) f |= kPclmul;
    const bool osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
    const uint64_t xcr0 = osxsave ? xgetbv0() : 0;
    // With AVX present, an XCR0 of 0x07 gives ymm but not zmm, and 0xe7 gives both; without
    // OSXSAVE it counts as 0 and neither holds.
    const bool ymm = avx && (xcr0 & 0x6) == 0x6;    // XMM and YMM state
    const bool zmm = ymm && (xcr0 & 0xe0) == 0xe0;  // opmask and ZMM state
    if (__get_cpuid_max(0, nullptr) >= 7) {
        // Overwrites the leaf 1 registers, so whatever is needed from them must be taken before
        // this call.
        __cpuid_count(7, 0, a, b, c, d);
        if ((b >> 8) & 1) f |= kBmi2;
        if ((b >> 19) & 1) f |= kAdx;
        if (ymm) {
            if ((b >> 5) & 1) f |= kAvx2;
            if ((c >> 9) & 1) f |= kVaes;
            if ((c >> 10) & 1) f |= kVpclmul;
        }
        if ((c >> 8) & 1) f |= kGfni;  // the SSE form needs no OS support
        // The other AVX-512 bits are read only under the foundation bit, so none is reported
        // without it.
        if (zmm && ((b >> 16) & 1)) {
            f |= kAvx512f;
            if ((b >> 31) & 1) f |= kAvx512vl;
            if ((b >> 30) & 1) f |= kAvx512bw;
            if ((c >> 1) & 1) f |= kAvx512vbmi;
            if ((b >> 21) & 1) f |= kAvx512ifma;
        }
    }
    return f;
}
#elif defined(__aarch64__) && defined(__linux__)
uint32_t probe() noexcept {
    // HWCAP bits of the Linux arm64 ABI.
    constexpr unsigned long kHwcapAsimd = 1ul << 1, kHwcapPmull = 1ul << 4, kHwcapSm3 = 1ul << 18,
                            kHwcapSm4 = 1ul << 19;
#if defined(HWCAP_ASIMD) && defined(HWCAP_SM3) && defined(HWCAP_SM4) && defined(HWCAP_PMULL)
    static_assert(kHwcapAsimd == HWCAP_ASIMD && kHwcapSm3 == HWCAP_SM3 && kHwcapSm4 == HWCAP_SM4 &&
                  kHwcapPmull == HWCAP_PMULL);
#endif
    const unsigned long hw = getauxval(AT_HWCAP);
    uint32_t f = 0;
    if (hw & kHwcapAsimd) f |= kNeon;
    if (hw & kHwcapSm3) f |= kArmSm3;
    if (hw & kHwcapSm4) f |= kArmSm4;
    if (hw & kHwcapPmull) f |= kArmPmull;
    return f;
}
#else
uint32_t probe() noexcept { return 0; }
#endif

const uint32_t g_detected = probe();
std::atomic<uint32_t> g_assumed{0};
std::atomic<uint32_t> g_off{0};

}  // namespace

// Initialised after g_detected: the same translation unit, in order.
namespace detail {
std::atomic<uint32_t> g_enabled{g_detected};
}  // namespace detail

namespace {

void update() noexcept {
    const uint32_t have = g_detected | g_assumed.load(std::memory_order_relaxed);
    // The off mask is applied last, so a feature both assumed and disabled stays off.
    detail::g_enabled.store(have & ~g_off.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace

uint32_t test_seam::detected() noexcept { return g_detected; }

namespace test_seam {
uint32_t disable(uint32_t off) noexcept {
    // Replaces the whole off mask rather than adding to it, so passing the returned value back
    // restores the earlier state.
    const uint32_t before = g_off.exchange(off, std::memory_order_relaxed);
    update();
    return before;
}

void assume(uint32_t on) noexcept {
    g_assumed.store(on, std::memory_order_relaxed);
    update();
}
}  // namespace test_seam

}  // namespace mvt::cpu
