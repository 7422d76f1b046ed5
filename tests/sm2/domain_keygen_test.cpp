// The curve domain as published (Ecc256, sm2_par_dig) against libgcrypt's
// "sm2p256v1" and against the constants of our arithmetic; key generation
// against libgcrypt's d*G; the random scalar's rejection rules.
#include <cctype>
#include <set>

#include "sm2/curve/curve.h"
#include "sm2/curve/point.h"
#include "sm2_support.h"

namespace {

using namespace sm2t;

Bytes ecc256_field(const char *text) {
    EXPECT_EQ(std::strlen(text), 64u);
    for (const char *c = text; *c; ++c) EXPECT_TRUE(std::isdigit(*c) || (*c >= 'A' && *c <= 'F')) << text;
    return from_hex(text);
}

TEST(Sm2Domain, Ecc256EqualsLibgcryptCurve) {
    GcCurve gc;
    EXPECT_EQ(ecc256_field(Ecc256.p), gc.param("p"));
    EXPECT_EQ(ecc256_field(Ecc256.a), gc.param("a"));
    EXPECT_EQ(ecc256_field(Ecc256.b), gc.param("b"));
    EXPECT_EQ(ecc256_field(Ecc256.n), gc.param("n"));
    EXPECT_EQ(ecc256_field(Ecc256.x), gc.param("g.x"));
    EXPECT_EQ(ecc256_field(Ecc256.y), gc.param("g.y"));
}

TEST(Sm2Domain, ParDigIsABGxGyOfEcc256) {
    Bytes expect =
        concat(concat(from_hex(Ecc256.a), from_hex(Ecc256.b)), concat(from_hex(Ecc256.x), from_hex(Ecc256.y)));
    EXPECT_EQ(Bytes(sm2_par_dig, sm2_par_dig + 128), expect);
}

TEST(Sm2Domain, ArithmeticConstantsEqualEcc256) {
    using namespace mvt::curve;
    // Generator.
    Bytes gx(32), gy(32);
    fe_to_bytes(gx.data(), generator().x);
    fe_to_bytes(gy.data(), generator().y);
    EXPECT_EQ(gx, from_hex(Ecc256.x));
    EXPECT_EQ(gy, from_hex(Ecc256.y));
    // p: p - 1 is the largest field element, p is none; a = p - 3.
    Bytes p = from_hex(Ecc256.p), pm1 = p;
    pm1[31] -= 1;
    Fe f;
    EXPECT_TRUE(fe_from_bytes(f, pm1.data()));
    EXPECT_FALSE(fe_from_bytes(f, p.data()));
    Bytes a = p;
    a[31] -= 3;
    EXPECT_EQ(a, from_hex(Ecc256.a));
    // n: n - 1 is the scalar the arithmetic holds as its top, n is no scalar.
    Bytes n = from_hex(Ecc256.n), nm1(32);
    scalar_to_bytes(nm1.data(), scalar_order_minus_1());
    Bytes n_from_top = nm1;
    n_from_top[31] += 1;  // n - 1 ends in 0x22: no carry
    EXPECT_EQ(n_from_top, n);
    Scalar s;
    EXPECT_TRUE(scalar_from_bytes(s, nm1.data()));
    EXPECT_FALSE(scalar_from_bytes(s, n.data()));
    // b: G satisfies the curve equation with the arithmetic's b.
    AffinePoint g;
    EXPECT_TRUE(point_from_bytes(g, from_hex(Ecc256.x).data(), from_hex(Ecc256.y).data()));
}

TEST(Sm2Domain, GeneratorHasOrderN) {
    using namespace mvt::curve;
    // (n - 1)*G + G is the point at infinity; (n - 1)*G = -G.
    JacobianPoint top, g, sum;
    base_mul(top, scalar_order_minus_1());
    point_from_affine(g, generator());
    point_add(sum, top, g);
    EXPECT_NE(point_is_infinity(sum), 0u);
    Bytes x(32), y(32);
    ASSERT_TRUE(point_to_bytes(x.data(), y.data(), top));
    Bytes nm1(32);
    scalar_to_bytes(nm1.data(), scalar_order_minus_1());
    GcCurve gc;
    EXPECT_EQ(concat(x, y), gc.mul(nm1));
    EXPECT_TRUE(gc.mul(from_hex(kN)).empty());  // the oracle agrees: n*G = O
}

// ---- sm2_random_scalar ----

TEST(Sm2RandomScalar, RejectsZeroAndValuesFromN) {
    using namespace mvt::curve;
    Bytes n = from_hex(kN), ones(32, 0xFF), five{5};
    FixedScalars seam({Bytes(32, 0), n, ones, five});
    Scalar k;
    ASSERT_TRUE(mvt::sm2::sm2_random_scalar(k));
    EXPECT_EQ(seam.drawn(), 4u);
    Bytes out(32);
    scalar_to_bytes(out.data(), k);
    EXPECT_EQ(out, concat(Bytes(31, 0), five));
}

TEST(Sm2RandomScalar, AcceptsOneAndNMinusOne) {
    using namespace mvt::curve;
    Bytes nm1(32);
    scalar_to_bytes(nm1.data(), scalar_order_minus_1());
    FixedScalars seam({Bytes{1}, nm1});
    Scalar k;
    Bytes out(32);
    ASSERT_TRUE(mvt::sm2::sm2_random_scalar(k));
    scalar_to_bytes(out.data(), k);
    EXPECT_EQ(out, concat(Bytes(31, 0), Bytes{1}));
    ASSERT_TRUE(mvt::sm2::sm2_random_scalar(k));
    scalar_to_bytes(out.data(), k);
    EXPECT_EQ(out, nm1);
    EXPECT_EQ(seam.drawn(), 2u);
}

TEST(Sm2RandomScalar, OsDrawsDiffer) {
    using namespace mvt::curve;
    std::set<std::string> seen;  // hex: gcc 12 warns falsely on sets of vectors
    for (int i = 0; i < 16; ++i) {
        Scalar k;
        ASSERT_TRUE(mvt::sm2::sm2_random_scalar(k));
        EXPECT_EQ(scalar_is_zero(k), 0u);
        Bytes out(32);
        scalar_to_bytes(out.data(), k);
        seen.insert(to_hex(out));
    }
    EXPECT_EQ(seen.size(), 16u);
}

// ---- ZelvoSM2KeyGen ----

TEST(Sm2KeyGen, PublicKeyIsDTimesGPerLibgcrypt) {
    GcCurve gc;
    std::set<std::string> seen;  // hex: gcc 12 warns falsely on sets of vectors
    for (int i = 0; i < 8; ++i) {
        KeyPair k = our_keygen();
        EXPECT_EQ(concat(k.x, k.y), gc.mul(k.d));
        seen.insert(to_hex(k.d));
    }
    EXPECT_EQ(seen.size(), 8u);  // unrelated keys
}

TEST(Sm2KeyGen, RedrawsNMinusOneAndOutOfRange) {
    using namespace mvt::curve;
    Bytes nm1(32);
    scalar_to_bytes(nm1.data(), scalar_order_minus_1());
    // d with a leading zero byte: the private key still comes out in 32 bytes.
    Bytes d = from_hex("00c1b2a3948576695a4b3c2d1e0f00112233445566778899aabbccddeeff0011");
    FixedScalars seam({from_hex(kN), nm1, Bytes(32, 0), d});
    KeyPair k = our_keygen();
    EXPECT_EQ(seam.drawn(), 4u);
    EXPECT_EQ(k.d, d);
    GcCurve gc;
    EXPECT_EQ(concat(k.x, k.y), gc.mul(d));
}

TEST(Sm2KeyGen, CoordinatesWithLeadingZeroStay32Bytes) {
    // 327*G has x and 107*G has y below 2^248 (found by search, checked here).
    GcCurve gc;
    struct Case {
        uint16_t d;
        int zero_coord;  // 0: x, 1: y
    } cases[] = {{327, 0}, {107, 1}};
    for (const Case &c : cases) {
        Bytes d(32, 0);
        d[30] = static_cast<uint8_t>(c.d >> 8);
        d[31] = static_cast<uint8_t>(c.d);
        FixedScalars seam({d});
        KeyPair k = our_keygen();
        EXPECT_EQ(k.d, d);
        EXPECT_EQ((c.zero_coord == 0 ? k.x : k.y)[0], 0) << c.d;
        EXPECT_EQ(concat(k.x, k.y), gc.mul(d)) << c.d;
    }
}

}  // namespace
