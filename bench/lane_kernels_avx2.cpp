// The SM2 field product on AVX2 lanes, as a measurement beside the MULX/ADX
// product and the IFMA lanes (lane_kernels.h): four independent elements to
// a 256-bit register, limb-sliced (limb i of the four lanes in vector i), and
// VPMULUDQ's 32 x 32 -> 64-bit products. Not library code: it ships only if
// it wins (docs/design.md, "AVX2 lanes").
//
// Nine 29-bit limbs, least significant first; Montgomery form with R = 2^261
// (nine rounds of 29 bits): a lane element holds x 2^261 mod p, 32 times the
// Fe of the 4 x 64-bit code.
//
// Bounds. mul() and sqr() take limbs below 2^30 (so that a column of nine
// 60-bit products, the offset and the reduction's terms stay below 2^64) and
// return limbs 0..7 below 2^29 and a value below ab / 2^261 + 2p; for inputs
// below 2^258 that is below 2^255 + 2p < 2^258 again (limb 8 below 2^26), so
// products chain without a reduction in between.
//
// The reduction uses the shape of p: p = -1 mod 2^29, so a round's
// multiplier is the low limb m itself, and m (p + 1) = m (2^256 - 2^224 -
// 2^96 + 2^64) is shifted copies of m added into the columns, no product.
// Some are subtracted; AVX2 has no 64-bit arithmetic shift, so the columns
// are kept non-negative by adding O = p 2^261 (a multiple of p, so nothing
// to undo) with 2^52 borrowed into each of columns 3..16, more than the at
// most 2^50 + 2^38 a column loses.
//
// Operations for four products: 81 VPMULUDQ and 64 additions (the columns),
// 15 additions of the offset, 27 for the rounds' multipliers and carries, 56
// for their terms, 23 to carry the result down: 266 (ALU-bound on Zen 5:
// four vector ALUs, two of them multiply, two shift, give at least 67
// cycles). A square: 45 products, 28 additions and 8 doublings in place of
// the 145, 202 in all.
#include <cstdint>
#include <cstdio>

#include "common/cpu.h"
#include "lane_kernels.h"
#include "sm2/curve/domain.h"
#include "sm2/curve/field.h"

namespace bench_lanes {
namespace avx2 {

using mvt::curve::constants::U256;

inline constexpr int kLimbs = 9;
inline constexpr uint64_t kMask29 = (uint64_t{1} << 29) - 1;

// Nine 29-bit limbs of a 256-bit value.
struct Limbs29 {
    uint64_t v[kLimbs];
};
constexpr Limbs29 limbs29(const U256 &a) {
    Limbs29 r{};
    for (int i = 0; i < kLimbs; ++i) {
        const int bit = 29 * i, w = bit / 64, off = bit % 64;
        uint64_t x = a.v[w] >> off;
        if (off + 29 > 64 && w + 1 < 4) x |= a.v[w + 1] << (64 - off);
        r.v[i] = x & kMask29;
    }
    return r;
}

// O = p 2^261 as columns 0..17, with 2^52 moved down into each of 3..16.
struct Columns {
    uint64_t v[18];
};
constexpr Columns make_offset() {
    Columns o{};
    const Limbs29 p = limbs29(mvt::curve::constants::kP);
    for (int j = 0; j < kLimbs; ++j) o.v[9 + j] = p.v[j];
    for (int j = 3; j <= 16; ++j) {
        o.v[j] += uint64_t{1} << 52;
        o.v[j + 1] -= uint64_t{1} << 23;
    }
    return o;
}
inline constexpr Columns kOffset = make_offset();
static_assert(kOffset.v[17] < (uint64_t{1} << 24), "the top column keeps what the borrows leave");

}  // namespace avx2
}  // namespace bench_lanes

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "lane_chains.h"

