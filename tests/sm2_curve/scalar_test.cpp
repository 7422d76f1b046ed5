// Scalars mod n against libgcrypt's MPI arithmetic.
#include <gtest/gtest.h>

#include "oracle.h"
#include "sm2/curve/curve.h"

namespace {

using namespace curve_test;
using mvt::curve::Scalar;

// Checks the library's scalar arithmetic against MPIs. Operands must be canonical, that is below
// n: raw values pass through reduce first, and sc confirms that scalar_from_bytes accepts them.
class ScalarTest : public ::testing::Test {
protected:
    void SetUp() override { mvt_test::init_gcrypt(); }

    // Uses libgcrypt's division, so the operands and expected values made here do not depend on
    // the library's own reduction.
    static Bytes32 reduce(const Bytes32 &x) {
        Mpi xm(x), r, nm(b32(kNHex));
        gcry_mpi_mod(r.get(), xm.get(), nm.get());
        return r.bytes();
    }
    // Unlike the helper of the same name in the point tests, this one does not reduce: an input of
    // n or more fails the expectation.
    static Scalar sc(const Bytes32 &canonical) {
        Scalar r;
        EXPECT_TRUE(mvt::curve::scalar_from_bytes(r, canonical.data())) << hex(canonical);
        return r;
    }
    static Bytes32 bytes(const Scalar &a) {
        Bytes32 r;
        mvt::curve::scalar_to_bytes(r.data(), a);
        return r;
    }
    // Runs one operand pair through add, sub, mul and the two predicates. A fatal assertion leaves
    // just this function, so a caller that loops has to test HasFatalFailure itself.
    static void check_ops(const Bytes32 &a, const Bytes32 &b) {
        Mpi am(a), bm(b), nm(b32(kNHex)), r;
        Scalar sa = sc(a), sb = sc(b), sr;
        mvt::curve::scalar_add(sr, sa, sb);
        gcry_mpi_addm(r.get(), am.get(), bm.get(), nm.get());
        ASSERT_EQ(hex(bytes(sr)), hex(r.bytes())) << "add " << hex(a) << " " << hex(b);
        mvt::curve::scalar_sub(sr, sa, sb);
        gcry_mpi_subm(r.get(), am.get(), bm.get(), nm.get());
        ASSERT_EQ(hex(bytes(sr)), hex(r.bytes())) << "sub " << hex(a) << " " << hex(b);
        mvt::curve::scalar_mul(sr, sa, sb);
        gcry_mpi_mulm(r.get(), am.get(), bm.get(), nm.get());
        ASSERT_EQ(hex(bytes(sr)), hex(r.bytes())) << "mul " << hex(a) << " " << hex(b);
        // The predicates return masks rather than booleans, so the expected value is all ones for
        // true and zero for false.
        uint64_t eq = gcry_mpi_cmp(am.get(), bm.get()) == 0 ? ~uint64_t{0} : 0;
        ASSERT_EQ(mvt::curve::scalar_equal(sa, sb), eq);
        ASSERT_EQ(mvt::curve::scalar_is_zero(sa), gcry_mpi_cmp_ui(am.get(), 0) == 0 ? ~uint64_t{0} : 0);
    }
};

// The order matters: InverseMatchesGcrypt takes entries 1 to 3 as nonzero operands, and
// SmallConstructors takes entry 3 as n - 1.
const char *const kEdges[] = {
    "00",
    "01",
    "02",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122",  // n - 1
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54121",  // n - 2
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B0000000000000000",
    "8000000000000000000000000000000000000000000000000000000000000000",
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
    "000000010000000000000000000000008DFC2094DE39FAD4AC440BF6C62ABEDD",  // 2^256 mod n
};

TEST_F(ScalarTest, EdgeOperandsMatchGcrypt) {
    // All 81 ordered pairs: subtraction sees both operand orders, and the pairs of equal values
    // exercise the true result of scalar_equal.
    for (const char *a : kEdges)
        for (const char *b : kEdges) check_ops(b32(a), b32(b));
}

TEST_F(ScalarTest, RandomOperationsMatchGcrypt) {
    Values vals(0x7363616cULL);
    for (int i = 0; i < 3000; ++i) {
        // C++ leaves the evaluation order of the two arguments open, so which draw becomes a may
        // differ between builds. The failure text of the arithmetic checks prints both operands.
        check_ops(reduce(vals.next()), reduce(vals.next()));
        if (HasFatalFailure()) return;
    }
}

TEST_F(ScalarTest, InverseMatchesGcrypt) {
    Values vals(0x73696e76ULL);
    Mpi nm(b32(kNHex));
    for (int i = 0; i < 300; ++i) {
        // The first three rounds invert 1, 2 and n - 1, the later ones generated values.
        Bytes32 a = i < 3 ? b32(kEdges[i + 1]) : reduce(vals.next());
        Mpi am(a), r;
        Scalar sr;
        mvt::curve::scalar_inverse(sr, sc(a));
        // Zero has no inverse, so libgcrypt cannot supply an expected value; the library's result
        // for it is zero.
        if (gcry_mpi_cmp_ui(am.get(), 0) == 0) {
            EXPECT_EQ(hex(bytes(sr)), hex(Bytes32{}));
            continue;
        }
        // n is prime, so an inverse exists for each nonzero operand and the call must succeed.
        ASSERT_TRUE(gcry_mpi_invm(r.get(), am.get(), nm.get()));
        ASSERT_EQ(hex(bytes(sr)), hex(r.bytes())) << hex(a);
    }
    Scalar z, zi;
    // The generated values are unlikely to hit zero, so that case is tested here explicitly.
    mvt::curve::scalar_set_u64(z, 0);
    mvt::curve::scalar_inverse(zi, z);
    EXPECT_EQ(hex(bytes(zi)), hex(Bytes32{}));
}

// scalar_from_bytes refuses values of n or more, while scalar_reduce_bytes takes any 32 bytes. As
// n is above 2^255, an input is less than 2n, so reducing means subtracting n at most once: n + 1
// becomes 1.
TEST_F(ScalarTest, FromBytesAndReduce) {
    struct Case {
        const char *in;
        bool canonical;
        const char *reduced;
    } cases[] = {
        {"00", true, "00"},
        {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122", true,
         "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122"},
        {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123", false, "00"},  // n
        {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54124", false, "01"},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", false,
         "000000010000000000000000000000008DFC2094DE39FAD4AC440BF6C62ABEDC"},  // 2^256 - 1 - n
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE", false,
         "000000010000000000000000000000008DFC2094DE39FAD4AC440BF6C62ABEDB"},
        {"FFFFFFFF00000000000000000000000000000000000000000000000000000000", false, nullptr},
    };
    for (const Case &c : cases) {
        Bytes32 in = b32(c.in);
        Scalar r;
        EXPECT_EQ(mvt::curve::scalar_from_bytes(r, in.data()), c.canonical) << c.in;
        if (!c.canonical) {
            // A refused input must leave r zero rather than partly loaded.
            EXPECT_EQ(mvt::curve::scalar_is_zero(r), ~uint64_t{0});
        }
        mvt::curve::scalar_reduce_bytes(r, in.data());
        EXPECT_EQ(hex(bytes(r)), hex(reduce(in))) << c.in;
        // A null reduced value means there is no literal to compare with; the libgcrypt comparison
        // above still applies.
        if (c.reduced) {
            EXPECT_EQ(hex(bytes(r)), hex(b32(c.reduced))) << c.in;
        }
    }
    Values vals(0x726564ULL);
    // The inputs are deliberately left unreduced, so both the subtracting and the non-subtracting
    // case occur.
    for (int i = 0; i < 2000; ++i) {
        Bytes32 in = vals.next();
        Scalar r;
        mvt::curve::scalar_reduce_bytes(r, in.data());
        ASSERT_EQ(hex(bytes(r)), hex(reduce(in))) << hex(in);
    }
}

TEST_F(ScalarTest, SmallConstructors) {
    Bytes32 in = b32("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0123456789ABCDEFFEDCBA9876543210");
    Scalar r;
    // Reads the 16 bytes of the low half. The high half is all ones, so picking up the wrong half
    // would show in the result; the next call reads that half and must give 2^128 - 1.
    mvt::curve::scalar_from_u128_bytes(r, in.data() + 16);
    EXPECT_EQ(hex(bytes(r)), hex(b32("0123456789ABCDEFFEDCBA9876543210")));
    mvt::curve::scalar_from_u128_bytes(r, in.data());
    EXPECT_EQ(hex(bytes(r)), hex(b32("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")));
    // The eight bytes all differ, so a swapped byte or word order would be visible.
    mvt::curve::scalar_set_u64(r, 0x0102030405060708ULL);
    EXPECT_EQ(hex(bytes(r)), hex(b32("0102030405060708")));
    EXPECT_EQ(hex(bytes(mvt::curve::scalar_order_minus_1())), hex(b32(kEdges[3])));
    Scalar one, sum;
    mvt::curve::scalar_set_u64(one, 1);
    // (n - 1) + 1 = n must wrap to zero, which confirms that the constant is n - 1 as the
    // arithmetic sees it.
    mvt::curve::scalar_add(sum, mvt::curve::scalar_order_minus_1(), one);
    EXPECT_EQ(mvt::curve::scalar_is_zero(sum), ~uint64_t{0});
}

}  // namespace
