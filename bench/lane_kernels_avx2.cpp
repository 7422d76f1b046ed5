// The AVX2 lane field's product (src/sm2/curve/lanes/lane_field29.h: four
// lanes to a 256-bit register, nine 29-bit limbs, Montgomery factor 2^261,
// VPMULUDQ's 32 x 32 -> 64-bit products) over independent chains, as a
// measurement beside the MULX/ADX product and the IFMA lanes
// (lane_kernels.h), and its check against fe_mul and fe_sqr.
//
// Operations for four products: 81 VPMULUDQ and 64 additions (the columns),
// 15 additions of the offset, 27 for the rounds' multipliers and carries, 56
// for their terms, 23 to carry the result down: 266 (ALU-bound on Zen 5:
// four vector ALUs, two of them multiply, two shift, give at least 67
// cycles). A square: 45 products, 28 additions and 8 doublings in place of
// the 145, 202 in all. Two groups of four lanes in each instruction (as the
// IFMA lanes' sixteen) measured slower: the columns of one product fill the
// sixteen registers.
#include <cstdint>
#include <cstdio>

#include "common/cpu.h"
#include "lane_kernels.h"
#include "sm2/curve/domain.h"
#include "sm2/curve/field.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/lanes/target.h"

#if defined(MVT_LANES_AVX2)

MVT_LANES_AVX2_BEGIN
#include "lane_chains.h"
#include "sm2/curve/lanes/avx2.h"
#include "sm2/curve/lanes/lane_field29.h"

namespace bench_lanes {
namespace avx2 {
namespace {

using mvt::curve::lanes::Avx2;
using F = mvt::curve::lanes::Field29<Avx2>;
constexpr int kLimbs = F::kLimbs;
constexpr int L = Avx2::kLanes;

template <int kChains, bool kSquare>
void chains(uint64_t *state, long rounds) {
    F::Fe x[kChains], y;
    for (int c = 0; c < kChains; ++c)
        for (int i = 0; i < kLimbs; ++i) x[c].l[i] = Avx2::load(state + kLimbs * L * c + L * i);
    for (int i = 0; i < kLimbs; ++i) y.l[i] = Avx2::load(state + kLimbs * L * kChains + L * i);
    product_rounds<F, kSquare>(x, y, rounds);
    for (int c = 0; c < kChains; ++c)
        for (int i = 0; i < kLimbs; ++i) Avx2::store(state + kLimbs * L * c + L * i, x[c].l[i]);
}

template <bool kSquare>
void run_chains(uint64_t *state, int chains_, long rounds) {
    switch (chains_) {
        case 1:
            chains<1, kSquare>(state, rounds);
            break;
        case 2:
            chains<2, kSquare>(state, rounds);
            break;
        default:
            chains<4, kSquare>(state, rounds);
            break;
    }
}

}  // namespace
}  // namespace avx2

void avx2_mul_chains(uint64_t *state, int chains, long rounds) noexcept {
    avx2::run_chains<false>(state, chains, rounds);
}
void avx2_sqr_chains(uint64_t *state, int chains, long rounds) noexcept {
    avx2::run_chains<true>(state, chains, rounds);
}

}  // namespace bench_lanes
MVT_LANES_AVX2_END

namespace bench_lanes {
bool avx2_available() noexcept { return mvt::curve::lanes::avx2::available(); }
}  // namespace bench_lanes

#else

namespace bench_lanes {
bool avx2_available() noexcept { return false; }
void avx2_mul_chains(uint64_t *, int, long) noexcept {}
void avx2_sqr_chains(uint64_t *, int, long) noexcept {}
}  // namespace bench_lanes

#endif

// ---- the check against fe_mul and fe_sqr, plain code ----