namespace bench_lanes {
namespace avx2 {
namespace {

#define MVT_AVX2_INLINE __attribute__((always_inline)) inline
#define MVT_AVX2_UNROLL _Pragma("GCC unroll 20")

// One group of four lanes. Every operation is its own volatile asm
// statement, so that the instructions keep the order written below (rows,
// then each row's round): left to itself the compiler computes the
// products first and parks them on the stack, which the loads then limit.
struct Avx2 {
    static constexpr int kLanes = 4;
    using V = __m256i;
    static MVT_AVX2_INLINE V set1(uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
#define MVT_AVX2_OP(name, insn)                                      \
    static MVT_AVX2_INLINE V name(V a, V b) {                        \
        V r;                                                         \
        asm volatile(insn " %2, %1, %0" : "=x"(r) : "x"(a), "x"(b)); \
        return r;                                                    \
    }                                                                \
    static MVT_AVX2_INLINE V name##_mem(V a, const V &b) {           \
        V r;                                                         \
        asm volatile(insn " %2, %1, %0" : "=x"(r) : "x"(a), "m"(b)); \
        return r;                                                    \
    }
    MVT_AVX2_OP(mul, "vpmuludq")  // the low 32 bits of each 64
    MVT_AVX2_OP(add, "vpaddq")
    MVT_AVX2_OP(sub, "vpsubq")  // a - b
    MVT_AVX2_OP(band, "vpand")
#undef MVT_AVX2_OP
    template <int kBits>
    static MVT_AVX2_INLINE V srl(V a) {
        V r;
        asm volatile("vpsrlq %2, %1, %0" : "=x"(r) : "x"(a), "i"(kBits));
        return r;
    }
    template <int kBits>
    static MVT_AVX2_INLINE V sll(V a) {
        V r;
        asm volatile("vpsllq %2, %1, %0" : "=x"(r) : "x"(a), "i"(kBits));
        return r;
    }
    static MVT_AVX2_INLINE V load(const uint64_t *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
    static MVT_AVX2_INLINE void store(uint64_t *p, V a) { _mm256_storeu_si256(reinterpret_cast<V *>(p), a); }
};

// Two independent groups, the second's instruction beside the first's.
struct Avx2x2 {
    static constexpr int kLanes = 8;
    using I = Avx2;
    struct V {
        __m256i a, b;
    };
    static MVT_AVX2_INLINE V set1(uint64_t x) {
        const __m256i v = I::set1(x);
        return V{v, v};
    }
    static MVT_AVX2_INLINE V mul(V x, V y) { return V{I::mul(x.a, y.a), I::mul(x.b, y.b)}; }
    static MVT_AVX2_INLINE V mul_mem(V x, const V &y) { return V{I::mul_mem(x.a, y.a), I::mul_mem(x.b, y.b)}; }
    static MVT_AVX2_INLINE V add(V x, V y) { return V{I::add(x.a, y.a), I::add(x.b, y.b)}; }
    static MVT_AVX2_INLINE V add_mem(V x, const __m256i &c) { return V{I::add_mem(x.a, c), I::add_mem(x.b, c)}; }
    static MVT_AVX2_INLINE V sub(V x, V y) { return V{I::sub(x.a, y.a), I::sub(x.b, y.b)}; }
    static MVT_AVX2_INLINE V band(V x, V y) { return V{I::band(x.a, y.a), I::band(x.b, y.b)}; }
    template <int kBits>
    static MVT_AVX2_INLINE V srl(V x) {
        return V{I::srl<kBits>(x.a), I::srl<kBits>(x.b)};
    }
    template <int kBits>
    static MVT_AVX2_INLINE V sll(V x) {
        return V{I::sll<kBits>(x.a), I::sll<kBits>(x.b)};
    }
    static MVT_AVX2_INLINE V load(const uint64_t *p) { return V{I::load(p), I::load(p + 4)}; }
    static MVT_AVX2_INLINE void store(uint64_t *p, V x) {
        I::store(p, x.a);
        I::store(p + 4, x.b);
    }
};

// The offset's columns, each in all four lanes of a register's worth of
// memory (an operand of vpaddq).
struct alignas(32) OffsetLanes {
    uint64_t w[18][4];
    const __m256i &operator[](int k) const { return *reinterpret_cast<const __m256i *>(w[k]); }
};
constexpr OffsetLanes make_offset_lanes() {
    OffsetLanes o{};
    for (int k = 0; k < 18; ++k)
        for (int l = 0; l < 4; ++l) o.w[k][l] = kOffset.v[k];
    return o;
}
constexpr OffsetLanes kOffsetLanes = make_offset_lanes();

template <class B>
struct Field29 {
    using V = typename B::V;
    struct Fe {
        V l[kLimbs];
    };

