// Points and scalar multiplication against libgcrypt's sm2p256v1.
#include "sm2/curve/point.h"

#include <gtest/gtest.h>

#include <cstring>

#include "oracle.h"
#include "sm2/curve/curve.h"

namespace {

using namespace curve_test;
using namespace mvt::curve;

// n - 1, one below kNHex: the last digits go from 123 to 122.
constexpr const char *kNm1 = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122";

// Points with coordinates at the ends of the field: x = 0, 1, p - 2
// (x^3 - 3x + b is a square there; libgcrypt confirms below).
struct EdgePoint {
    // The two points with x = 0 are negatives of each other: there y^2 = b, and their y values add
    // up to p. Short strings such as "00" are padded by b32.
    const char *x, *y;
} const kEdgePoints[] = {
    {"00", "FD4511E81736A60F07E88A83D6CF5A167FAE6D1A9C9330E76E232E00F5CDC154"},
    {"00", "02BAEE16E8C959F0F817757C2930A5E9805192E4636CCF1991DCD1FF0A323EAB"},
    {"01", "9F7A091433A81E3F218F405F792355BF2AA98B5FFA95982F03870800065279A3"},
    {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFD",
     "6085F6EACC57E1C0DE70BFA086DCAA40D556749F056A67D1FC78F7FFF9AD865C"},
};

// Shared helpers for comparing the library with libgcrypt. Scalars go through sc and back through
// sbytes, so both sides receive the same value reduced mod n, and results meet as affine bytes in
// expect_point.
class PointTest : public ::testing::Test {
protected:
    void SetUp() override { mvt_test::init_gcrypt(); }

