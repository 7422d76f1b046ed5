// GHASH, the universal hash of GCM (NIST SP 800-38D): multiplication by H in
// GF(2^128), on the best carry-less multiply the processor has, chosen on
// every call through the CPU-feature module. Every level gives the same
// bytes, none branches on or indexes memory by H or the data.
//
// Representation, shared by all levels: a block read as a big-endian 128-bit
// integer holds the coefficient of x^0 in its top bit (GCM's reflected bit
// order), so that a carry-less product of two such integers is the 256-bit
// reflected product times x. The key keeps each power H^i times x^-1, which
// cancels that x: a product needs no shift, only the reduction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#define MVT_GHASH_X86 1
#elif defined(__aarch64__) && defined(__GNUC__)
#define MVT_GHASH_ARM 1
#endif

namespace mvt::sm4::ghash {

enum class Level : int {
    portable = 0,  // integer multiplies on masked bits: constant time where multiplication is
#if defined(MVT_GHASH_X86)
    pclmul = 1,          // PCLMULQDQ, 4 blocks a reduction
    vpclmul_avx2 = 2,    // VPCLMULQDQ on YMM, 8 blocks a reduction
    vpclmul_avx512 = 3,  // VPCLMULQDQ on ZMM, 16 blocks a reduction
#elif defined(MVT_GHASH_ARM)
    pmull = 1,  // PMULL/PMULL2, 4 blocks a reduction
#endif
};
#if defined(MVT_GHASH_X86)
constexpr int kLevelCount = 4;
#elif defined(MVT_GHASH_ARM)
constexpr int kLevelCount = 2;
#else
constexpr int kLevelCount = 1;
#endif

Level best_level(uint32_t features) noexcept;
Level active_level() noexcept;
namespace test_seam {
// The features to switch off so that a processor with a higher level runs
// `level`.
uint32_t features_above(Level level) noexcept;
}  // namespace test_seam

// The powers of the hash key: pow[k] = H^(16-k) x^-1 as {low, high} 64-bit
// halves of the 128-bit integer (so a 16-byte load on a little-endian
// machine gives the integer). A level that hashes n blocks a reduction uses
// the last n. Loaded unaligned: a key may live on the heap. Key material:
// its owner wipes it.
struct Key {
    uint64_t pow[16][2];
    Level level;        // the level the powers were made for
    std::size_t count;  // how many were made (the last count entries)
};

// The key from H = E_K(0^128), with the powers its level uses, or only
// `max_blocks` of them where no update will hash more blocks in one call
// (a short one-call GCM spares the rest).
void key_init(Key &key, const uint8_t h[16], std::size_t max_blocks = 16) noexcept;

// y = (...((y ^ X1) H ^ X2) H ...) H over `blocks` whole blocks of data; y in
// GCM's byte order.
void update(const Key &key, uint8_t y[16], const uint8_t *data, std::size_t blocks) noexcept;

constexpr std::size_t kMaxPowers = 16;
// How many powers each level uses.
constexpr std::size_t powers_of(Level l) noexcept {
    switch (l) {
        case Level::portable:
            return 1;
#if defined(MVT_GHASH_X86)
        case Level::pclmul:
            return 4;
        case Level::vpclmul_avx2:
            return 8;
        case Level::vpclmul_avx512:
            return 16;
#elif defined(MVT_GHASH_ARM)
        case Level::pmull:
            return 4;
#endif
    }
    return kMaxPowers;
}

// Each level: mul, the reduced product a b x of two integers (so that a
// power times pow[15] = H x^-1 is the next power), and the hash of whole
// blocks.
namespace portable {
void mul(const uint64_t a[2], const uint64_t b[2], uint64_t out[2]) noexcept;
void blocks(const Key &key, uint8_t y[16], const uint8_t *data, std::size_t blocks) noexcept;
}  // namespace portable
#if defined(MVT_GHASH_X86)
namespace clmul {
void mul(const uint64_t a[2], const uint64_t b[2], uint64_t out[2]) noexcept;
void blocks(Level level, const Key &key, uint8_t y[16], const uint8_t *data, std::size_t blocks) noexcept;
}  // namespace clmul
#elif defined(MVT_GHASH_ARM)
namespace pmull {
void mul(const uint64_t a[2], const uint64_t b[2], uint64_t out[2]) noexcept;
void blocks(const Key &key, uint8_t y[16], const uint8_t *data, std::size_t blocks) noexcept;
}  // namespace pmull
#endif

}  // namespace mvt::sm4::ghash