    // r = ab / 2^261 mod p. Row i adds a_i b_j to columns i..i+8.
    static MVT_AVX2_INLINE void mul(Fe &r, const Fe &a, const Fe &b) {
        montgomery(
            r, [&](V t[18], int i) __attribute__((always_inline)) {
                MVT_AVX2_UNROLL
                for (int j = 0; j < kLimbs; ++j) accumulate(t, i, i + j, B::mul_mem(a.l[i], b.l[j]));
            });
    }

    // r = a^2 / 2^261 mod p. Row i adds a_i^2 and a_i (2 a_j), j > i, to
    // columns 2i..i+8.
    static MVT_AVX2_INLINE void sqr(Fe &r, const Fe &a) {
        Fe d;
        MVT_AVX2_UNROLL
        for (int j = 1; j < kLimbs; ++j) d.l[j] = B::add(a.l[j], a.l[j]);  // below 2^31
        montgomery(
            r, [&](V t[18], int i) __attribute__((always_inline)) {
                accumulate(t, i, 2 * i, B::mul(a.l[i], a.l[i]));
                MVT_AVX2_UNROLL
                for (int j = i + 1; j < kLimbs; ++j) accumulate(t, i, i + j, B::mul_mem(a.l[i], d.l[j]));
            });
    }

private:
    // t_k += p in row i; column k opens in row max(0, k - 8) with its
    // offset (zero below column 3).
    static MVT_AVX2_INLINE void accumulate(V t[18], int i, int k, V p) {
        if (i != (k > 8 ? k - 8 : 0))
            t[k] = B::add(t[k], p);
        else
            t[k] = k < 3 ? p : B::add_mem(p, kOffsetLanes[k]);
    }

