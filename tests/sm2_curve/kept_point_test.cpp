// The multiplications of a kept public point (its tables of P and 2^128 P),
// the four-lane fixed-base product, the lane formulas and the batched affine
// conversion, against libgcrypt and against the one-shot multiplications,
// with every CPU-feature level of the products and scans.
#include <gtest/gtest.h>

#include <vector>

#include "oracle.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/point.h"
#include "support/cpu_guard.h"

namespace {

using namespace curve_test;
using namespace mvt::curve;

Scalar sc(const Bytes32 &b) {
    Scalar r;
    scalar_reduce_bytes(r, b.data());
    return r;
}
Bytes32 sbytes(const Scalar &s) {
    Bytes32 r;
    scalar_to_bytes(r.data(), s);
    return r;
}
std::pair<Bytes32, Bytes32> coords(const JacobianPoint &p) {
    Bytes32 x, y;
    point_to_bytes(x.data(), y.data(), p);
    return {x, y};
}

// Scalars at the seams of the split k = k_hi 2^128 + k_lo and of its windows.
std::vector<Bytes32> split_scalars() {
    std::vector<Bytes32> v;
    for (const char *h :
         {"01", "02", "1F", "20", "21", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "0100000000000000000000000000000000",
          "0100000000000000000000000000000001", "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
          "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122",
          "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF00000000000000000000000000000000",
          "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
          "8000000000000000000000000000000080000000000000000000000000000000"})
        v.push_back(b32(h));
    for (int j = 1; j <= 16; ++j) {  // n - 2j: the last window meets the doubling case
        Scalar s, d, zero;
        scalar_set_u64(d, static_cast<uint64_t>(2 * j));
        scalar_set_u64(zero, 0);
        scalar_sub(s, zero, d);
        v.push_back(sbytes(s));
    }
    Values values(77);
    for (int i = 0; i < 24; ++i) v.push_back(sbytes(sc(values.next())));
    return v;
}

struct Level {
    const char *name;
    uint32_t off;
};
const Level kLevels[] = {
    {"all features", 0},
    {"portable products", mvt::cpu::kAdx | mvt::cpu::kBmi2},
    {"AVX2 scans", mvt::cpu::kAvx512f},
    {"word scans", mvt::cpu::kAvx512f | mvt::cpu::kAvx2 | mvt::cpu::kSse2},
};

class KeptPointTest : public ::testing::Test {
protected:
    void SetUp() override { mvt_test::init_gcrypt(); }
    GcryCurve gc;
};

TEST_F(KeptPointTest, TablesHoldTheMultiplesOfPAndOfTwoTo128P) {
    Bytes32 px, py, qx, qy;
    ASSERT_TRUE(gc.mul(px, py, b32("5EED5EED5EED5EED")));
    AffinePoint p;
    ASSERT_TRUE(point_from_bytes(p, px.data(), py.data()));
    KeyTables t;
    key_tables(t, p);
    ASSERT_TRUE(gc.mul(qx, qy, b32("0100000000000000000000000000000000"), &px, &py));
    for (int h = 0; h < 2; ++h) {
        const Bytes32 &bx = h ? qx : px, &by = h ? qy : py;
        for (int j = 0; j < 16; ++j) {
            for (int odd = 0; odd < 2; ++odd) {
                Bytes32 k{}, x, y, tx, ty;
                k[31] = static_cast<uint8_t>(odd ? 2 * j + 1 : j + 1);
                ASSERT_TRUE(gc.mul(x, y, k, &bx, &by));
                const AffinePoint &e = odd ? t.odd[h][j] : t.mult[h][j];
                fe_to_bytes(tx.data(), e.x);
                fe_to_bytes(ty.data(), e.y);
                EXPECT_EQ(hex(tx), hex(x)) << h << " " << int(k[31]);
                EXPECT_EQ(hex(ty), hex(y)) << h << " " << int(k[31]);
            }
        }
    }
}

TEST_F(KeptPointTest, SplitMultiplicationsMatchGcrypt) {
    Bytes32 px, py;
    ASSERT_TRUE(gc.mul(px, py, b32("C0FFEE0123456789")));
    AffinePoint p;
    ASSERT_TRUE(point_from_bytes(p, px.data(), py.data()));
    KeyTables t;
    key_tables(t, p);
    const std::vector<Bytes32> ks = split_scalars();
    for (const Level &level : kLevels) {
        mvt_test::CpuFeaturesOff off(level.off);
        for (std::size_t i = 0; i < ks.size(); ++i) {
            const Bytes32 &k = ks[i];
            Bytes32 x, y;
            const bool finite = gc.mul(x, y, k, &px, &py);
            JacobianPoint r;
            point_mul_tables(r, t, sc(k));
            EXPECT_EQ(point_is_infinity(r) == 0, finite);
            EXPECT_EQ(coords(r), std::make_pair(x, y)) << level.name << " k = " << hex(k);
            // s G + t P against the one-shot joint multiplication.
            const Scalar s = sc(ks[(i * 7 + 3) % ks.size()]);
            JacobianPoint j1, j2;
            joint_mul_tables(j1, s, sc(k), t);
            joint_mul(j2, s, sc(k), p);
            EXPECT_EQ(point_is_infinity(j1), point_is_infinity(j2));
            EXPECT_EQ(coords(j1), coords(j2)) << level.name << " s = " << hex(sbytes(s)) << " t = " << hex(k);
        }
    }
    // s G + t P = infinity: t P = -s G.
    Scalar one, nm1;
    scalar_set_u64(one, 1);
    nm1 = sc(b32("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122"));
    KeyTables tg;
    key_tables(tg, generator());
    JacobianPoint r;
    joint_mul_tables(r, nm1, one, tg);
    EXPECT_EQ(point_is_infinity(r), ~uint64_t{0});
}

TEST_F(KeptPointTest, FourLanesOfTheFixedBaseMatchOneAtATime) {
    const std::vector<Bytes32> ks = split_scalars();
    for (const Level &level : kLevels) {
        mvt_test::CpuFeaturesOff off(level.off);
        for (std::size_t i = 0; i + 4 <= ks.size(); i += 4) {
            Scalar k[4];
            JacobianPoint lanes[4], one;
            for (int l = 0; l < 4; ++l) k[l] = sc(ks[i + l]);
            base_mul_x4(lanes, k);
            for (int l = 0; l < 4; ++l) {
                base_mul(one, k[l]);
                EXPECT_EQ(coords(lanes[l]), coords(one)) << level.name << " k = " << hex(ks[i + l]);
            }
        }
    }
}

TEST_F(KeptPointTest, LaneFormulasAndBatchedAffine) {
    JacobianPoint a[4], sum[4], dbl[4];
    AffinePoint q[4];
    for (int l = 0; l < 4; ++l) {
        Scalar k;
        scalar_set_u64(k, 1000 + 17 * static_cast<uint64_t>(l));
        base_mul(a[l], k);
        scalar_set_u64(k, 3 + static_cast<uint64_t>(l));
        JacobianPoint t;
        base_mul(t, k);
        ASSERT_TRUE(point_to_affine(q[l], t));
    }
    point_set_infinity(a[2]);  // infinity plus q is q
    point_add_affine_incomplete_lanes<4>(sum, a, q);
    point_double_lanes<4>(dbl, a);
    JacobianPoint two[2];
    point_add_affine_incomplete_lanes<2>(two, a, q);
    for (int l = 0; l < 4; ++l) {
        JacobianPoint want;
        point_add_affine_incomplete(want, a[l], q[l]);
        EXPECT_EQ(coords(sum[l]), coords(want)) << l;
        if (l < 2) {
            EXPECT_EQ(coords(two[l]), coords(want)) << l;
        }
        point_double(want, a[l]);
        EXPECT_EQ(coords(dbl[l]), coords(want)) << l;
    }
    // Complete mixed addition: a == q and a == -q.
    JacobianPoint qj, r, twice;
    point_from_affine(qj, q[0]);
    point_add_affine_complete(r, qj, q[0]);
    point_double(twice, qj);
    EXPECT_EQ(coords(r), coords(twice));
    fe_neg(qj.y, qj.y);
    point_add_affine_complete(r, qj, q[0]);
    EXPECT_EQ(point_is_infinity(r), ~uint64_t{0});
    // Batched affine conversion equals one at a time.
    AffinePoint batch[4];
    Fe scratch[4];
    point_set_infinity(sum[2]);
    point_add_affine_incomplete(sum[2], sum[1], q[2]);
    points_to_affine(batch, sum, 4, scratch);
    for (int l = 0; l < 4; ++l) {
        AffinePoint one;
        ASSERT_TRUE(point_to_affine(one, sum[l]));
        EXPECT_EQ(fe_equal(one.x, batch[l].x) & fe_equal(one.y, batch[l].y), ~uint64_t{0}) << l;
    }
}

}  // namespace
