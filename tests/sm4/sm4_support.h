// Helpers for the SM4 tests: the implementations this processor has, and a
// guard that runs one of them.
#pragma once

#include <gtest/gtest.h>
#include <morvetilcane.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "sm4/kernels.h"
#include "sm4/sm4.h"
#include "support/cpu_guard.h"
#include "support/hex.h"

namespace sm4_test {

using Bytes = std::vector<uint8_t>;
using Impl = mvt::sm4::Level;
using mvt_test::from_hex;
using mvt_test::pseudo_random_bytes;
using mvt_test::to_hex;

inline const char *impl_name(Impl i) {
    switch (i) {
        case Impl::portable:
            return "portable";
#if defined(MVT_SM4_X86)
        case Impl::aesni:
            return "aesni";
        case Impl::vaes_avx2:
            return "vaes_avx2";
        case Impl::gfni_avx2:
            return "gfni_avx2";
        case Impl::gfni_avx512:
            return "gfni_avx512";
#elif defined(MVT_SM4_ARM)
        case Impl::armv8_sm4:
            return "armv8_sm4";
#endif
    }
    return "?";
}

constexpr int kLevels = mvt::sm4::kLevelCount;

// True when the processor runs level i (the levels need no chain of
// features: GFNI + AVX2 needs no AES-NI).
inline bool runs_here(Impl i) {
    return mvt::sm4::best_level(mvt::cpu::test_seam::detected() & ~mvt::sm4::test_seam::features_above(i)) == i;
}

// Every implementation the processor runs, the portable one first.
inline std::vector<Impl> available_impls() {
    std::vector<Impl> v;
    for (int i = 0; i < kLevels; ++i)
        if (runs_here(static_cast<Impl>(i))) v.push_back(static_cast<Impl>(i));
    return v;
}

// Runs one implementation for the scope of the guard.
class UseImpl {
public:
    explicit UseImpl(Impl i) : off_(mvt::sm4::test_seam::features_above(i)) {}

private:
    mvt_test::CpuFeaturesOff off_;
};

// A test fixture parameterised by the implementation.
class WithImpl : public ::testing::TestWithParam<Impl> {
protected:
    void SetUp() override { use_ = std::make_unique<UseImpl>(GetParam()); }
    void TearDown() override { use_.reset(); }

private:
    std::unique_ptr<UseImpl> use_;
};

inline unsigned char *uc(Bytes &b) { return b.data(); }

}  // namespace sm4_test