    // Accepts any 32 bytes by reducing mod n. The oracle must therefore be given sbytes(sc(x))
    // rather than x when the two are to be compared.
    static Scalar sc(const Bytes32 &b) {
        Scalar r;
        mvt::curve::scalar_reduce_bytes(r, b.data());
        return r;
    }
    static Bytes32 sbytes(const Scalar &s) {
        Bytes32 r;
        scalar_to_bytes(r.data(), s);
        return r;
    }
    // The expectation makes this a check as well as a conversion: point_from_bytes must accept the
    // coordinates. A failure is not fatal here, so the caller still gets p back.
    static AffinePoint affine(const Bytes32 &x, const Bytes32 &y) {
        AffinePoint p;
        EXPECT_TRUE(point_from_bytes(p, x.data(), y.data())) << hex(x) << " " << hex(y);
        return p;
    }
    // Expects p to be the affine point (x, y), or infinity when finite is false.
    static void expect_point(const JacobianPoint &p, bool finite, const Bytes32 &x, const Bytes32 &y,
                             const std::string &what) {
        // px and py start uninitialised and are compared even for infinity, so point_to_bytes has
        // to write zeros in that case; the oracle's affine() zeroes its outputs to match.
        Bytes32 px, py;
        EXPECT_EQ(point_to_bytes(px.data(), py.data(), p), finite) << what;
        EXPECT_EQ(hex(px), hex(x)) << what;
        EXPECT_EQ(hex(py), hex(y)) << what;
    }
    // Scalars worth a special look: small, near n, Booth boundaries.
    static std::vector<Bytes32> edge_scalars() {
        // The hex entries are below n, so sc leaves them unchanged. 1F, 20, 21 and 3F, 40, 41
        // straddle 32 and 64; the entries ending in 4113 and 4103 are n - 16 and n - 32.
        std::vector<Bytes32> v;
        for (const char *h : {"01",
                              "02",
                              "03",
                              "1F",
                              "20",
                              "21",
                              "3F",
                              "40",
                              "41",
                              kNm1,
                              "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54121",
                              "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54103",
                              "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54113",
                              "8000000000000000000000000000000000000000000000000000000000000000",
                              "0800000000000000000000000000000000000000000000000000000000000000",
                              "F800000000000000000000000000000000000000000000000000000000000000",
                              "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                              "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF00000000000000000000000000000000",
                              "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                              "5555555555555555555555555555555555555555555555555555555555555555",
                              "0000000000000000000000000000000000000000000000000000000000000001"})
            v.push_back(b32(h));
        // n - 2j for small j: here the last window of the variable-base
        // ladder meets the doubling case.
        for (int j = 1; j <= 16; ++j) {
            Scalar s, d;
            scalar_set_u64(d, static_cast<uint64_t>(2 * j));
            Scalar zero;
            scalar_set_u64(zero, 0);
            // Subtracting from zero wraps mod n, giving n - 2j: j = 1 yields the value ending in
            // 54121, and j = 16 yields n - 32. The loop adds 16 values to the 21 above, 37 in
            // total; JointMulMatchesGcrypt spreads them over its iterations by index.
            scalar_sub(s, zero, d);
            v.push_back(sbytes(s));
        }
        return v;
    }
    // Built anew for each test, before SetUp runs; its own constructor initialises libgcrypt, so
    // it does not depend on SetUp.
    GcryCurve gc;
};

TEST_F(PointTest, GeneratorIsOnCurve) {
    AffinePoint g = affine(b32(kGxHex), b32(kGyHex));
    // fe_equal returns a mask, all ones for equal and zero otherwise, so a single AND checks both
    // coordinates.
    EXPECT_EQ(fe_equal(g.x, generator().x) & fe_equal(g.y, generator().y), ~uint64_t{0});
    EXPECT_TRUE(point_is_on_curve(generator()));
    Bytes32 b;
    Fe bf;
    // A round trip of b through the field representation: the decoder must accept it as canonical,
    // and encoding must restore the same bytes.
    ASSERT_TRUE(fe_from_bytes(bf, b32(kBHex).data()));
    fe_to_bytes(b.data(), bf);
    EXPECT_EQ(hex(b), hex(b32(kBHex)));
}

TEST_F(PointTest, OrderTimesGeneratorIsInfinity) {
    // Since n*G is infinity, (n-1)G must equal -G, which has the x of G and the y value p - Gy.
    // That gives an expected result without the oracle.
    Scalar nm1 = sc(b32(kNm1));
    JacobianPoint r, g, sum;
    base_mul(r, nm1);
    Bytes32 ny;
    {
        Fe y;
        // The expected y is obtained by field negation and then encoded, because expect_point
        // compares bytes.
        fe_neg(y, generator().y);
        fe_to_bytes(ny.data(), y);
    }
    expect_point(r, true, b32(kGxHex), ny, "(n-1)G = -G");
    point_from_affine(g, generator());
    // r is -G at this point, so the addition meets the P + (-P) case.
    point_add(sum, r, g);
    EXPECT_EQ(point_is_infinity(sum), ~uint64_t{0});
    point_mul(r, generator(), nm1);
    expect_point(r, true, b32(kGxHex), ny, "point_mul (n-1)G");
    Scalar one;
    scalar_set_u64(one, 1);
    // (n-1)G + 1*G = n*G: neither scalar is zero, yet the sum must come out as infinity.
    joint_mul(r, nm1, one, generator());
    EXPECT_EQ(point_is_infinity(r), ~uint64_t{0});
    Scalar zero;
    scalar_set_u64(zero, 0);
    // A zero scalar must give infinity in all three multiplication routines, including the joint
    // one with both scalars zero.
    base_mul(r, zero);
    EXPECT_EQ(point_is_infinity(r), ~uint64_t{0});
    point_mul(r, generator(), zero);
    EXPECT_EQ(point_is_infinity(r), ~uint64_t{0});
    joint_mul(r, zero, zero, generator());
    EXPECT_EQ(point_is_infinity(r), ~uint64_t{0});
}

// Acceptance needs canonical coordinates below p and a point on the curve. (0, 0) fails the
// equation because b is not zero, whereas the listed edge points with x = 0, 1 and p - 2 must
// pass.
TEST_F(PointTest, FromBytesRejectsBadCoordinates) {
    struct Case {
        const char *x, *y;
        bool ok;
    } cases[] = {
        {kGxHex, kGyHex, true},
        {kGxHex, "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A1", false},  // y + 1
        {kPHex, kGyHex, false},                                                               // x = p
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", kGyHex, false},
        {kGxHex, "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000001000000000000009F", false},  // y >= p
        {"00", "00", false},
        {"02", "00", false},
        {kEdgePoints[0].x, kEdgePoints[0].y, true},
        {kEdgePoints[2].x, kEdgePoints[2].y, true},
        {kEdgePoints[3].x, kEdgePoints[3].y, true},
        {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE", "01", false},  // x = p - 1
    };
    for (const Case &c : cases) {
        AffinePoint p;
        EXPECT_EQ(point_from_bytes(p, b32(c.x).data(), b32(c.y).data()), c.ok) << c.x << " " << c.y;
    }
    // (1 + p, y): on the curve modulo p, but x is not canonical.
    Mpi x(b32(kEdgePoints[2].x)), pm(b32(kPHex)), xp;
    // A plain integer addition without reduction: 1 + p still fits in 32 bytes. Paired with the y
    // of the point at x = 1 it satisfies the equation mod p, so the range check on x is what has
    // to reject it.
    gcry_mpi_add(xp.get(), x.get(), pm.get());
    AffinePoint p;
    EXPECT_FALSE(point_from_bytes(p, xp.bytes().data(), b32(kEdgePoints[2].y).data()));
}

TEST_F(PointTest, EdgePointsAreOnGcryptCurve) {
    // A context of its own, because GcryCurve keeps its context private and offers no
    // curve-membership test.
    gcry_ctx_t ctx;
    ASSERT_EQ(gcry_mpi_ec_new(&ctx, nullptr, "sm2p256v1"), 0u);
    for (const EdgePoint &e : kEdgePoints) {
        Mpi x(b32(e.x)), y(b32(e.y));
        gcry_mpi_t one = gcry_mpi_set_ui(nullptr, 1);
        gcry_mpi_point_t p = gcry_mpi_point_set(nullptr, x.get(), y.get(), one);
        EXPECT_TRUE(gcry_mpi_ec_curve_point(p, ctx)) << e.x;
        gcry_mpi_point_release(p);
        gcry_mpi_release(one);
        // The result is dropped: the call is made for the expectation inside affine, that the
        // library accepts the point libgcrypt has just confirmed.
        affine(b32(e.x), b32(e.y));
    }
    gcry_ctx_release(ctx);
}

// Takes the addition routines through their exceptional inputs. p and q are the same point from
// two different algorithms, np is its negative and inf the neutral element; the doubling result d
// is the reference for P + P.
TEST_F(PointTest, AdditionCases) {
    JacobianPoint p, q, np, inf, r, d;
    Scalar k = sc(b32("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"));
    base_mul(p, k);  // Z != 1
    point_mul(q, generator(), k);
    // Negating Y alone negates a Jacobian point, so np shares X and Z with p.
    np = p;
    fe_neg(np.y, np.y);
    point_set_infinity(inf);
    Bytes32 x, y, x2, y2;
    point_to_bytes(x.data(), y.data(), p);

    // Used as the expected P + P in the checks below, and itself compared with libgcrypt's 2k*G
    // further down.
    point_double(d, p);
    point_to_bytes(x2.data(), y2.data(), d);
    // Every complete addition: P + (-P), P + P (q is P with another Z), P + inf, inf + P.
    auto complete = [&](const char *name, auto add) {
        JacobianPoint sum;
        add(sum, p, np);
        EXPECT_EQ(point_is_infinity(sum), ~uint64_t{0}) << name << ": P + (-P)";
        add(sum, p, q);
        expect_point(sum, true, x2, y2, std::string(name) + ": P + P");
        add(sum, p, inf);
        expect_point(sum, true, x, y, std::string(name) + ": P + inf");
        add(sum, inf, p);
        expect_point(sum, true, x, y, std::string(name) + ": inf + P");
    };
    complete("constant time",
             [](JacobianPoint &o, const JacobianPoint &a, const JacobianPoint &b) { point_add(o, a, b); });
    complete("cached", [](JacobianPoint &o, const JacobianPoint &a, const JacobianPoint &b) {
        CachedPoint c;
        // The cached form is built from the second operand on each call, so infinity and the
        // negated point also pass through point_cache.
        point_cache(c, b);
        point_add_cached_vartime(o, a, c);
    });
    point_add(r, inf, inf);
    EXPECT_EQ(point_is_infinity(r), ~uint64_t{0}) << "inf + inf";
    Bytes32 gx, gy;
    Scalar k2;
    scalar_add(k2, k, k);
    // 2k is added mod n and multiplied by the oracle, which ties the doubling reference to an
    // independent result.
    gc.mul(gx, gy, sbytes(k2));
    EXPECT_EQ(hex(x2), hex(gx));
    EXPECT_EQ(hex(y2), hex(gy));
    point_double(r, inf);
    EXPECT_EQ(point_is_infinity(r), ~uint64_t{0});
    // Infinity is reported by a false return and zeroed coordinates. This overwrites x and y, so
    // they are recomputed from p before their next use.
    EXPECT_FALSE(point_to_bytes(x.data(), y.data(), inf));
    EXPECT_EQ(hex(x), hex(Bytes32{}));
    EXPECT_EQ(hex(y), hex(Bytes32{}));
    AffinePoint a;
    EXPECT_FALSE(point_to_affine(a, inf));
    // After the refused conversion of infinity, a is filled with the affine form of p; the mixed
    // additions below rely on that.
    EXPECT_TRUE(point_to_affine(a, p));

    // The additions of an affine point.
    point_add_affine_vartime(r, p, a);
    // a equals p here, so this addition has to take the doubling case: the expected value is 2P.
    expect_point(r, true, x2, y2, "vartime P + affine P");
    point_add_affine_vartime(r, inf, a);
    point_to_bytes(x.data(), y.data(), p);
    expect_point(r, true, x, y, "vartime inf + affine P");
    // The incomplete addition is exercised just with infinity as its first operand; P + P is not
    // asked of it.
    point_add_affine_incomplete(r, inf, a);
    expect_point(r, true, x, y, "inf + affine P");
}

// The co-Z tables of small multiples, entry by entry, for the edge points and
// a random one.
TEST_F(PointTest, MultipleTablesMatchGcrypt) {
    std::vector<std::pair<Bytes32, Bytes32>> points;
    for (const EdgePoint &e : kEdgePoints) points.emplace_back(b32(e.x), b32(e.y));
    Bytes32 rx, ry;
    // A point with ordinary coordinates to set beside the edge points. The oracle computes it, so
    // it is independent of the library's base multiplication.
    ASSERT_TRUE(gc.mul(rx, ry, b32("5EED5EED5EED")));
    points.emplace_back(rx, ry);
    for (const auto &[px, py] : points) {
        AffinePoint p = affine(px, py);
        JacobianPoint all[16], odd[16];
        // Entry j of all holds (j + 1)P, so 1P to 16P; entry j of odd holds (2j + 1)P, so 1P to
        // 31P.
        point_multiples(all, p, 16);
        point_odd_multiples(odd, p, 16);
        const std::string of = " * P, P.x = " + hex(px);
        for (int j = 0; j < 16; ++j) {
            Bytes32 x, y, k{};
            // The largest multiplier is 31, so setting the last byte of the zeroed big-endian k is
            // enough.
            k[31] = static_cast<uint8_t>(j + 1);
            ASSERT_TRUE(gc.mul(x, y, k, &px, &py));
            expect_point(all[j], true, x, y, std::to_string(j + 1) + of);
            k[31] = static_cast<uint8_t>(2 * j + 1);
            ASSERT_TRUE(gc.mul(x, y, k, &px, &py));
            expect_point(odd[j], true, x, y, std::to_string(2 * j + 1) + of);
            // The checks in expect_point do not abort the test, so this stops at the first wrong
            // entry instead of reporting the ones that follow from it.
            if (HasFailure()) return;
        }
    }
}

TEST_F(PointTest, BaseMulMatchesGcrypt) {
    // The 37 edge scalars come first, then 150 generated ones, some of which are n or more and are
    // reduced by sc.
    std::vector<Bytes32> ks = edge_scalars();
    Values vals(0x626173ULL);
    for (int i = 0; i < 150; ++i) ks.push_back(vals.next());
    for (const Bytes32 &kb : ks) {
        Scalar k = sc(kb);
        Bytes32 x, y;
        // The oracle multiplies the reduced scalar, and its finite flag is passed on, so a scalar
        // that reduced to zero would have to give infinity on both sides.
        bool finite = gc.mul(x, y, sbytes(k));
        JacobianPoint r;
        base_mul(r, k);
        expect_point(r, finite, x, y, "base_mul " + hex(kb));
        if (HasFailure()) return;
    }
}

TEST_F(PointTest, PointMulMatchesGcrypt) {
    std::vector<Bytes32> ks = edge_scalars();
    Values vals(0x766172ULL);
    for (int i = 0; i < 100; ++i) ks.push_back(vals.next());
    std::vector<std::pair<Bytes32, Bytes32>> points;
    for (const EdgePoint &e : kEdgePoints) points.emplace_back(b32(e.x), b32(e.y));
    points.emplace_back(b32(kGxHex), b32(kGyHex));
    for (size_t i = 0; i < ks.size(); ++i) {
        Bytes32 px, py;
        if (i % 3 == 0) {
            // Every third scalar takes a fixed point, cycling through the five: i = 0 uses
            // points[0], i = 3 uses points[1], and i = 15 returns to points[0]. The rest use a
            // fresh multiple of G.
            std::tie(px, py) = points[(i / 3) % points.size()];
        } else {
            // The point scalars come from the same stream as the generated multipliers, continuing
            // where the first 100 draws ended.
            ASSERT_TRUE(gc.mul(px, py, sbytes(sc(vals.next()))));
        }
        AffinePoint p = affine(px, py);
        Scalar k = sc(ks[i]);
        Bytes32 x, y;
        bool finite = gc.mul(x, y, sbytes(k), &px, &py);
        JacobianPoint r;
        point_mul(r, p, k);
        expect_point(r, finite, x, y, "point_mul " + hex(ks[i]) + " P.x " + hex(px));
        if (HasFailure()) return;
    }
}

TEST_F(PointTest, JointMulMatchesGcrypt) {
    Values vals(0x6a6f696eULL);
    std::vector<Bytes32> edges = edge_scalars();
    for (int i = 0; i < 120; ++i) {
        Bytes32 s = vals.next(), t = vals.next(), m = vals.next(), px, py;
        // With 37 edge values, s takes them for i = 0 to 36 and t for i = 20 to 56. From 20 to 36
        // both are edge values, offset by 20: at i = 25, s is edges[25] and t is edges[5].
        if (i < static_cast<int>(edges.size())) s = edges[i];
        if (i >= 20 && i < 20 + static_cast<int>(edges.size())) t = edges[i - 20];
        // The zero cases are applied last and so replace an edge value too: at i = 12, s becomes 0
        // instead of edges[12].
        if (i % 10 == 1) t = b32("00");
        if (i % 10 == 2) s = b32("00");
        ASSERT_TRUE(gc.mul(px, py, sbytes(sc(m))));
        AffinePoint p = affine(px, py);
        Scalar ss = sc(s), ts = sc(t);
        Bytes32 x, y;
        bool finite = gc.joint(x, y, sbytes(ss), sbytes(ts), px, py);
        JacobianPoint r;
        joint_mul(r, ss, ts, p);
        expect_point(r, finite, x, y, "joint_mul " + hex(s) + " " + hex(t));
        if (HasFailure()) return;
    }
    // s*G + t*P = infinity and = 2sG: P = m*G with s + t*m = 0, and P = G, t = s.
    Scalar m = sc(b32("1234567890")), s = sc(b32("ABCDEF")), t, sm, zero;
    scalar_set_u64(zero, 0);
    JacobianPoint pj, r;
    base_mul(pj, m);
    AffinePoint p;
    ASSERT_TRUE(point_to_affine(p, pj));
    scalar_sub(sm, zero, s);  // -s
    Scalar minv;
    // m is not zero mod n, so the inverse exists and t*m = -s holds exactly.
    scalar_inverse(minv, m);
    scalar_mul(t, sm, minv);  // t = -s / m
    joint_mul(r, s, t, p);
    EXPECT_EQ(point_is_infinity(r), ~uint64_t{0});
    joint_mul(r, s, s, generator());
    Scalar s2;
    scalar_add(s2, s, s);
    Bytes32 x, y;
    gc.mul(x, y, sbytes(s2));
    expect_point(r, true, x, y, "sG + sG");
}

// Rebuilds the precomputed tables from G. Row i, entry j must be (j + 1) * 2^(i * kBaseWindowBits)
// * G, and entry j of the odd table (2j + 1)G.
TEST_F(PointTest, BaseTableMatchesRecomputation) {
    JacobianPoint base;
    point_from_affine(base, generator());
    for (int i = 0; i < kBaseWindows; ++i) {
        JacobianPoint m = base;
        for (int j = 0; j < kBaseTableRow; ++j) {
            // m runs through the multiples of the row base: entry 0 is base itself, entry 1 its
            // double, and later entries add base once more.
            if (j == 1) point_double(m, base);
            if (j > 1) point_add(m, m, base);
            AffinePoint a;
            ASSERT_TRUE(point_to_affine(a, m));
            // A byte comparison is stricter than equality mod p: the stored limbs must be the very
            // representation that point_to_affine produces.
            ASSERT_EQ(std::memcmp(&a, &kBaseTable[i][j], sizeof a), 0) << "row " << i << " entry " << j;
            ASSERT_TRUE(point_is_on_curve(kBaseTable[i][j]));
        }
        // Moves base to the next row by multiplying it by 2^kBaseWindowBits.
        for (int d = 0; d < kBaseWindowBits; ++d) point_double(base, base);
    }
    for (int j = 0; j < kOddBaseTableSize; ++j) {  // (2j + 1) G by the comb over kBaseTable
        Scalar k;
        scalar_set_u64(k, 2 * static_cast<uint64_t>(j) + 1);
        JacobianPoint m;
        // base_mul depends on kBaseTable, which the loop above has already verified, so the odd
        // table is checked against a table known to match.
        base_mul(m, k);
        AffinePoint a;
        ASSERT_TRUE(point_to_affine(a, m));
        ASSERT_EQ(std::memcmp(&a, &kOddBaseTable[j], sizeof a), 0) << "odd multiple " << 2 * j + 1;
    }
    // One entry against libgcrypt as well: [35][63] = 64 * 2^245 * G = 2^251 * G.
    Bytes32 x, y, k = b32("0800000000000000000000000000000000000000000000000000000000000000"), ex, ey;
    // k has just bit 251 set: its top byte 08 is 2^3, shifted by 248 bits. This anchors a far
    // table entry to libgcrypt, independently of the library's own arithmetic.
    ASSERT_TRUE(gc.mul(x, y, k));
    fe_to_bytes(ex.data(), kBaseTable[35][63].x);
    fe_to_bytes(ey.data(), kBaseTable[35][63].y);
    EXPECT_EQ(hex(ex), hex(x));
    EXPECT_EQ(hex(ey), hex(y));
    // and the last odd multiple, 511 * G.
    ASSERT_TRUE(gc.mul(x, y, b32("01FF")));
    // The last odd multiple is 2 * (kOddBaseTableSize - 1) + 1, so comparing it with 511 * G also
    // fixes the table size at 256.
    fe_to_bytes(ex.data(), kOddBaseTable[kOddBaseTableSize - 1].x);
    fe_to_bytes(ey.data(), kOddBaseTable[kOddBaseTableSize - 1].y);
    EXPECT_EQ(hex(ex), hex(x));
    EXPECT_EQ(hex(ey), hex(y));
}

}  // namespace
