// Helpers for the GCM and CTR tests: every pair of SM4 and GHASH levels this
// processor can be made to run, and libgcrypt as the oracle.
#pragma once

#include <gtest/gtest.h>
#include <morvetilcane.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/cpu.h"
#include "sm4/ghash.h"
#include "sm4/kernels.h"
#include "support/cpu_guard.h"
#include "support/hex.h"

namespace gcm_test {

using Bytes = std::vector<uint8_t>;
using mvt_test::from_hex;
using mvt_test::pseudo_random_bytes;
using mvt_test::to_hex;
namespace ghash = mvt::sm4::ghash;

inline const char *sm4_name(int l) {
#if defined(MVT_SM4_X86)
    const char *names[] = {"portable", "aesni", "vaes_avx2", "gfni_avx2", "gfni_avx512"};
#elif defined(MVT_SM4_ARM)
    const char *names[] = {"portable", "armv8_sm4"};
#else
    const char *names[] = {"portable"};
#endif
    return names[l];
}

inline const char *ghash_name(int l) {
#if defined(MVT_GHASH_X86)
    const char *names[] = {"portable", "pclmul", "vpclmul_avx2", "vpclmul_avx512"};
#elif defined(MVT_GHASH_ARM)
    const char *names[] = {"portable", "pmull"};
#else
    const char *names[] = {"portable"};
#endif
    return names[l];
}

// A set of features switched off and the levels it leaves.
struct Levels {
    uint32_t off;
    int sm4;
    int ghash;
    std::string name;
};

// The SM4 level and the GHASH level are chosen by one feature mask, so not
// every pair can be had: the pairs that the masks forcing either level (and
// the masks switching off only the carry-less multiplies) give, each once.
inline std::vector<Levels> level_pairs() {
    const uint32_t have = mvt::cpu::test_seam::detected();
    std::vector<uint32_t> masks = {0};
    for (int l = 0; l < mvt::sm4::kLevelCount; ++l)
        masks.push_back(mvt::sm4::test_seam::features_above(static_cast<mvt::sm4::Level>(l)));
    for (int g = 0; g < ghash::kLevelCount; ++g) {
        const uint32_t gm = ghash::test_seam::features_above(static_cast<ghash::Level>(g));
        masks.push_back(gm);
        for (int l = 0; l < mvt::sm4::kLevelCount; ++l)
            masks.push_back(gm | mvt::sm4::test_seam::features_above(static_cast<mvt::sm4::Level>(l)));
    }
    masks.push_back(mvt::cpu::kVpclmul);
    masks.push_back(mvt::cpu::kPclmul | mvt::cpu::kArmPmull);
    std::set<std::pair<int, int>> seen;
    std::vector<Levels> out;
    for (uint32_t off : masks) {
        const uint32_t on = have & ~off;
        const int s = static_cast<int>(mvt::sm4::best_level(on)), g = static_cast<int>(ghash::best_level(on));
        if (!seen.insert({s, g}).second) continue;
        out.push_back({off, s, g, std::string("sm4_") + sm4_name(s) + "_ghash_" + ghash_name(g)});
    }
    return out;
}

// One pair for each SM4 level (CTR has no GHASH).
inline std::vector<Levels> sm4_levels() {
    std::vector<Levels> out;
    std::set<int> seen;
    for (const Levels &l : level_pairs())
        if (seen.insert(l.sm4).second) out.push_back(l);
    return out;
}

// Runs one pair for the scope of the guard.
class UseLevels {
public:
    explicit UseLevels(const Levels &l) : off_(l.off) {
        EXPECT_EQ(static_cast<int>(mvt::sm4::active_level()), l.sm4);
        EXPECT_EQ(static_cast<int>(ghash::active_level()), l.ghash);
    }

private:
    mvt_test::CpuFeaturesOff off_;
};

class WithLevels : public ::testing::TestWithParam<Levels> {
protected:
    void SetUp() override { use_ = std::make_unique<UseLevels>(GetParam()); }
    void TearDown() override { use_.reset(); }

private:
    std::unique_ptr<UseLevels> use_;
};

inline void PrintTo(const Levels &l, std::ostream *os) { *os << l.name; }

inline std::string pair_name(const ::testing::TestParamInfo<Levels> &info) { return info.param.name; }

// One-call GCM through the C API: ciphertext || tag.
inline Bytes encrypt(const Bytes &key, const Bytes &iv, const Bytes &aad, const Bytes &msg, int tag_len = 16) {
    Bytes out(msg.size() + static_cast<std::size_t>(tag_len));
    EXPECT_EQ(mvt_sm4_gcm_encrypt(key.data(), iv.data(), static_cast<int>(iv.size()), aad.data(), aad.size(),
                                  msg.data(), msg.size(), out.data(), out.data() + msg.size(), tag_len),
              0);
    return out;
}

// One-call decryption: the status, the plaintext in out.
inline int decrypt(const Bytes &key, const Bytes &iv, const Bytes &aad, const Bytes &ct, const Bytes &tag, Bytes &out) {
    out.assign(ct.size(), 0);
    return mvt_sm4_gcm_decrypt(key.data(), iv.data(), static_cast<int>(iv.size()), aad.data(), aad.size(), ct.data(),
                               ct.size(), out.data(), tag.data(), static_cast<int>(tag.size()));
}

}  // namespace gcm_test
