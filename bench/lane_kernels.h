// Kernels of the lane micro-benchmarks (bench_lanes.cpp), compiled for
// AVX-512 IFMA in lane_kernels.cpp: products and squares over independent
// chains, so that the benchmark sees the throughput of the lane field.
#pragma once

#include <cstdint>

namespace bench_lanes {

// True when the processor runs the IFMA kernels.
bool ifma_available() noexcept;
// rounds x chains 8-lane products (or squares) x_c = x_c y, each chain
// started from state (5 x 8 limbs a chain) and left there.
void ifma_mul_chains(uint64_t *state, int chains, long rounds) noexcept;
void ifma_sqr_chains(uint64_t *state, int chains, long rounds) noexcept;
// The same shape for the doubling: rounds doublings of chains 8-lane points.
void ifma_dbl_chains(uint64_t *state, int chains, long rounds) noexcept;

}  // namespace bench_lanes
