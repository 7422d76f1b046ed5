// The multiplications of a kept public point (its tables of P and 2^128 P),
// the four-lane fixed-base product, the batched affine comb of the nonce
// pool, the lane formulas and the batched affine conversion, against libgcrypt and against the one-shot
// multiplications, with every CPU-feature level of the products and scans.
#include <gtest/gtest.h>

#include <memory>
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

// Scalars whose comb digits (signed 7-bit windows) take the batched affine
// additions through their exceptional cases: zero digits, long runs of them
// at the bottom (the sum at infinity for many windows) and in the middle,
// a single nonzero digit, digits +-64 and -1 with their carries, the top
// window's largest digits, and plain values beside them.
std::vector<Bytes32> comb_scalars() {
    std::vector<Bytes32> v = split_scalars();
    auto with_bits = [](const std::vector<int> &bits) {
        Bytes32 b{};
        for (int i : bits) b[std::size_t(31 - i / 8)] = uint8_t(b[std::size_t(31 - i / 8)] | (1u << (i % 8)));
        return b;
    };
    for (int w : {0, 1, 2, 6, 7, 18, 35}) v.push_back(with_bits({7 * w}));  // a single digit 1
    v.push_back(with_bits({6}));                                            // a single digit 64
    v.push_back(with_bits({6, 251}));                                       // 64, zeros, the top window
    v.push_back(with_bits({0, 250}));                                       // 1 ... 2^250
    v.push_back(with_bits({13, 20}));                                       // windows 1 and 2, window 0 zero
    v.push_back(with_bits({7, 255}));  // 2^255 + 2^7: the top window's largest digit
    std::vector<int> sixty_fours;
    for (int w = 0; w < 36; ++w) sixty_fours.push_back(7 * w + 6);
    v.push_back(with_bits(sixty_fours));  // every digit 64
    Bytes32 ones{}, sparse{};
    for (std::size_t i = 12; i < 32; ++i) ones[i] = 0xFF;
    v.push_back(ones);  // 2^160 - 1: every digit between the ends zero
    for (std::size_t i = 1; i < 32; ++i) ones[i] = 0xFF;
    ones[0] = 0x7F;
    v.push_back(ones);  // 2^255 - 1
    for (std::size_t i = 0; i < 32; i += 5) sparse[i] = 0x81;
    v.push_back(sparse);  // windows that are mostly zero
    Values values(91);
    while (v.size() < 2 * kBaseBatchMax + 3) v.push_back(sbytes(sc(values.next())));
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

// The pool's batched fixed-base products: affine, the comb's additions for
// the whole batch together with one inversion per window, equal to base_mul
// for every scalar, in full batches and short ones, at every feature level.
TEST_F(KeptPointTest, BatchedAffineCombMatchesBaseMul) {
    const std::vector<Bytes32> ks = comb_scalars();
    std::vector<Scalar> k;
    for (const Bytes32 &b : ks) k.push_back(sc(b));
    auto scratch = std::make_unique<BaseBatchScratch>();
    for (const Level &level : kLevels) {
        mvt_test::CpuFeaturesOff off(level.off);
        std::size_t at = 0;
        for (int count : {kBaseBatchMax, kBaseBatchMax, 1, 2}) {
            ASSERT_LE(at + std::size_t(count), k.size());
            AffinePoint batch[kBaseBatchMax];
            base_mul_affine_batch(batch, &k[at], count, *scratch);
            for (int j = 0; j < count; ++j) {
                JacobianPoint want, got;
                base_mul(want, k[at + std::size_t(j)]);
                point_from_affine(got, batch[j]);
                EXPECT_EQ(coords(got), coords(want)) << level.name << " k = " << hex(ks[at + std::size_t(j)]);
            }
            at += std::size_t(count);
        }
        // Every lane the same scalar, and the same structured scalar amid others.
        std::vector<Scalar> same(kBaseBatchMax, k[40]);
        AffinePoint batch[kBaseBatchMax];
        base_mul_affine_batch(batch, same.data(), kBaseBatchMax, *scratch);
        JacobianPoint want, got;
        base_mul(want, k[40]);
        for (int j = 0; j < kBaseBatchMax; ++j) {
            point_from_affine(got, batch[j]);
            EXPECT_EQ(coords(got), coords(want)) << level.name << " lane " << j;
        }
    }
}

TEST_F(KeptPointTest, CompleteAdditionAndBatchedAffine) {
    JacobianPoint a[4], sum[4];
    AffinePoint q[4];
    for (int l = 0; l < 4; ++l) {
        Scalar k;
        scalar_set_u64(k, 1000 + 17 * static_cast<uint64_t>(l));
        base_mul(a[l], k);
        scalar_set_u64(k, 3 + static_cast<uint64_t>(l));
        JacobianPoint t;
        base_mul(t, k);
        ASSERT_TRUE(point_to_affine(q[l], t));
        point_add_affine_incomplete(sum[l], a[l], q[l]);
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