namespace bench_lanes {
namespace {

using mvt::curve::Fe;
using mvt::curve::constants::kP;
using mvt::curve::constants::U256;
constexpr int kLimbs29 = mvt::curve::lanes::field29_constants::kLimbs;

// A lane element's value: up to 2^271 for limbs below 2^30.
struct Wide {
    uint64_t w[5];
};

Wide value_of(const uint64_t limbs[kLimbs29]) {
    Wide r{};
    for (int i = 0; i < kLimbs29; ++i) {
        const int bit = 29 * i, w = bit / 64, off = bit % 64;
        unsigned __int128 x = static_cast<unsigned __int128>(limbs[i]) << off;
        for (int k = w; k < 5 && x != 0; ++k) {
            x += r.w[k];
            r.w[k] = static_cast<uint64_t>(x);
            x >>= 64;
        }
    }
    return r;
}

// x mod p by subtraction (a test: variable time is fine).
U256 mod_p(Wide x) {
    const uint64_t p[5] = {kP.v[0], kP.v[1], kP.v[2], kP.v[3], 0};
    for (;;) {
        bool below = false;
        for (int k = 4; k >= 0; --k) {
            if (x.w[k] != p[k]) {
                below = x.w[k] < p[k];
                break;
            }
        }
        if (below) return U256{{x.w[0], x.w[1], x.w[2], x.w[3]}};
        uint64_t borrow = 0;
        for (int k = 0; k < 5; ++k) {
            const unsigned __int128 d = static_cast<unsigned __int128>(x.w[k]) - p[k] - borrow;
            x.w[k] = static_cast<uint64_t>(d);
            borrow = static_cast<uint64_t>(d >> 64) & 1;
        }
    }
}

// The Fe (x 2^256) of a lane value (x 2^261): c / 32 = c 2^251 / 2^256.
Fe fe_of_lane(const uint64_t limbs[kLimbs29]) {
    const U256 c = mod_p(value_of(limbs));
    Fe a{{c.v[0], c.v[1], c.v[2], c.v[3]}}, r;
    const Fe two_251{{0, 0, 0, uint64_t{1} << 59}};
    mvt::curve::fe_mul(r, a, two_251);
    return r;
}

uint64_t next(uint64_t &s) {  // splitmix64
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Lane element e of a test: the edges first (0, 1, p - 1, p, 2^256 - 1,
// 2^258 - 1, every limb 2^30 - 1, one = 2^261 mod p), then random values
// below 2^258.
void test_element(uint64_t limbs[kLimbs29], int e, uint64_t &seed, bool lazy_allowed) {
    const auto set = [&](const U256 &v, uint64_t top) {
        const mvt::curve::lanes::Limbs29 l = mvt::curve::lanes::field29_constants::limbs29(v);
        for (int i = 0; i < kLimbs29; ++i) limbs[i] = l.v[i];
        limbs[8] |= top << 24;  // bits 256 and up
    };
    const U256 pm1{{kP.v[0] - 1, kP.v[1], kP.v[2], kP.v[3]}}, ones{{~0ull, ~0ull, ~0ull, ~0ull}};
    switch (e) {
        case 0:
            return set(U256{}, 0);
        case 1:
            return set(U256{{1, 0, 0, 0}}, 0);
        case 2:
            return set(pm1, 0);
        case 3:
            return set(kP, 0);
        case 4:
            return set(ones, 0);
        case 5:
            return set(ones, 3);
        case 6:
            if (lazy_allowed) {
                for (int i = 0; i < kLimbs29; ++i) limbs[i] = (uint64_t{1} << 30) - 1;
                return;
            }
            break;
        case 7:
            return set(mvt::curve::constants::shift_mod(mvt::curve::constants::kOne256, 261, kP), 0);
        default:
            break;
    }
    for (int i = 0; i < kLimbs29; ++i)
        limbs[i] = next(seed) & (i < 8 ? mvt::curve::lanes::field29_constants::kMask29 : (1u << 26) - 1);
}

// Every lane of every chain shape, beside fe_mul and fe_sqr on the same
// values: one round with lazy inputs among the edges, or three rounds (each
// result the next input) from inputs below 2^258.
bool check_shape(int chains, bool square, long rounds, uint64_t &seed) {
    constexpr int lanes_per_chain = 4;
    const int n_chains = chains;
    uint64_t state[kLimbs29 * 4 * 5];
    for (int trial = 0; trial < 64; ++trial) {
        // Elements 0..n_chains: the chains' x, then y.
        Fe x[16], y[4];
        for (int c = 0; c <= n_chains; ++c) {
            for (int l = 0; l < lanes_per_chain; ++l) {
                uint64_t limbs[kLimbs29];
                const int edge = (trial * 5 + c * 3 + l) % 23;  // lanes meet the edges in many pairings
                test_element(limbs, edge, seed, rounds == 1);
                for (int i = 0; i < kLimbs29; ++i)
                    state[kLimbs29 * lanes_per_chain * c + lanes_per_chain * i + l] = limbs[i];
                (c < n_chains ? x[c * lanes_per_chain + l] : y[l]) = fe_of_lane(limbs);
            }
        }
        if (square)
            avx2_sqr_chains(state, chains, rounds);
        else
            avx2_mul_chains(state, chains, rounds);
        for (int c = 0; c < n_chains; ++c) {
            for (int l = 0; l < lanes_per_chain; ++l) {
                Fe want = x[c * lanes_per_chain + l];
                for (long r = 0; r < rounds; ++r) {
                    if (square)
                        mvt::curve::fe_sqr(want, want);
                    else
                        mvt::curve::fe_mul(want, want, y[l]);
                }
                uint64_t limbs[kLimbs29];
                bool bounded = true;
                for (int i = 0; i < kLimbs29; ++i) {
                    limbs[i] = state[kLimbs29 * lanes_per_chain * c + lanes_per_chain * i + l];
                    // limb 8: below 2^26 for inputs below 2^258
                    bounded = bounded && (i < 8 ? limbs[i] < (1u << 30) : rounds == 1 || limbs[i] < (1u << 26));
                }
                const Fe got = fe_of_lane(limbs);
                bool same = true;
                for (int i = 0; i < 4; ++i) same = same && got.v[i] == want.v[i];
                if (!same || !bounded) {
                    std::fprintf(stderr, "AVX2 lanes: %s, chains %d, rounds %ld, trial %d, chain %d, lane %d: %s\n",
                                 square ? "sqr" : "mul", chains, rounds, trial, c, l, same ? "out of bounds" : "wrong");
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

bool avx2_check() noexcept {
    if (!avx2_available()) return true;
    uint64_t seed = 1;
    for (const bool square : {false, true})
        for (const long rounds : {1L, 3L})
            for (const int chains : {1, 2, 4})
                if (!check_shape(chains, square, rounds, seed)) return false;
    return true;
}

}  // namespace bench_lanes
