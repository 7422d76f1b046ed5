// The lane field of 52-bit limbs (lane_field.h) modulo p against libgcrypt,
// on the portable and IFMA backends: products, squares, the lazy sums and
// differences and their reduction, canonical values, zero tests and the
// conversions to and from the 4 x 64-bit Fe (those on the AVX2 field too), on
// edge values (0, 1, p - 1, p, 2p - 1, values near 2^256, limbs at their
// bounds), on lanes that differ and on lanes that are all equal.
#include <gtest/gtest.h>

#include "lane_test_util.h"
#include "sm2/curve/curve.h"

namespace {

using namespace lanes_test;

const char *const kP = curve_test::kPHex;

// Reduced inputs (below 2p) worth a look, as hex values.
const char *const kEdges[] = {
    "00",
    "01",
    "02",
    "0FFFFFFFFFFFFF",                                                      // 2^52 - 1
    "10000000000000",                                                      // 2^52
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE",    // p - 1
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",    // p
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000010000000000000000",    // p + 1
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",    // 2^256 - 1
    "010000000000000000000000000000000000000000000000000000000000000000",  // 2^256
    "01FFFFFFFDFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE00000001FFFFFFFFFFFFFFFD",  // 2p - 1
    "8000000000000000000000000000000000000000000000000000000000000000",
    "0000000FFFFFFFFFFFFF000000000000000FFFFFFFFFFFFF0000000000000000",
};

class LaneFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        mvt_test::init_gcrypt();
        p_ = mpi_hex(kP);
        rinv_ = inverse_power_of_two(260, p_);
    }
    // Reduced values: the edges, then pseudo-random ones below 2^256 and in
    // [2^256, 2p).
    std::vector<Mpi> values(int random_count) const {
        std::vector<Mpi> v;
        for (const char *h : kEdges) v.push_back(mpi_hex(h));
        curve_test::Values gen(0x1a2b);
        for (int i = 0; i < random_count; ++i) {
            Mpi x(gen.next());
            if (i % 3 == 2) {
                x = mod(x, p_);
                gcry_mpi_add(x.get(), x.get(), p_.get());  // [p, 2p)
            }
            v.push_back(std::move(x));
        }
        return v;
    }
    // a b / 2^260 mod p.
    Mpi mont(const Mpi &a, const Mpi &b) const { return montgomery_product(a, b, rinv_, p_); }
    Mpi p_, rinv_;
};

// Every pair of values, eight pairs a call, lanes all different; then every
// value in all eight lanes at once.
TEST_F(LaneFieldTest, ProductsAndSquaresMatchGcrypt) {
    const std::vector<Mpi> v = values(40);
    for (const Ops *ops : field_backends(5)) {
        products_over_pairs(
            *ops, v,
            [&](const Elems &prod, const Elems &sq, int l, const Mpi &x, const Mpi &y, const std::string &what) {
                ASSERT_TRUE(is_reduced(prod, l, p_)) << what;
                ASSERT_TRUE(is_reduced(sq, l, p_)) << what;
                ASSERT_TRUE(mpi_eq(mod(lane_value(prod, l), p_), mont(x, y))) << what;
                ASSERT_TRUE(mpi_eq(mod(lane_value(sq, l), p_), mont(x, x))) << what;
            });
        if (HasFatalFailure()) return;
    }
}

// reduce() takes any limbs below 2^61; sub() any subtrahend with limbs
// below 2^56 and limb 4 below 2^53 - 2^22, and a minuend below 2^60 a limb.
TEST_F(LaneFieldTest, LazySumsDifferencesAndReductionMatchGcrypt) {
    const uint64_t kLazyMax = (uint64_t{1} << 61) - 1;
    const uint64_t kMinuendMax = (uint64_t{1} << 60) - 1;
    const uint64_t kSubMax = (uint64_t{1} << 56) - 1, kSubTopMax = (uint64_t{1} << 53) - (uint64_t{1} << 22) - 1;
    curve_test::Values gen(77);
    for (const Ops *ops : field_backends(5)) {
        const int lanes = ops->lanes;
        for (int round = 0; round < 64; ++round) {
            Elems lazy{}, a{}, b{}, red{}, diff{}, sum{}, red_sum{}, red_diff{};
            for (int l = 0; l < lanes; ++l) {
                const Bytes32 r1 = gen.next(), r2 = gen.next();
                for (int i = 0; i < 5; ++i) {
                    uint64_t x = 0, y = 0;
                    for (int k = 0; k < 8; ++k) {
                        x = (x << 8) | r1[(i * 8 + k) % 32];
                        y = (y << 8) | r2[(i * 8 + k + 3) % 32];
                    }
                    const int mode = (round + l) % 4;  // 0: random, 1: at the bounds, 2: zero, 3: small
                    const uint64_t top = i < 4 ? kSubMax : kSubTopMax;
                    lazy.l[i][l] = mode == 1 ? kLazyMax : mode == 2 ? 0 : (x & kLazyMax) >> (mode == 3 ? 40 : 0);
                    a.l[i][l] = mode == 1 ? kMinuendMax : mode == 2 ? 0 : x & kMinuendMax;
                    b.l[i][l] = mode == 1 ? top : mode == 2 ? 0 : y % (top + 1);
                }
            }
            ops->reduce(red, lazy);
            ops->sub(diff, a, b);
            ops->reduce(red_diff, diff);
            ops->add(sum, a, a);
            ops->reduce(red_sum, sum);
            for (int l = 0; l < lanes; ++l) {
                const std::string what = std::string(ops->name) + " round " + std::to_string(round);
                ASSERT_TRUE(is_reduced(red, l, p_)) << what;
                ASSERT_TRUE(is_reduced(red_diff, l, p_)) << what;
                ASSERT_TRUE(is_reduced(red_sum, l, p_)) << what;
                for (int i = 0; i < 5; ++i) ASSERT_EQ(diff.l[i][l] >> 61, 0u) << what << ": difference limb " << i;
                ASSERT_TRUE(mpi_eq(mod(lane_value(red, l), p_), mod(lane_value(lazy, l), p_))) << what;
                Mpi want;
                gcry_mpi_subm(want.get(), mod(lane_value(a, l), p_).get(), mod(lane_value(b, l), p_).get(), p_.get());
                ASSERT_TRUE(mpi_eq(mod(lane_value(red_diff, l), p_), want)) << what;
                Mpi twice;
                gcry_mpi_addm(twice.get(), lane_value(a, l).get(), lane_value(a, l).get(), p_.get());
                ASSERT_TRUE(mpi_eq(mod(lane_value(red_sum, l), p_), twice)) << what;
            }
        }
    }
}

