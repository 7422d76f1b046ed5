// The AVX2 lanes' field modulo p (lane_field29.h: nine 29-bit limbs, R =
// 2^261) against libgcrypt: products and squares with their exact bound
// (below ab / 2^261 + 2p), the lazy sums and differences at the bounds
// their callers rely on, reduction, normalisation, canonical values, the
// zero test over every multiple of p a normalised element can be, and the
// conversion of values far above p to the 4 x 64-bit Fe; edge values (0, 1, p - 1, p,
// 2p - 1, values near 2^256 and 2^262, limbs at 2^30 - 1), lanes that
// differ and lanes that are all equal.
#include <gtest/gtest.h>

#include "lane_test_util.h"
#include "sm2/curve/curve.h"

namespace {

using namespace lanes_test;

constexpr int kLimbs = 9, kBits = 29;
constexpr uint64_t kMask29 = (uint64_t{1} << 29) - 1;

class LaneField29Test : public ::testing::Test {
protected:
    void SetUp() override {
        mvt_test::init_gcrypt();
        ops_ = field_backends(kLimbs);
        if (ops_.empty()) GTEST_SKIP() << "no AVX2 lanes on this processor or build";
        p_ = mpi_hex(curve_test::kPHex);
        rinv_ = inverse_power_of_two(261, p_);
    }
    Mpi value(const Elems &e, int lane) const { return lane_value(e, lane, kLimbs, kBits); }
    void set(Elems &e, int lane, const Mpi &v) const { set_lane(e, lane, v, kLimbs, kBits); }
    Mpi times_p(unsigned k) const {
        Mpi r;
        gcry_mpi_mul_ui(r.get(), p_.get(), k);
        return r;
    }
    // Normalised inputs worth a look: the edges up to 2^262 - 1, then
    // pseudo-random values below 2^256, in [p, 2p) and below 8p.
    std::vector<Mpi> values(int random_count) const {
        std::vector<Mpi> v;
        for (const char *h : {"00", "01", "02", "1FFFFFFF", "20000000",
                              "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE",    // p - 1
                              "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",    // 2^256 - 1
                              "010000000000000000000000000000000000000000000000000000000000000000",  // 2^256
                              "03FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",  // 2^258 - 1
                              "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",  // 2^262 - 1
                              "0000000FFFFFFFFFFFFF000000000000000FFFFFFFFFFFFF0000000000000000"})
            v.push_back(mpi_hex(h));
        for (unsigned k : {1u, 2u, 3u, 4u, 9u, 63u}) v.push_back(times_p(k));
        Mpi two_p_minus_1 = times_p(2);
        gcry_mpi_sub_ui(two_p_minus_1.get(), two_p_minus_1.get(), 1);
        v.push_back(std::move(two_p_minus_1));
        curve_test::Values gen(0x29);
        for (int i = 0; i < random_count; ++i) {
            Mpi x(gen.next());
            if (i % 3 == 1) {
                x = mod(x, p_);
                gcry_mpi_add(x.get(), x.get(), p_.get());  // [p, 2p)
            } else if (i % 3 == 2) {
                gcry_mpi_mul_ui(x.get(), mod(x, p_).get(), 8);
                x = mod(x, times_p(8));  // below 8p
            }
            v.push_back(std::move(x));
        }
        return v;
    }
    // a b / 2^261 mod p.
    Mpi mont(const Mpi &a, const Mpi &b) const { return montgomery_product(a, b, rinv_, p_); }
    // A product's limbs 0..7 below 2^29 and its value below ab / 2^261 + 2p.
    ::testing::AssertionResult product_bounded(const Elems &e, int lane, const Mpi &a, const Mpi &b) const {
        for (int i = 0; i < 8; ++i)
            if (e.l[i][lane] >> 29) return ::testing::AssertionFailure() << "limb " << i << " not normalised";
        Mpi lhs = value(e, lane), rhs, two_p = times_p(2);
        gcry_mpi_mul_2exp(lhs.get(), lhs.get(), 261);  // v 2^261 < ab + 2p 2^261
        gcry_mpi_mul(rhs.get(), a.get(), b.get());
        gcry_mpi_mul_2exp(two_p.get(), two_p.get(), 261);
        gcry_mpi_add(rhs.get(), rhs.get(), two_p.get());
        if (gcry_mpi_cmp(lhs.get(), rhs.get()) >= 0) return ::testing::AssertionFailure() << "value too big";
        return ::testing::AssertionSuccess();
    }
    // Limbs 0..7 below 2^29 and limb 8 below 2^30; below 2p too if reduced.
    ::testing::AssertionResult normalised(const Elems &e, int lane, bool reduced) const {
        for (int i = 0; i < 8; ++i)
            if (e.l[i][lane] >> 29) return ::testing::AssertionFailure() << "limb " << i << " not normalised";
        if (e.l[8][lane] >> 30) return ::testing::AssertionFailure() << "limb 8 too big";
        if (reduced && gcry_mpi_cmp(value(e, lane).get(), times_p(2).get()) >= 0)
            return ::testing::AssertionFailure() << "value >= 2p";
        return ::testing::AssertionSuccess();
    }
    std::vector<const Ops *> ops_;
    Mpi p_, rinv_;
};

// Every pair of values, four pairs a call, lanes all different; then every
// value in all lanes at once; then limbs at 2^30 - 1, the most a product
// takes.
TEST_F(LaneField29Test, ProductsAndSquaresMatchGcryptWithinTheirBound) {
    const std::vector<Mpi> v = values(30);
    for (const Ops *ops : ops_) {
        const int lanes = ops->lanes;
        products_over_pairs(
            *ops, v,
            [&](const Elems &prod, const Elems &sq, int l, const Mpi &x, const Mpi &y, const std::string &what) {
                ASSERT_TRUE(product_bounded(prod, l, x, y)) << what;
                ASSERT_TRUE(product_bounded(sq, l, x, x)) << what;
                ASSERT_TRUE(mpi_eq(mod(value(prod, l), p_), mont(x, y))) << what;
                ASSERT_TRUE(mpi_eq(mod(value(sq, l), p_), mont(x, x))) << what;
            });
        if (HasFatalFailure()) return;
        // Every limb 2^30 - 1 (not normalised; still a product's input).
        Elems top{}, prod{}, sq{};
        for (int i = 0; i < kLimbs; ++i)
            for (int l = 0; l < lanes; ++l) top.l[i][l] = (uint64_t{1} << 30) - 1;
        set(top, 1, v[5]);  // one lane p - 1 beside them
        ops->mul(prod, top, top);
        ops->sqr(sq, top);
        for (int l = 0; l < lanes; ++l) {
            const Mpi x = value(top, l);
            ASSERT_TRUE(product_bounded(prod, l, x, x)) << ops->name << " lane " << l;
            ASSERT_TRUE(product_bounded(sq, l, x, x)) << ops->name << " lane " << l;
            ASSERT_TRUE(mpi_eq(mod(value(prod, l), p_), mont(x, x))) << ops->name;
            ASSERT_TRUE(mpi_eq(mod(value(sq, l), p_), mont(x, x))) << ops->name;
        }
    }
}

// reduce() takes limbs 0..7 below 2^40 and limb 8 below 2^50; sub() a
// subtrahend of limbs below 2^32 and limb 8 below 2^29 - 33 (eight
// normalised elements below 31p in all) from limbs below 2^35;
// sub_reduced() a normalised subtrahend below 3.9p (limb 8 below 2^26 - 3).
TEST_F(LaneField29Test, LazySumsDifferencesAndReductionMatchGcrypt) {
    const uint64_t kLazyMax = (uint64_t{1} << 40) - 1, kLazyTopMax = (uint64_t{1} << 50) - 1;
    const uint64_t kMinuendMax = (uint64_t{1} << 35) - 1;
    const uint64_t kSubMax = (uint64_t{1} << 32) - 1, kSubTopMax = (uint64_t{1} << 29) - 34;
    const uint64_t kSmallTopMax = (uint64_t{1} << 26) - 4;
    curve_test::Values gen(2929);
    for (const Ops *ops : ops_) {
        const int lanes = ops->lanes;
        for (int round = 0; round < 96; ++round) {
            Elems lazy{}, a{}, b{}, c{}, n{}, red{}, diff{}, red_diff{}, small{}, norm_small{}, sum{}, red_sum{};
            for (int l = 0; l < lanes; ++l) {
                const Bytes32 r1 = gen.next(), r2 = gen.next();
                const int mode = (round + l) % 4;  // 0: random, 1: at the bounds, 2: zero, 3: small
                for (int i = 0; i < kLimbs; ++i) {
                    uint64_t x = 0, y = 0;
                    for (int k = 0; k < 8; ++k) {
                        x = (x << 8) | r1[(i * 8 + k) % 32];
                        y = (y << 8) | r2[(i * 8 + k + 3) % 32];
                    }
                    const uint64_t lazy_max = i < 8 ? kLazyMax : kLazyTopMax;
                    const uint64_t sub_max = i < 8 ? kSubMax : kSubTopMax;
                    const uint64_t small_max = i < 8 ? kMask29 : kSmallTopMax;
                    lazy.l[i][l] = mode == 1 ? lazy_max : mode == 2 ? 0 : (x % (lazy_max + 1)) >> (mode == 3 ? 20 : 0);
                    a.l[i][l] = mode == 1 ? kMinuendMax : mode == 2 ? 0 : x & kMinuendMax;
                    b.l[i][l] = mode == 1 ? sub_max : mode == 2 ? 0 : y % (sub_max + 1);
                    c.l[i][l] = mode == 1 ? small_max : mode == 2 ? 0 : y % (small_max + 1);
                    n.l[i][l] = mode == 1 ? kMask29 : mode == 2 ? 0 : x & kMask29;
                }
                n.l[8][l] &= (uint64_t{1} << 27) - 1;  // below 8p
            }
            ops->reduce(red, lazy);
            ops->sub(diff, a, b);
            ops->reduce(red_diff, diff);
            ops->sub_reduced(small, n, c);
            ops->normalise(norm_small, small);
            ops->add(sum, a, a);
            ops->reduce(red_sum, sum);
            for (int l = 0; l < lanes; ++l) {
                const std::string what = std::string(ops->name) + " round " + std::to_string(round);
                ASSERT_TRUE(normalised(red, l, true)) << what;
                ASSERT_TRUE(normalised(red_diff, l, true)) << what;
                ASSERT_TRUE(normalised(red_sum, l, true)) << what;
                ASSERT_TRUE(normalised(norm_small, l, false)) << what;
                for (int i = 0; i < kLimbs; ++i) {
                    ASSERT_EQ(diff.l[i][l] >> 40, 0u) << what << ": difference limb " << i;   // non-negative
                    ASSERT_EQ(small.l[i][l] >> 40, 0u) << what << ": difference limb " << i;  // non-negative
                }
                ASSERT_TRUE(mpi_eq(mod(value(red, l), p_), mod(value(lazy, l), p_))) << what;
                Mpi want;
                gcry_mpi_subm(want.get(), mod(value(a, l), p_).get(), mod(value(b, l), p_).get(), p_.get());
                ASSERT_TRUE(mpi_eq(mod(value(red_diff, l), p_), want)) << what;
                gcry_mpi_subm(want.get(), mod(value(n, l), p_).get(), mod(value(c, l), p_).get(), p_.get());
                ASSERT_TRUE(mpi_eq(mod(value(norm_small, l), p_), want)) << what;
                ASSERT_TRUE(mpi_eq(value(norm_small, l), value(small, l))) << what;  // the same value
                Mpi twice;
                gcry_mpi_addm(twice.get(), value(a, l).get(), value(a, l).get(), p_.get());
                ASSERT_TRUE(mpi_eq(mod(value(red_sum, l), p_), twice)) << what;
            }
        }
    }
}

// canonical() of reduced values; is_zero() of normalised values: every
// multiple of p up to 63p is zero, its neighbours are not.
TEST_F(LaneField29Test, CanonicalValuesAndZeroTest) {
    std::vector<Mpi> reduced;
    for (const Mpi &x : values(16))
        if (gcry_mpi_cmp(x.get(), times_p(2).get()) < 0) reduced.push_back(mod(x, times_p(2)));
    std::vector<Mpi> zeros, others;
    for (unsigned k = 0; k < 64; ++k) {
        zeros.push_back(times_p(k));
        Mpi up = times_p(k), down = times_p(k);
        gcry_mpi_add_ui(up.get(), up.get(), 1);
        others.push_back(std::move(up));
        if (k > 0) {
            gcry_mpi_sub_ui(down.get(), down.get(), 1);
            others.push_back(std::move(down));
        }
    }
    for (const Ops *ops : ops_) {
        const int lanes = ops->lanes;
        for (size_t start = 0; start < reduced.size(); start += lanes) {
            Elems a{}, c{};
            for (int l = 0; l < lanes; ++l) set(a, l, reduced[(start + l) % reduced.size()]);
            ops->canonical(c, a);
            for (int l = 0; l < lanes; ++l) {
                const Mpi &x = reduced[(start + l) % reduced.size()];
                ASSERT_TRUE(mpi_eq(value(c, l), mod(x, p_))) << ops->name << " " << mpi_hex_string(x);
                for (int i = 0; i < 8; ++i) ASSERT_EQ(c.l[i][l] >> 29, 0u);
            }
        }
        for (const auto *list : {&zeros, &others}) {
            for (size_t start = 0; start < list->size(); start += lanes) {
                Elems a{};
                for (int l = 0; l < lanes; ++l) set(a, l, (*list)[(start + l) % list->size()]);
                const unsigned zero = ops->is_zero(a);
                for (int l = 0; l < lanes; ++l)
                    ASSERT_EQ((zero >> l) & 1, list == &zeros ? 1u : 0u)
                        << ops->name << " " << mpi_hex_string((*list)[(start + l) % list->size()]);
            }
        }
    }
}

// A normalised value far above p (x + 62p, x + 63p: limb 8 near 2^30)
// comes back as the canonical Fe of x (the round trip and products of
// converted values: ConversionsAgreeWithFe in lane_field_test.cpp).
TEST_F(LaneField29Test, ValuesFarAbovePComeBackCanonical) {
    using mvt::curve::fe_from_bytes;
    curve_test::Values gen(29);
    for (const Ops *ops : ops_) {
        const int lanes = ops->lanes;
        Elems lx{}, big{};
        Fe x[kMaxLanes], got[kMaxLanes];
        for (int l = 0; l < lanes; ++l) {
            Bytes32 b = gen.next();
            b[0] &= 0x7f;  // below p
            ASSERT_TRUE(fe_from_bytes(x[l], b.data()));
        }
        ops->from_fe(lx, x);
        for (int l = 0; l < lanes; ++l) {
            Mpi v;
            gcry_mpi_add(v.get(), mod(value(lx, l), p_).get(), times_p(62 + l % 2).get());
            set(big, l, v);
            ASSERT_TRUE(normalised(big, l, false));
        }
        ops->to_fe(got, big);
        for (int l = 0; l < lanes; ++l)
            for (int w = 0; w < 4; ++w) ASSERT_EQ(got[l].v[w], x[l].v[w]) << ops->name << " lane " << l;
    }
}

TEST(Avx2Lanes, RunWhereTheProcessorHasAvx2) {
    if (avx2_ops() == nullptr) GTEST_SKIP() << "no AVX2 lanes on this processor or build: they are not run";
    SUCCEED();
}

}  // namespace
