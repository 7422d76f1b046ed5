// The IFMA lanes beside the 4 x 64-bit code: field products (each lane's
// product counted as one item, beside BM_curve_ours_fe_mul_throughput, and
// beside the AVX2 products of lane_kernels_avx2.cpp), and
// sixteen k G, k P and s G + t P per call (items: the lanes), on the IFMA
// and on the AVX2 lanes, beside the one-shot operations of bench_curve.cpp.
// Run pinned, interleaved, e.g.
//   taskset -c 2 mvt_bench --benchmark_filter='lanes|curve_ours'
//     --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "lane_kernels.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/point.h"

namespace {

using namespace mvt::curve;

bool skip_without_ifma(benchmark::State &state) {
    if (bench_lanes::ifma_available()) return false;
    state.SkipWithError("no AVX-512 IFMA on this processor");
    return true;
}

// Reduced starting values: a few lane elements of modest size.
void fill_state(uint64_t *s, int elements) {
    for (int e = 0; e < elements; ++e)
        for (int i = 0; i < 5; ++i)
            for (int l = 0; l < 8; ++l)
                s[40 * e + 8 * i + l] = (0x9e3779b97f4a7c15ull * (e * 40 + i * 8 + l + 1)) >> (i == 4 ? 17 : 12);
}

constexpr long kRounds = 64;

void BM_lanes_ifma_fe_mul_throughput(benchmark::State &state) {
    if (skip_without_ifma(state)) return;
    const int chains = static_cast<int>(state.range(0));
    uint64_t s[40 * 5];
    fill_state(s, 5);
    for (auto _ : state) {
        bench_lanes::ifma_mul_chains(s, chains, kRounds);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds * (chains < 0 ? -chains : chains) * 8);
}
// Arg: independent chains of eight lanes; negative: interleaved (Ifma2).
BENCHMARK(BM_lanes_ifma_fe_mul_throughput)->Arg(1)->Arg(2)->Arg(4)->Arg(-2)->Arg(-4);

void BM_lanes_ifma_fe_sqr_throughput(benchmark::State &state) {
    if (skip_without_ifma(state)) return;
    const int chains = static_cast<int>(state.range(0));
    uint64_t s[40 * 5];
    fill_state(s, 5);
    for (auto _ : state) {
        bench_lanes::ifma_sqr_chains(s, chains, kRounds);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds * (chains < 0 ? -chains : chains) * 8);
}
BENCHMARK(BM_lanes_ifma_fe_sqr_throughput)->Arg(1)->Arg(2)->Arg(4)->Arg(-2)->Arg(-4);

// The AVX2 product on four lanes (lane_kernels_avx2.cpp), checked against
// fe_mul and fe_sqr before its first run.
bool skip_without_avx2(benchmark::State &state) {
    if (!bench_lanes::avx2_available()) {
        state.SkipWithError("no AVX2 kernel in this build or processor");
        return true;
    }
    static const bool checked = bench_lanes::avx2_check();
    if (!checked) state.SkipWithError("the AVX2 product differs from fe_mul");
    return !checked;
}

// Starting values below 2^256 (9 x 4 words an element): every limb below
// 2^24; the products fill them out.
void fill_state_29(uint64_t *s, int words) {
    for (int w = 0; w < words; ++w) s[w] = (0x9e3779b97f4a7c15ull * (w + 1)) >> 40;
}

template <void (*kKernel)(uint64_t *, int, long)>
void avx2_chains(benchmark::State &state) {
    if (skip_without_avx2(state)) return;
    const int chains = static_cast<int>(state.range(0));
    uint64_t s[9 * 4 * 5];
    fill_state_29(s, 9 * 4 * 5);
    for (auto _ : state) {
        kKernel(s, chains, kRounds);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds * chains * 4);
}
void BM_lanes_avx2_fe_mul_throughput(benchmark::State &state) { avx2_chains<bench_lanes::avx2_mul_chains>(state); }
void BM_lanes_avx2_fe_sqr_throughput(benchmark::State &state) { avx2_chains<bench_lanes::avx2_sqr_chains>(state); }
// Arg: independent chains of four lanes.
BENCHMARK(BM_lanes_avx2_fe_mul_throughput)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_lanes_avx2_fe_sqr_throughput)->Arg(1)->Arg(2)->Arg(4);