TEST_F(LaneFieldTest, CanonicalValuesAndZeroTest) {
    const std::vector<Mpi> v = values(16);
    for (const Ops *ops : field_backends(5)) {
        const int lanes = ops->lanes;
        for (size_t start = 0; start < v.size(); start += lanes) {
            Elems a{}, c{};
            for (int l = 0; l < lanes; ++l) set_lane(a, l, v[(start + l) % v.size()]);
            ops->canonical(c, a);
            const unsigned zero = ops->is_zero(a);
            for (int l = 0; l < lanes; ++l) {
                const Mpi &x = v[(start + l) % v.size()];
                ASSERT_TRUE(mpi_eq(lane_value(c, l), mod(x, p_))) << ops->name << " " << mpi_hex_string(x);
                for (int i = 0; i < 4; ++i) ASSERT_EQ(c.l[i][l] >> 52, 0u);
                const bool want_zero = gcry_mpi_cmp_ui(mod(x, p_).get(), 0) == 0;
                ASSERT_EQ(((zero >> l) & 1) != 0, want_zero) << ops->name << " " << mpi_hex_string(x);
            }
        }
    }
}

// The zero test sees 0, p and 2p (a Z below 3p).
TEST_F(LaneFieldTest, ZeroTestSeesEveryMultipleOfP) {
    const char *const cases[] = {"00", kP, "01FFFFFFFDFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE00000001FFFFFFFFFFFFFFFE",
                                 "01FFFFFFFDFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE00000001FFFFFFFFFFFFFFFF", "01"};
    for (const Ops *ops : field_backends(5)) {
        Elems a{};
        for (int l = 0; l < ops->lanes; ++l) set_lane(a, l, mpi_hex(cases[l % 5]));
        const unsigned zero = ops->is_zero(a);
        for (int l = 0; l < ops->lanes; ++l)
            ASSERT_EQ((zero >> l) & 1, l % 5 < 3 ? 1u : 0u) << ops->name << " " << cases[l % 5];
    }
}

// Fe (x 2^256 mod p) -> lanes (x 2^260 mod p, or x 2^261 mod p with 29-bit
// limbs) -> Fe is the identity, and a lane product of converted values is
// the Fe product: every backend.
TEST_F(LaneFieldTest, ConversionsAgreeWithFe) {
    using mvt::curve::fe_from_bytes;
    using mvt::curve::fe_mul;
    curve_test::Values gen(5);
    std::vector<Bytes32> plain;
    for (const char *h : {"00", "01", "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE"})
        plain.push_back(b32(h));
    for (int i = 0; i < 29; ++i) {
        Bytes32 x = gen.next();
        x[0] &= 0x7f;  // below p
        plain.push_back(x);
    }
    for (const Ops *ops : backends()) {
        const int lanes = ops->lanes;
        for (size_t start = 0; start < plain.size(); start += lanes) {
            Fe a[kMaxLanes], b[kMaxLanes], back[kMaxLanes], prod[kMaxLanes];
            for (int l = 0; l < lanes; ++l) {
                ASSERT_TRUE(fe_from_bytes(a[l], plain[(start + l) % plain.size()].data()));
                ASSERT_TRUE(fe_from_bytes(b[l], plain[(start + l + 3) % plain.size()].data()));
            }
            Elems la{}, lb{}, lp{};
            ops->from_fe(la, a);
            ops->from_fe(lb, b);
            for (int l = 0; l < lanes; ++l) ASSERT_TRUE(is_reduced(la, l, p_, ops->limbs, ops->limb_bits)) << ops->name;
            ops->to_fe(back, la);
            ops->mul(lp, la, lb);
            ops->to_fe(prod, lp);
            for (int l = 0; l < lanes; ++l) {
                Fe want;
                fe_mul(want, a[l], b[l]);
                for (int w = 0; w < 4; ++w) {
                    ASSERT_EQ(back[l].v[w], a[l].v[w]) << ops->name << " lane " << l;
                    ASSERT_EQ(prod[l].v[w], want.v[w]) << ops->name << " lane " << l;
                }
            }
        }
    }
}

TEST(IfmaLanes, RunWhereTheProcessorHasIfma) {
    if (ifma_ops() == nullptr) GTEST_SKIP() << "this processor has no AVX-512 IFMA: the IFMA lanes are not run";
    SUCCEED();
}

}  // namespace
