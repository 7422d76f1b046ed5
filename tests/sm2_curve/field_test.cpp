// Field arithmetic mod p against libgcrypt's MPI arithmetic.
#include "sm2/curve/field.h"

#include <gtest/gtest.h>

#include "oracle.h"

namespace {

using namespace curve_test;
using mvt::curve::Fe;

// Checks the field functions by running the same operation in libgcrypt's big integers and
// comparing the results as hex. Operands travel as 32-byte values: reduce brings a value below p,
// fe decodes it, and bytes encodes a result for comparison. The tests feed check_ops with fixed
// edge values and with generated ones, while inversion, decoding limits and the mask-driven
// helpers are tested separately.
class FieldTest : public ::testing::Test {
protected:
    void SetUp() override { mvt_test::init_gcrypt(); }

    // value mod p, as bytes
    static Bytes32 reduce(const Bytes32 &x) {
        Mpi xm(x), r, pm(b32(kPHex));
        gcry_mpi_mod(r.get(), xm.get(), pm.get());
        return r.bytes();
    }
    // The input must already be below p, since fe_from_bytes refuses anything else. EXPECT is used
    // because a fatal ASSERT cannot appear in a function that returns a value, so the test carries
    // on after a refusal.
    static Fe fe(const Bytes32 &canonical) {
        Fe r;
        EXPECT_TRUE(mvt::curve::fe_from_bytes(r, canonical.data())) << hex(canonical);
        return r;
    }
    static Bytes32 bytes(const Fe &a) {
        Bytes32 r;
        mvt::curve::fe_to_bytes(r.data(), a);
        return r;
    }
    // Compares add, sub, mul, sqr, neg on canonical a, b with libgcrypt.
    static void check_ops(const Bytes32 &a, const Bytes32 &b) {
        // zero is never assigned; it serves as the minuend 0 for the negation check, where a = 1
        // must give p - 1 and a = 0 must give 0.
        Mpi am(a), bm(b), pm(b32(kPHex)), r, zero;
        Fe fa = fe(a), fb = fe(b), fr;
        mvt::curve::fe_add(fr, fa, fb);
        gcry_mpi_addm(r.get(), am.get(), bm.get(), pm.get());
        // A fatal failure returns from check_ops only, so a caller that wants to stop has to test
        // for it.
        ASSERT_EQ(hex(bytes(fr)), hex(r.bytes())) << "add " << hex(a) << " " << hex(b);
        mvt::curve::fe_sub(fr, fa, fb);
        gcry_mpi_subm(r.get(), am.get(), bm.get(), pm.get());
        ASSERT_EQ(hex(bytes(fr)), hex(r.bytes())) << "sub " << hex(a) << " " << hex(b);
        mvt::curve::fe_mul(fr, fa, fb);
        gcry_mpi_mulm(r.get(), am.get(), bm.get(), pm.get());
        ASSERT_EQ(hex(bytes(fr)), hex(r.bytes())) << "mul " << hex(a) << " " << hex(b);
        mvt::curve::fe_sqr(fr, fa);
        gcry_mpi_mulm(r.get(), am.get(), am.get(), pm.get());
        ASSERT_EQ(hex(bytes(fr)), hex(r.bytes())) << "sqr " << hex(a);
        mvt::curve::fe_neg(fr, fa);
        gcry_mpi_subm(r.get(), zero.get(), am.get(), pm.get());
        ASSERT_EQ(hex(bytes(fr)), hex(r.bytes())) << "neg " << hex(a);
    }
};

// Every entry must stay below p, because check_ops decodes it through fe. Other tests use index 3
// as p - 1, so keep the order.
const char *const kEdges[] = {
    "00",
    "01",
    "02",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE",  // p - 1
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFD",  // p - 2
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFF00000000",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF",
    "8000000000000000000000000000000000000000000000000000000000000000",  // 2^255
    "0000000100000000000000000000000000000000000000000000000000000000",  // 2^224
    "00000000000000000000000000000000000000010000000000000000FFFFFFFF",
    "FFFFFFFFFFFFFFFF",
    "0000000100000000000000000000000000000000FFFFFFFF0000000000000001",  // 2^256 mod p
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF00000000000000000000000000000000",
};

TEST_F(FieldTest, EdgeOperandsMatchGcrypt) {
    // All 169 ordered pairs run, since subtraction depends on the order. For example, (p - 1) + 1
    // must wrap to 0 and (p - 1) + (p - 1) to p - 2.
    for (const char *a : kEdges)
        for (const char *b : kEdges) check_ops(b32(a), b32(b));
}

TEST_F(FieldTest, RandomOperationsMatchGcrypt) {
    Values vals(0x6669656c64ULL);
    for (int i = 0; i < 3000; ++i) {
        Bytes32 a = reduce(vals.next()), b = reduce(vals.next());
        check_ops(a, b);
        // Stops at the first mismatch; otherwise the loop would go on after check_ops returned
        // early.
        if (HasFatalFailure()) return;
    }
}

TEST_F(FieldTest, InverseMatchesGcrypt) {
    Values vals(0x696e76ULL);
    Mpi pm(b32(kPHex));
    for (int i = 0; i < 300; ++i) {
        Bytes32 a = reduce(vals.next());
        // The first two draws are replaced by 1 and p - 1, each its own inverse, as (p - 1)^2 = 1
        // mod p.
        if (i == 0) a = b32("01");
        if (i == 1) a = b32(kEdges[3]);
        Mpi am(a), r;
        Fe fr;
        mvt::curve::fe_inv(fr, fe(a));
        // Zero is handled apart because gcry_mpi_invm reports no inverse for it, which would fail
        // the assertion below.
        if (gcry_mpi_cmp_ui(am.get(), 0) == 0) {
            EXPECT_EQ(hex(bytes(fr)), hex(Bytes32{}));
            continue;
        }
        ASSERT_TRUE(gcry_mpi_invm(r.get(), am.get(), pm.get()));
        ASSERT_EQ(hex(bytes(fr)), hex(r.bytes())) << hex(a);
    }
    Fe z, zi;
    mvt::curve::fe_set_zero(z);
    mvt::curve::fe_inv(zi, z);
    EXPECT_EQ(hex(bytes(zi)), hex(Bytes32{}));  // 0 has no inverse: 0
}

TEST_F(FieldTest, FromBytesRejectsValuesFromP) {
    // ok is the expected return value. The last case is below p although its sixth 32-bit word
    // exceeds that of p: the fifth word, FFFFFFFE against FFFFFFFF, decides first.
    struct Case {
        const char *hex;
        bool ok;
    } cases[] = {
        {"00", true},
        {"01", true},
        {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE", true},   // p - 1
        {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF", false},  // p
        {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000010000000000000000", false},  // p + 1
        {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000001FFFFFFFFFFFFFFFF", false},
        {"FFFFFFFF00000000000000000000000000000000000000000000000000000000", false},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", false},  // 2^256 - 1
        {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF", true},
    };
    for (const Case &c : cases) {
        Bytes32 in = b32(c.hex), out;
        Fe r;
        EXPECT_EQ(mvt::curve::fe_from_bytes(r, in.data()), c.ok) << c.hex;
        // r is read even after a refusal, so fe_from_bytes has to set it to 0 then, not leave it
        // unwritten.
        mvt::curve::fe_to_bytes(out.data(), r);
        EXPECT_EQ(hex(out), c.ok ? hex(in) : hex(Bytes32{})) << c.hex;  // round trip, or 0
    }
}

TEST_F(FieldTest, SelectEqualAndMov) {
    Fe a = fe(b32("1234")), b = fe(b32(kEdges[3])), r;
    // Masks are all ones or all zeros across 64 bits: all ones picks a, zero picks b. The
    // comparison functions return the same form.
    mvt::curve::fe_select(r, ~uint64_t{0}, a, b);
    EXPECT_EQ(mvt::curve::fe_equal(r, a), ~uint64_t{0});
    mvt::curve::fe_select(r, 0, a, b);
    EXPECT_EQ(mvt::curve::fe_equal(r, b), ~uint64_t{0});
    EXPECT_EQ(mvt::curve::fe_equal(a, b), 0u);
    // r still holds b from the select above, so a zero mask must leave it unchanged before the
    // next call replaces it with a.
    mvt::curve::fe_cmov(r, 0, a);
    EXPECT_EQ(mvt::curve::fe_equal(r, b), ~uint64_t{0});
    mvt::curve::fe_cmov(r, ~uint64_t{0}, a);
    EXPECT_EQ(mvt::curve::fe_equal(r, a), ~uint64_t{0});
    Fe z;
    mvt::curve::fe_set_zero(z);
    EXPECT_EQ(mvt::curve::fe_is_zero(z), ~uint64_t{0});
    EXPECT_EQ(mvt::curve::fe_is_zero(a), 0u);
    // Comparing with a decoded 1 checks that fe_set_one and fe_from_bytes agree on how the value
    // is represented.
    Fe one, one2 = fe(b32("01"));
    mvt::curve::fe_set_one(one);
    EXPECT_EQ(mvt::curve::fe_equal(one, one2), ~uint64_t{0});
}

}  // namespace
