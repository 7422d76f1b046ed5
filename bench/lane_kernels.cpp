// The lane micro-benchmarks' kernels (lane_kernels.h), in the AVX-512 IFMA
// region of target.h.
#include "lane_kernels.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/ruled_out.h"
#include "sm2/curve/comb_window.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/lanes/target.h"
#include "sm2/curve/point.h"

#if defined(MVT_LANES_IFMA)
// Runs chains of field products, squares and point doublings on vector lanes, to measure
// throughput. Each entry point turns its runtime chain count into a template instance of K, which
// loads the chains from the caller's state, runs all rounds on local values and stores the results
// back in place. The field headers are included inside the target region so that their templates
// are compiled for AVX-512 IFMA; callers must ask ifma_available first.
MVT_LANES_IFMA_BEGIN
#include "lane_chains.h"
#include "sm2/curve/lanes/ifma.h"
#include "sm2/curve/lanes/lane_scalar_mul.h"

namespace bench_lanes {
namespace {
using mvt::curve::lanes::Ifma;
using mvt::curve::lanes::Ifma2;

template <class B>
struct K {
    using F = mvt::curve::lanes::Field<B>;
    using P = mvt::curve::lanes::Points<F>;
    using LFe = mvt::curve::lanes::LaneFe<B>;
    using LPoint = mvt::curve::lanes::LanePoint<F>;
    static constexpr int L = B::kLanes;

    // The words are grouped by limb: limb i of lane j is s[L * i + j], so an element takes 5 * L
    // words, 40 with eight lanes.
    static void load(LFe &x, const uint64_t *s) {
        for (int i = 0; i < 5; ++i) x.l[i] = B::load(s + L * i);
    }
    static void store(uint64_t *s, const LFe &x) {
        for (int i = 0; i < 5; ++i) B::store(s + L * i, x.l[i]);
    }

    template <int kChains, bool kSquare>
    static void chains(uint64_t *state, long rounds) {
        LFe x[kChains], y;
        for (int c = 0; c < kChains; ++c) load(x[c], state + 5 * L * c);
        // The shared factor y lies behind the last chain and is not written back. Two Ifma chains
        // put it at word 80 and need 120 words in all; one Ifma2 chain also has it at 80 but needs
        // 160, being sixteen lanes wide.
        load(y, state + 5 * L * kChains);
        product_rounds<F, kSquare>(x, y, rounds);
        for (int c = 0; c < kChains; ++c) store(state + 5 * L * c, x[c]);
    }
    // A point is x, y and z in turn, 15 * L words: with eight lanes the second point starts at
    // word 120, its y at 160 and its z at 200.
    template <int kChains>
    static void dbl_chains(uint64_t *state, long rounds) {
        LPoint p[kChains];
        for (int c = 0; c < kChains; ++c) {
            load(p[c].x, state + 15 * L * c);
            load(p[c].y, state + 15 * L * c + 5 * L);
            load(p[c].z, state + 15 * L * c + 10 * L);
        }
        // Chains are the inner loop, so that independent doublings can overlap while each chain
        // waits for its own last result.
        for (long r = 0; r < rounds; ++r)
            for (int c = 0; c < kChains; ++c) P::dbl(p[c], p[c]);
        for (int c = 0; c < kChains; ++c) {
            store(state + 15 * L * c, p[c].x);
            store(state + 15 * L * c + 5 * L, p[c].y);
            store(state + 15 * L * c + 10 * L, p[c].z);
        }
    }
};
}  // namespace

// chains_ counts groups of eight lanes: 1, 2 or 4 chains of Ifma, or
// 2 (one chain of Ifma2, both groups in each instruction).
void ifma_mul_chains(uint64_t *state, int chains_, long rounds) noexcept {
    switch (chains_) {
        case 1:
            K<Ifma>::chains<1, false>(state, rounds);
            break;
        case 2:
            K<Ifma>::chains<2, false>(state, rounds);
            break;
        case -2:
            K<Ifma2>::chains<1, false>(state, rounds);
            break;
        case -4:
            K<Ifma2>::chains<2, false>(state, rounds);
            break;
        // Any other count, not just 4, runs four chains.
        default:
            K<Ifma>::chains<4, false>(state, rounds);
            break;
    }
}
void ifma_sqr_chains(uint64_t *state, int chains_, long rounds) noexcept {
    switch (chains_) {
        case 1:
            K<Ifma>::chains<1, true>(state, rounds);
            break;
        case 2:
            K<Ifma>::chains<2, true>(state, rounds);
            break;
        case -2:
            K<Ifma2>::chains<1, true>(state, rounds);
            break;
        case -4:
            K<Ifma2>::chains<2, true>(state, rounds);
            break;
        default:
            K<Ifma>::chains<4, true>(state, rounds);
            break;
    }
}
void ifma_dbl_chains(uint64_t *state, int chains_, long rounds) noexcept {
    switch (chains_) {
        case 1:
            K<Ifma>::dbl_chains<1>(state, rounds);
            break;
        case -2:
            K<Ifma2>::dbl_chains<1>(state, rounds);
            break;
        // Unlike the products, any other count runs two chains here, 4 and -4 included.
        default:
            K<Ifma>::dbl_chains<2>(state, rounds);
            break;
    }
}
}  // namespace bench_lanes
MVT_LANES_IFMA_END
#endif

namespace bench_lanes {
// Outside the target region, because it must run on processors without IFMA.
bool ifma_available() noexcept { return mvt::curve::lanes::ifma::available(); }
#if !defined(MVT_LANES_IFMA)
// Empty versions for builds without the region: they leave state unchanged.
void ifma_mul_chains(uint64_t *, int, long) noexcept {}
void ifma_sqr_chains(uint64_t *, int, long) noexcept {}
void ifma_dbl_chains(uint64_t *, int, long) noexcept {}
#endif
}  // namespace bench_lanes
