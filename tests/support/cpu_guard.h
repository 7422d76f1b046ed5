// Runs the slower paths on a fast machine: switches CPU features off for the
// scope of the guard, through the CPU-feature module's test seam.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace mvt_test {

class CpuFeaturesOff {
public:
    explicit CpuFeaturesOff(uint32_t off) noexcept : before_(mvt::cpu::test_seam::disable(off)) {}
    ~CpuFeaturesOff() { mvt::cpu::test_seam::disable(before_); }
    CpuFeaturesOff(const CpuFeaturesOff &) = delete;
    CpuFeaturesOff &operator=(const CpuFeaturesOff &) = delete;

private:
    uint32_t before_;
};

}  // namespace mvt_test