    // Operand scanning with the reduction behind it: after row i, column i
    // is complete (later rows start at column i + 1), and round i clears
    // it: m = t_i mod 2^29 (p = -1 mod 2^29), its carry goes to t_(i+1),
    // and m (p + 1) 2^(29i) = m (2^6 at column i + 2, -2^9 at i + 3, -2^21
    // at i + 7, 2^24 at i + 8): 64 = 2 29 + 6, 96 = 3 29 + 9, 224 = 7 29 +
    // 21, 256 = 8 29 + 24; each term is below 2^53. So only columns i + 1..
    // i + 8 are open at a time, and the registers hold them. The carry goes
    // in after the next row's products, so that the chain of carries waits
    // on nothing else. Columns 9..17 are the result, carried down to 29 bits.
    template <class Row>
    static MVT_AVX2_INLINE void montgomery(Fe &r, Row row) {
        const V mask = B::set1(kMask29);
        V t[18], carry, m_prev;
        MVT_AVX2_UNROLL
        for (int i = 0; i < kLimbs; ++i) {
            row(t, i);
            if (i > 0) t[i] = B::add(t[i], carry);
            const V m = B::band(t[i], mask);
            carry = B::template srl<29>(t[i]);
            if (i == 0) {
                t[2] = B::add(t[2], B::template sll<6>(m));
                t[7] = B::sub(t[7], B::template sll<21>(m));
            } else {
                // m_i 2^6 - m_(i-1) 2^9 at column i + 2 and m_(i-1) 2^24 -
                // m_i 2^21 at i + 7 from one difference w = 8 m_(i-1) - m_i.
                const V w = B::sub(B::template sll<3>(m_prev), m);
                t[i + 2] = B::sub(t[i + 2], B::template sll<6>(w));
                t[i + 7] = B::add(t[i + 7], B::template sll<21>(w));
            }
            if (i == kLimbs - 1) {
                t[11] = B::sub(t[11], B::template sll<9>(m));
                t[16] = B::add(t[16], B::template sll<24>(m));
            }
            m_prev = m;
        }
        t[9] = B::add(t[9], carry);
        MVT_AVX2_UNROLL
        for (int k = 9; k < 16; ++k) {
            t[k + 1] = B::add(t[k + 1], B::template srl<29>(t[k]));
            r.l[k - 9] = B::band(t[k], mask);
        }
        r.l[7] = B::band(t[16], mask);
        r.l[8] = B::add_mem(B::template srl<29>(t[16]), kOffsetLanes[17]);
    }
};

template <class B, int kChains, bool kSquare>
void chains(uint64_t *state, long rounds) {
    using F = Field29<B>;
    constexpr int L = B::kLanes;
    typename F::Fe x[kChains], y;
    for (int c = 0; c < kChains; ++c)
        for (int i = 0; i < kLimbs; ++i) x[c].l[i] = B::load(state + kLimbs * L * c + L * i);
    for (int i = 0; i < kLimbs; ++i) y.l[i] = B::load(state + kLimbs * L * kChains + L * i);
    product_rounds<F, kSquare>(x, y, rounds);
    for (int c = 0; c < kChains; ++c)
        for (int i = 0; i < kLimbs; ++i) B::store(state + kLimbs * L * c + L * i, x[c].l[i]);
}

template <bool kSquare>
void run_chains(uint64_t *state, int chains_, long rounds) {
    switch (chains_) {
        case 1:
            chains<Avx2, 1, kSquare>(state, rounds);
            break;
        case 2:
            chains<Avx2, 2, kSquare>(state, rounds);
            break;
        case -2:
            chains<Avx2x2, 1, kSquare>(state, rounds);
            break;
        case -4:
            chains<Avx2x2, 2, kSquare>(state, rounds);
            break;
        default:
            chains<Avx2, 4, kSquare>(state, rounds);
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

#pragma GCC pop_options

namespace bench_lanes {
bool avx2_available() noexcept { return mvt::cpu::has(mvt::cpu::kAvx2); }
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

// A lane element's value: up to 2^271 for limbs below 2^30.
struct Wide {
    uint64_t w[5];
};

Wide value_of(const uint64_t limbs[avx2::kLimbs]) {
    Wide r{};
    for (int i = 0; i < avx2::kLimbs; ++i) {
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
Fe fe_of_lane(const uint64_t limbs[avx2::kLimbs]) {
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
void test_element(uint64_t limbs[avx2::kLimbs], int e, uint64_t &seed, bool lazy_allowed) {
    const auto set = [&](const U256 &v, uint64_t top) {
        const avx2::Limbs29 l = avx2::limbs29(v);
        for (int i = 0; i < avx2::kLimbs; ++i) limbs[i] = l.v[i];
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
                for (int i = 0; i < avx2::kLimbs; ++i) limbs[i] = (uint64_t{1} << 30) - 1;
                return;
            }
            break;
        case 7:
            return set(mvt::curve::constants::shift_mod(mvt::curve::constants::kOne256, 261, kP), 0);
        default:
            break;
    }
    for (int i = 0; i < avx2::kLimbs; ++i) limbs[i] = next(seed) & (i < 8 ? avx2::kMask29 : (1u << 26) - 1);
}

// Every lane of every chain shape, beside fe_mul and fe_sqr on the same
// values: one round with lazy inputs among the edges, or three rounds (each
// result the next input) from inputs below 2^258.
bool check_shape(int chains, bool square, long rounds, uint64_t &seed) {
    const int groups = chains < 0 ? -chains : chains;
    const int lanes_per_chain = chains < 0 ? 8 : 4;
    const int n_chains = groups * 4 / lanes_per_chain;
    uint64_t state[avx2::kLimbs * 8 * 5];
    for (int trial = 0; trial < 64; ++trial) {
        // Elements 0..n_chains: the chains' x, then y.
        Fe x[16], y[8];
        for (int c = 0; c <= n_chains; ++c) {
            for (int l = 0; l < lanes_per_chain; ++l) {
                uint64_t limbs[avx2::kLimbs];
                const int edge = (trial * 5 + c * 3 + l) % 23;  // lanes meet the edges in many pairings
                test_element(limbs, edge, seed, rounds == 1);
                for (int i = 0; i < avx2::kLimbs; ++i)
                    state[avx2::kLimbs * lanes_per_chain * c + lanes_per_chain * i + l] = limbs[i];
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
                uint64_t limbs[avx2::kLimbs];
                bool bounded = true;
                for (int i = 0; i < avx2::kLimbs; ++i) {
                    limbs[i] = state[avx2::kLimbs * lanes_per_chain * c + lanes_per_chain * i + l];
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
            for (const int chains : {1, 2, 4, -2, -4})
                if (!check_shape(chains, square, rounds, seed)) return false;
    return true;
}

}  // namespace bench_lanes
