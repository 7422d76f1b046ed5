// Helpers for the SM4 tests: the implementations this processor has, and a
// guard that restores the CPUID choice.
#pragma once

#include <gtest/gtest.h>
#include <morvetilcane.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sm4/sm4.h"
#include "support/hex.h"

namespace sm4_test {

using Bytes = std::vector<uint8_t>;
using mvt::sm4::Impl;
using mvt_test::from_hex;
using mvt_test::pseudo_random_bytes;
using mvt_test::to_hex;

inline const char *impl_name(Impl i) {
    switch (i) {
        case Impl::reference: return "reference";
        case Impl::aesni: return "aesni";
        case Impl::vaes_avx2: return "vaes_avx2";
    }
    return "?";
}

// Every implementation the processor runs, the portable one first.
inline std::vector<Impl> available_impls() {
    std::vector<Impl> v;
    for (int i = 0; i <= static_cast<int>(mvt::sm4::detected_impl()); ++i) v.push_back(static_cast<Impl>(i));
    return v;
}

// Selects one implementation for the scope of the guard.
class UseImpl {
public:
    explicit UseImpl(Impl i) { mvt::sm4::force_impl(i); }
    ~UseImpl() { mvt::sm4::force_reference(false); }
    UseImpl(const UseImpl &) = delete;
    UseImpl &operator=(const UseImpl &) = delete;
};

inline unsigned char *uc(Bytes &b) { return b.data(); }

}  // namespace sm4_test
