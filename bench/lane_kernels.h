// Kernels of the lane micro-benchmarks (bench_lanes.cpp), compiled for
// AVX-512 IFMA in lane_kernels.cpp and for AVX2 in lane_kernels_avx2.cpp:
// products and squares over independent chains, so that the benchmark sees
// the throughput of the lane field.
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

// The AVX2 lane field's product (src/sm2/curve/lanes/lane_field29.h: four
// lanes a register, nine 29-bit limbs, Montgomery factor 2^261), measured
// beside the IFMA lanes and the MULX/ADX product. True when this build has
// it and the processor has AVX2.
bool avx2_available() noexcept;
// rounds x chains products (or squares) x_c = x_c y, 9 x 4 words a chain;
// chains 1, 2 or 4 groups of four lanes.
void avx2_mul_chains(uint64_t *state, int chains, long rounds) noexcept;
void avx2_sqr_chains(uint64_t *state, int chains, long rounds) noexcept;
// Every lane of every chain shape beside fe_mul and fe_sqr, on edge and
// random values; false (and a line on stderr) on the first mismatch.
bool avx2_check() noexcept;

}  // namespace bench_lanes
