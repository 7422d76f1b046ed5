// The loop of the lane field micro-benchmarks (lane_kernels.cpp,
// lane_kernels_avx2.cpp): rounds x chains products x_c = x_c y, or squares,
// on independent chains. Include it inside the file's target region, after
// the field it drives.
#pragma once

namespace bench_lanes {

template <class F, bool kSquare, class Fe, int kChains>
inline void product_rounds(Fe (&x)[kChains], const Fe &y, long rounds) {
    for (long r = 0; r < rounds; ++r) {
        for (int c = 0; c < kChains; ++c) {
            if constexpr (kSquare) {
                F::sqr(x[c], x[c]);
            } else {
                F::mul(x[c], x[c], y);
            }
        }
    }
}

}  // namespace bench_lanes