// Doublings (items: one lane's doubling), beside BM_curve_ours_point_double.
void BM_lanes_ifma_point_double(benchmark::State &state) {
    if (skip_without_ifma(state)) return;
    const int chains = static_cast<int>(state.range(0));
    uint64_t s[120 * 2];
    fill_state(s, 6);
    for (auto _ : state) {
        bench_lanes::ifma_dbl_chains(s, chains, kRounds);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds * (chains < 0 ? -chains : chains) * 8);
}
BENCHMARK(BM_lanes_ifma_point_double)->Arg(1)->Arg(2)->Arg(-2);

void BM_curve_ours_point_double(benchmark::State &state) {
    JacobianPoint p;
    point_from_affine(p, generator());
    for (auto _ : state) {
        point_double(p, p);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_curve_ours_point_double);

// Sixteen scalars, full size and different.
void lane_scalars(Scalar k[16], uint64_t seed) {
    for (int l = 0; l < 16; ++l) {
        uint8_t b[32];
        for (int i = 0; i < 32; ++i)
            b[i] = static_cast<uint8_t>((seed * 0x9e3779b97f4a7c15ull * (l + 1) >> (i % 56)) + i);
        b[0] &= 0x7f;
        scalar_reduce_bytes(k[l], b);
    }
}
void lane_points(AffinePoint p[16]) {
    Scalar k[16];
    lane_scalars(k, 7);
    for (int l = 0; l < 16; ++l) {
        JacobianPoint j;
        base_mul(j, k[l]);
        point_to_affine(p[l], j);
    }
}

// Arg: lanes a pass (8 or 16); 16 items a call (two passes of 8 lanes, or one of 16).
lanes::Width width_of(const benchmark::State &state) {
    return state.range(0) == 8 ? lanes::Width::k8 : lanes::Width::k16;
}

// Sixteen items a call of k G, k P and s G + t P through run.
template <class Run>
void lane_base_mul(benchmark::State &state, Run run) {
    Scalar k[16];
    AffinePoint out[16];
    lane_scalars(k, 1);
    for (auto _ : state) {
        run(out, k);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
template <class Run>
void lane_point_mul(benchmark::State &state, Run run) {
    Scalar k[16];
    AffinePoint p[16], out[16];
    lane_scalars(k, 2);
    lane_points(p);
    for (auto _ : state) {
        run(out, p, k);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
template <class Run>
void lane_joint_mul(benchmark::State &state, Run run) {
    Scalar s[16], t[16];
    AffinePoint p[16];
    JacobianPoint out[16];
    lane_scalars(s, 3);
    lane_scalars(t, 4);
    lane_points(p);
    for (auto _ : state) {
        run(out, s, t, p);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 16);
}

void BM_lanes_ifma_base_mul(benchmark::State &state) {
    if (skip_without_ifma(state)) return;
    lane_base_mul(state,
                  [&](AffinePoint *out, const Scalar *k) { lanes::base_mul_lanes(out, k, 16, width_of(state)); });
}
BENCHMARK(BM_lanes_ifma_base_mul)->Arg(8)->Arg(16);

void BM_lanes_ifma_point_mul(benchmark::State &state) {
    if (skip_without_ifma(state)) return;
    lane_point_mul(state, [&](AffinePoint *out, const AffinePoint *p, const Scalar *k) {
        lanes::point_mul_lanes(out, p, k, 16, width_of(state));
    });
}
BENCHMARK(BM_lanes_ifma_point_mul)->Arg(8)->Arg(16);

void BM_lanes_ifma_joint_mul(benchmark::State &state) {
    if (skip_without_ifma(state)) return;
    lane_joint_mul(state, [&](JacobianPoint *out, const Scalar *s, const Scalar *t, const AffinePoint *p) {
        lanes::joint_mul_lanes_vartime(out, s, t, p, 16, width_of(state));
    });
}
BENCHMARK(BM_lanes_ifma_joint_mul)->Arg(8)->Arg(16);

// The same on the AVX2 lanes (four a pass), beside the one-shot code below.
bool skip_without_avx2_lanes(benchmark::State &state) {
    if (lanes::avx2::available()) return false;
    state.SkipWithError("no AVX2 lanes in this build or processor");
    return true;
}
void BM_lanes_avx2_base_mul(benchmark::State &state) {
    if (skip_without_avx2_lanes(state)) return;
    lane_base_mul(state, [](AffinePoint *out, const Scalar *k) { lanes::avx2::base_mul_lanes(out, k, 16); });
}
BENCHMARK(BM_lanes_avx2_base_mul);
void BM_lanes_avx2_point_mul(benchmark::State &state) {
    if (skip_without_avx2_lanes(state)) return;
    lane_point_mul(state, [](AffinePoint *out, const AffinePoint *p, const Scalar *k) {
        lanes::avx2::point_mul_lanes(out, p, k, 16);
    });
}
BENCHMARK(BM_lanes_avx2_point_mul);
void BM_lanes_avx2_joint_mul(benchmark::State &state) {
    if (skip_without_avx2_lanes(state)) return;
    lane_joint_mul(state, [](JacobianPoint *out, const Scalar *s, const Scalar *t, const AffinePoint *p) {
        lanes::avx2::joint_mul_lanes_vartime(out, s, t, p, 16);
    });
}
BENCHMARK(BM_lanes_avx2_joint_mul);

// The one-shot counterparts with affine output, one item a call.
void BM_curve_ours_point_mul_affine(benchmark::State &state) {
    Scalar k[16];
    AffinePoint p[16], out;
    lane_scalars(k, 2);
    lane_points(p);
    JacobianPoint r;
    for (auto _ : state) {
        point_mul(r, p[0], k[0]);
        point_to_affine(out, r);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_curve_ours_point_mul_affine);

void BM_curve_ours_joint_mul_affine(benchmark::State &state) {
    Scalar s[16], t[16];
    AffinePoint p[16], out;
    lane_scalars(s, 3);
    lane_scalars(t, 4);
    lane_points(p);
    JacobianPoint r;
    for (auto _ : state) {
        joint_mul(r, s[0], t[0], p[0]);
        point_to_affine(out, r);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_curve_ours_joint_mul_affine);

// The scalar code's k G for a batch (the nonce pool's fill without lanes):
// Arg affine points, one inversion a window shared by all of them.
void BM_curve_ours_base_mul_affine_batch(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Scalar k[kBaseBatchMax];
    AffinePoint out[kBaseBatchMax];
    for (int i = 0; i < count; i += 16) lane_scalars(k + i, 1 + i);
    BaseBatchScratch scratch;
    for (auto _ : state) {
        base_mul_affine_batch(out, k, count, scratch);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_curve_ours_base_mul_affine_batch)->Arg(16)->Arg(kBaseBatchMax);

}  // namespace

namespace {
// One k G spread over the lanes, affine (beside BM_curve_ours_keygen_point).
void BM_lanes_ifma_base_mul_one(benchmark::State &state) {
    if (skip_without_ifma(state)) return;
    Scalar k[16];
    lane_scalars(k, 5);
    AffinePoint out;
    for (auto _ : state) {
        lanes::base_mul_one(out, k[0]);
        benchmark::DoNotOptimize(out);
        k[0].v[0] ^= out.x.v[0] & 0xff;  // vary k a little, stays below n
    }
}
BENCHMARK(BM_lanes_ifma_base_mul_one);
}  // namespace
