// The one place that asks the processor what it can do. Every accelerated
// path asks has() for the features it needs, on every call, so that a test
// can switch features off and run the slower paths on the same machine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mvt::cpu {

// Features the library has code for. A feature counts only when the
// operating system also saves the registers it needs (YMM, ZMM).
enum Feature : uint32_t {
    kSse2 = 1u << 0,
    kSsse3 = 1u << 1,
    kAesni = 1u << 2,
    kAvx2 = 1u << 3,
    kBmi2 = 1u << 4,
    kAdx = 1u << 5,
    kVaes = 1u << 6,
    kGfni = 1u << 7,
    kAvx512f = 1u << 8,
    kAvx512vl = 1u << 9,
    kAvx512bw = 1u << 10,
    kAvx512vbmi = 1u << 11,
    kAvx512ifma = 1u << 12,
    kPclmul = 1u << 13,    // PCLMULQDQ
    kVpclmul = 1u << 14,   // VPCLMULQDQ (on the YMM or ZMM registers the other bits allow)
    kNeon = 1u << 16,      // aarch64 Advanced SIMD
    kArmSm3 = 1u << 17,    // ARMv8.2 SM3 instructions
    kArmSm4 = 1u << 18,    // ARMv8.2 SM4 instructions
    kArmPmull = 1u << 19,  // ARMv8 PMULL/PMULL2 on 64-bit elements
};

namespace detail {
// Set once during static initialisation from what the processor has; a call made before
// that sees no features and takes the portable paths, which give the same
// results.
extern std::atomic<uint32_t> g_enabled;
}  // namespace detail

// The features the library may use now.
inline uint32_t features() noexcept { return detail::g_enabled.load(std::memory_order_relaxed); }

// True when every feature in `wanted` may be used.
inline bool has(uint32_t wanted) noexcept { return (features() & wanted) == wanted; }

// For a module with levels of implementation 0..N-1, level l needing the
// features needs[l] (needs[0] = 0, the portable code): the best level that
// `features` allow.
template <std::size_t N>
constexpr int best_level(const uint32_t (&needs)[N], uint32_t features) noexcept {
    for (int l = static_cast<int>(N) - 1; l > 0; --l) {
        if ((features & needs[l]) == needs[l]) return l;
    }
    return 0;
}

// Tests: the features to switch off so that a processor with a higher level
// runs `level`.
template <std::size_t N>
constexpr uint32_t features_above(const uint32_t (&needs)[N], int level) noexcept {
    uint32_t off = 0;
    for (int l = level + 1; l < static_cast<int>(N); ++l) off |= needs[l] & ~needs[level];
    return off;
}

namespace test_seam {
// Everything this processor and operating system support, whatever a test
// switched off.
uint32_t detected() noexcept;
// Tests and the constant-time check only: from now on the features in `off`
// are not used, process-wide (0 gives every detected feature back). Returns
// the mask that was off before. Not for production use: the portable SM4
// code it can select looks its S-box up by data.
uint32_t disable(uint32_t off) noexcept;
// The constant-time check only: counts the features in `on` as detected, for
// an emulator that runs instructions it does not announce (Valgrind runs
// MULX/ADX but hides the ADX bit). Wrong use crashes with an illegal
// instruction.
void assume(uint32_t on) noexcept;
}  // namespace test_seam

}  // namespace mvt::cpu
