// Helpers for the batch tests: the SM3 levels this processor runs, a level
// forced for a scope, and the mixed batches every level is checked on.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "sm3/compress.h"
#include "sm3/sm3.h"
#include "support/cpu_guard.h"
#include "support/hex.h"

namespace sm3_batch_test {

using Bytes = std::vector<uint8_t>;
using Digest = std::array<uint8_t, 32>;
using mvt::sm3::Level;

inline const char *level_name(Level l) {
    switch (l) {
        case Level::portable:
            return "portable";
#if MVT_SM3_X86_DISPATCH
        case Level::avx2:
            return "avx2";
#if MVT_SM3_LANES_X86
        case Level::avx512:
            return "avx512";
#endif
#elif MVT_SM3_ARM_DISPATCH
        case Level::armv8:
            return "armv8";
#endif
    }
    return "?";
}

// Every level the processor runs, the portable one first; the others are
// named as skipped.
inline std::vector<Level> levels_here() {
    std::vector<Level> v;
    for (int i = 0; i < mvt::sm3::kLevelCount; ++i) {
        const Level l = static_cast<Level>(i);
        if (mvt::sm3::best_level(mvt::cpu::test_seam::detected() & ~mvt::sm3::test_seam::features_above(l)) == l) {
            v.push_back(l);
        } else {
            std::printf("SM3 level %s: not on this processor, skipped\n", level_name(l));
        }
    }
    return v;
}

// Runs the scope on one level.
class OnLevel {
public:
    explicit OnLevel(Level l) : off_(mvt::sm3::test_seam::features_above(l)) {}

private:
    mvt_test::CpuFeaturesOff off_;
};

// The portable single digest, the reference of every level.
inline Digest portable_digest(const uint8_t *p, std::size_t n) {
    OnLevel portable(Level::portable);
    Digest d;
    mvt::sm3::digest(d.data(), {p, n});
    return d;
}

// One big pool of bytes that the messages are cut from, at offsets that
// vary their alignment.
inline constexpr std::size_t kBig = (1u << 20) + 3;
inline const Bytes &pool() {
    static const Bytes p = mvt_test::pseudo_random_bytes(kBig + 8192, 26);
    return p;
}

// The lengths a batch mixes: the padding edges, a block and a half, 1 KiB.
inline constexpr std::size_t kLengths[] = {0, 1, 55, 56, 63, 64, 65, 1024};
// The batch sizes: around 8 and 16 lanes, several waves, many.
inline constexpr std::size_t kCounts[] = {0, 1, 7, 8, 9, 15, 16, 17, 64, 1000};

struct Message {
    const uint8_t *data;
    std::size_t len;
};

// Batch of n: lengths cycled through kLengths so that each length meets
// every lane, and one message of 1 MiB + 3 bytes at a position that moves
// with n.
inline std::vector<Message> mixed_batch(std::size_t n) {
    std::vector<Message> m(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t len = kLengths[(i * 5 + n) % std::size(kLengths)];
        m[i] = {pool().data() + (i * 131) % 4096, len};
    }
    if (n > 0) m[(n / 2 + n % 5) % n] = {pool().data() + n % 61, kBig};
    return m;
}

inline std::string hex(const uint8_t *d) { return mvt_test::to_hex(d, 32); }

}  // namespace sm3_batch_test
