// Integers modulo n in lanes against libgcrypt, on both backends: the
// Montgomery product, the Montgomery form, sums, differences and the one
// conditional subtraction, on edge values (0, 1, n - 1, n, 2n - 1, values
// near 2^256) and pseudo-random ones.
#include <gtest/gtest.h>

#include "lane_test_util.h"

namespace {

using namespace lanes_test;

// Checks the lane arithmetic modulo n by comparing each result with the same computation done on
// libgcrypt integers. The fixture derives the Montgomery constants and a list of inputs below 2n;
// the test then puts one value in all lanes of a and different values in the lanes of b, until
// every ordered pair has been met. Some results are compared modulo n and others as exact
// integers, according to what each operation promises.
const char *const kN = curve_test::kNHex;

class LaneOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mvt_test::init_gcrypt();
        n_ = mpi_hex(kN);
        // r is 2^260, that is five limbs of 52 bits. Its inverse rinv_ gives the expected
        // Montgomery product, and its residue r_ the expected Montgomery form.
        Mpi r = mpi_hex("01");
        gcry_mpi_mul_2exp(r.get(), r.get(), 260);
        gcry_mpi_invm(rinv_.get(), r.get(), n_.get());
        gcry_mpi_mod(r_.get(), r.get(), n_.get());
    }
    // Values below 2n: edges, then pseudo-random ones below 2^256 and in [n, 2n).
    std::vector<Mpi> values() const {
        std::vector<Mpi> v;
        for (const char *h : {"00", "01", "02", "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122",
                              "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123",
                              "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                              "01FFFFFFFDFFFFFFFFFFFFFFFFFFFFFFFEE407BED6438C0A56A777E81273AA8245"})  // 2n - 1
            v.push_back(mpi_hex(h));
        curve_test::Values gen(91);
        for (int i = 0; i < 41; ++i) {
            Mpi x(gen.next());
            // Every third value is moved into [n, 2n), so that inputs which are not fully reduced
            // turn up regularly. The others are below 2^256 and hence also below 2n.
            if (i % 3 == 2) {
                x = mod(x, n_);
                gcry_mpi_add(x.get(), x.get(), n_.get());
            }
            v.push_back(std::move(x));
        }
        return v;
    }
    Mpi n_, rinv_, r_;
};

TEST_F(LaneOrderTest, ArithmeticMatchesGcrypt) {
    const std::vector<Mpi> v = values();
    Mpi twice_n;
    gcry_mpi_add(twice_n.get(), n_.get(), n_.get());
    for (const Ops *ops : field_backends(5)) {
        const int lanes = ops->lanes;
        for (size_t i = 0; i < v.size(); ++i) {
            // The 7 edges and 41 generated values make 48, which eight or sixteen lanes divide
            // evenly; the modulo on the index keeps other lane counts in range.
            for (size_t start = 0; start < v.size(); start += lanes) {
                Elems a{}, b{}, prod{}, mont{}, sum{}, diff{}, once{};
                for (int l = 0; l < lanes; ++l) {
                    set_lane(a, l, v[i]);
                    set_lane(b, l, v[(start + l) % v.size()]);
                }
                ops->order_mul(prod, a, b);
                ops->order_to_montgomery(mont, b);
                ops->order_add(sum, a, b);
                ops->order_sub(diff, a, b);
                ops->order_reduce_once(once, b);
                // The zero test is given the output of order_reduce_once, so y = 0 and y = n must
                // both set the lane's bit.
                const unsigned zero = ops->order_is_zero(once);
                for (int l = 0; l < lanes; ++l) {
                    const Mpi &x = v[i], &y = v[(start + l) % v.size()];
                    const std::string what =
                        std::string(ops->name) + " " + mpi_hex_string(x) + ", " + mpi_hex_string(y);
                    Mpi want;
                    gcry_mpi_mulm(want.get(), x.get(), y.get(), n_.get());
                    gcry_mpi_mulm(want.get(), want.get(), rinv_.get(), n_.get());
                    // The product may lie anywhere below 2n, so it is reduced before the
                    // comparison, and its range and its four low limbs are checked separately.
                    ASSERT_TRUE(mpi_eq(mod(lane_value(prod, l), n_), want)) << what;
                    ASSERT_LT(gcry_mpi_cmp(lane_value(prod, l).get(), twice_n.get()), 0) << what;
                    for (int k = 0; k < 4; ++k) ASSERT_EQ(prod.l[k][l] >> 52, 0u) << what;
                    gcry_mpi_mulm(want.get(), y.get(), r_.get(), n_.get());
                    ASSERT_TRUE(mpi_eq(mod(lane_value(mont, l), n_), want)) << what;
                    Mpi s;
                    gcry_mpi_add(s.get(), x.get(), y.get());
                    // The sum is compared without reduction: it must be the integer x + y, which
                    // can reach 4n - 2.
                    ASSERT_TRUE(mpi_eq(lane_value(sum, l), s)) << what;
                    // The difference must be exactly x + 2n - y. Adding 2n keeps it positive, as y
                    // is at most 2n - 1: x = 0 and y = 2n - 1 give 1.
                    gcry_mpi_add(s.get(), x.get(), twice_n.get());
                    gcry_mpi_sub(s.get(), s.get(), y.get());
                    ASSERT_TRUE(mpi_eq(lane_value(diff, l), s)) << what;
                    // One subtraction is enough below 2n: n becomes 0 and 2n - 1 becomes n - 1.
                    ASSERT_TRUE(mpi_eq(lane_value(once, l), mod(y, n_))) << what;
                    ASSERT_EQ(((zero >> l) & 1) != 0, gcry_mpi_cmp_ui(mod(y, n_).get(), 0) == 0) << what;
                }
            }
        }
    }
}

}  // namespace
