// The lane scalar multiplications against the 4 x 64-bit ones and
// libgcrypt, on both backends and through the counted calls of lanes.h:
// k G, k P and s G + t P for edge scalars (1, 2, small, Booth boundaries,
// n - 1, n - 2j where the last window meets the doubling case, 2^255, ...),
// edge points (x = 0, 1, p - 2), lanes that differ and lanes that are all
// equal, sums at infinity, and every count of a pass.
#include <gtest/gtest.h>

#include "lane_test_util.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/point.h"
#include "support/cpu_guard.h"

namespace {

using namespace lanes_test;
using namespace mvt::curve;
using curve_test::GcryCurve;

Scalar minus(uint64_t j) {  // n - j
    Scalar zero, d, r;
    scalar_set_u64(zero, 0);
    scalar_set_u64(d, j);
    scalar_sub(r, zero, d);
    return r;
}

// Nonzero scalars below n worth a look, then pseudo-random ones.
std::vector<Scalar> scalars(int random_count, uint64_t seed) {
    std::vector<Scalar> v;
    for (const char *h : {"01", "02", "03", "1F", "20", "21", "3F", "40", "41", "7F", "80", "81",
                          "8000000000000000000000000000000000000000000000000000000000000000",
                          "0800000000000000000000000000000000000000000000000000000000000000",
                          "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                          "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF00000000000000000000000000000000",
                          "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                          "00000000000000000000000000000001FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"})
        v.push_back(scalar_of(b32(h)));
    for (uint64_t j = 1; j <= 16; ++j) v.push_back(minus(2 * j));  // k P's last window doubles
    for (uint64_t j : {1, 3, 5, 64, 65, 127, 128}) v.push_back(minus(j));
    curve_test::Values gen(seed);
    for (int i = 0; i < random_count; ++i) {
        Scalar s = scalar_of(gen.next());
        if (scalar_is_zero(s)) scalar_set_u64(s, 5);
        v.push_back(s);
    }
    return v;
}

// Points: G, -G, the edge points of point_test.cpp, pseudo-random ones.
std::vector<AffinePoint> points(int random_count, uint64_t seed) {
    std::vector<AffinePoint> v{generator()};
    AffinePoint ng = generator();
    fe_neg(ng.y, ng.y);
    v.push_back(ng);
    const char *const edges[][2] = {
        {"00", "FD4511E81736A60F07E88A83D6CF5A167FAE6D1A9C9330E76E232E00F5CDC154"},
        {"01", "9F7A091433A81E3F218F405F792355BF2AA98B5FFA95982F03870800065279A3"},
        {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFD",
         "6085F6EACC57E1C0DE70BFA086DCAA40D556749F056A67D1FC78F7FFF9AD865C"},
    };
    for (const auto &e : edges) {
        AffinePoint p;
        EXPECT_TRUE(point_from_bytes(p, b32(e[0]).data(), b32(e[1]).data()));
        v.push_back(p);
    }
    curve_test::Values gen(seed);
    for (int i = 0; i < random_count; ++i) {
        JacobianPoint j;
        AffinePoint a;
        base_mul(j, scalar_of(gen.next()));
        EXPECT_TRUE(point_to_affine(a, j));
        v.push_back(a);
    }
    return v;
}

::testing::AssertionResult same_affine(const AffinePoint &got, const JacobianPoint &want) {
    JacobianPoint g;
    point_from_affine(g, got);
    return same_point(g, want);
}

class LaneScalarMulTest : public ::testing::Test {
protected:
    void SetUp() override { mvt_test::init_gcrypt(); }
};

TEST_F(LaneScalarMulTest, BaseMulMatchesScalarCodeAndGcrypt) {
    const std::vector<Scalar> k = scalars(40, 21);
    GcryCurve gc;
    for (const Ops *ops : backends()) {
        const int lanes = ops->lanes;
        for (size_t start = 0; start < k.size() + lanes; start += lanes) {
            Scalar in[kMaxLanes];
            JacobianPoint out[kMaxLanes];
            for (int l = 0; l < lanes; ++l)
                in[l] = start < k.size() ? k[(start + l) % k.size()] : k[7];  // then all equal
            ops->base_mul(out, in);
            for (int l = 0; l < lanes; ++l) {
                JacobianPoint want;
                base_mul(want, in[l]);
                ASSERT_TRUE(same_point(out[l], want)) << ops->name << " k = " << hex(bytes_of(in[l]));
                if (start == 0) {
                    Bytes32 x, y, gx, gy;
                    ASSERT_TRUE(point_to_bytes(x.data(), y.data(), out[l]));
                    ASSERT_TRUE(gc.mul(gx, gy, bytes_of(in[l])));
                    ASSERT_EQ(hex(x), hex(gx));
                    ASSERT_EQ(hex(y), hex(gy));
                }
            }
        }
    }
}

// One k G spread over the lanes, and lanes::base_mul_one, for every edge
// scalar.
TEST_F(LaneScalarMulTest, SpreadBaseMulMatchesScalarCode) {
    const std::vector<Scalar> k = scalars(30, 28);
    for (const Ops *ops : backends()) {
        if (ops->base_mul_spread == nullptr) continue;  // eight lanes only
        for (const Scalar &s : k) {
            JacobianPoint out[kMaxLanes], want;
            ops->base_mul_spread(out, s);
            base_mul(want, s);
            ASSERT_TRUE(same_point(out[0], want)) << ops->name << " k = " << hex(bytes_of(s));
        }
    }
    if (lanes::kind() != lanes::Kind::ifma) return;  // base_mul_one: the IFMA lanes only
    for (const Scalar &s : k) {
        AffinePoint one;
        JacobianPoint want;
        lanes::base_mul_one(one, s);
        base_mul(want, s);
        ASSERT_TRUE(same_affine(one, want)) << "k = " << hex(bytes_of(s));
    }
}

TEST_F(LaneScalarMulTest, PointMulMatchesScalarCodeAndGcrypt) {
    const std::vector<Scalar> k = scalars(24, 22);
    const std::vector<AffinePoint> p = points(11, 23);
    GcryCurve gc;
    for (const Ops *ops : backends()) {
        const int lanes = ops->lanes;
        for (size_t start = 0; start < k.size() + lanes; start += lanes) {
            Scalar in[kMaxLanes];
            AffinePoint pts[kMaxLanes];
            JacobianPoint out[kMaxLanes];
            for (int l = 0; l < lanes; ++l) {
                in[l] = start < k.size() ? k[(start + l) % k.size()] : k[3];
                pts[l] = start < k.size() ? p[(start + 3 * l) % p.size()] : p[4];
            }
            ops->point_mul(out, pts, in);
            for (int l = 0; l < lanes; ++l) {
                JacobianPoint want;
                point_mul(want, pts[l], in[l]);
                ASSERT_TRUE(same_point(out[l], want)) << ops->name << " k = " << hex(bytes_of(in[l]));
                if (start < static_cast<size_t>(2 * lanes)) {
                    Bytes32 x, y, gx, gy, px, py;
                    fe_to_bytes(px.data(), pts[l].x);
                    fe_to_bytes(py.data(), pts[l].y);
                    ASSERT_TRUE(point_to_bytes(x.data(), y.data(), out[l]));
                    ASSERT_TRUE(gc.mul(gx, gy, bytes_of(in[l]), &px, &py));
                    ASSERT_EQ(hex(x), hex(gx));
                }
            }
        }
    }
}

// s G + t P, with lanes whose sum is infinity (P = G, t = n - s) and lanes
// where the two halves are equal (P = G, t = s: the final addition doubles).
TEST_F(LaneScalarMulTest, JointMulMatchesScalarCodeAndGcrypt) {
    const std::vector<Scalar> k = scalars(24, 24);
    const std::vector<AffinePoint> p = points(11, 25);
    GcryCurve gc;
    for (const Ops *ops : backends()) {
        const int lanes = ops->lanes;
        for (size_t start = 0; start < k.size(); start += lanes) {
            Scalar s[kMaxLanes], t[kMaxLanes];
            AffinePoint pts[kMaxLanes];
            JacobianPoint out[kMaxLanes];
            for (int l = 0; l < lanes; ++l) {
                s[l] = k[(start + l) % k.size()];
                t[l] = k[(start + 5 * l + 3) % k.size()];
                pts[l] = p[(start + l) % p.size()];
            }
            pts[0] = generator();
            Scalar zero;
            scalar_set_u64(zero, 0);
            scalar_sub(t[0], zero, s[0]);  // s G + (n - s) G = infinity
            pts[1] = generator();
            t[1] = s[1];  // s G + s G
            ops->joint_mul(out, s, t, pts);
            for (int l = 0; l < lanes; ++l) {
                JacobianPoint want;
                joint_mul(want, s[l], t[l], pts[l]);
                ASSERT_TRUE(same_point(out[l], want)) << ops->name << " lane " << l;
                if (start == 0 && l > 0) {
                    Bytes32 x, y, gx, gy, px, py;
                    fe_to_bytes(px.data(), pts[l].x);
                    fe_to_bytes(py.data(), pts[l].y);
                    ASSERT_TRUE(point_to_bytes(x.data(), y.data(), out[l]));
                    ASSERT_TRUE(gc.joint(gx, gy, bytes_of(s[l]), bytes_of(t[l]), px, py));
                    ASSERT_EQ(hex(x), hex(gx));
                    ASSERT_EQ(hex(y), hex(gy));
                }
            }
            ASSERT_TRUE(same_point(out[0], JacobianPoint{{}, {}, {}}));
        }
    }
}

// The counted calls on the IFMA lanes (every width) and, with IFMA switched
// off, on the AVX2 lanes; counts around the pass and group sizes.
TEST_F(LaneScalarMulTest, CountedCallsMatchForEveryCount) {
    const std::vector<Scalar> k = scalars(60, 26);
    const std::vector<AffinePoint> p = points(40, 27);
    int kinds_run = 0;
    for (uint32_t off : {0u, uint32_t{mvt::cpu::kAvx512ifma}}) {
        const mvt_test::CpuFeaturesOff features_off(off);
        if (off != 0 && lanes::kind() != lanes::Kind::avx2) continue;  // no AVX2 lanes, or none at all
        if (lanes::kind() == lanes::Kind::none) continue;
        ++kinds_run;
        const bool ifma = lanes::kind() == lanes::Kind::ifma;
        for (lanes::Width width : {lanes::Width::kAuto, lanes::Width::k8, lanes::Width::k16}) {
            if (!ifma && width != lanes::Width::kAuto) continue;  // one width on AVX2
            for (int count : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 64, 65, 130}) {
                std::vector<AffinePoint> kg(count), kp(count);
                std::vector<JacobianPoint> joint(count);
                std::vector<Scalar> s(count), t(count);
                std::vector<AffinePoint> pts(count);
                for (int i = 0; i < count; ++i) {
                    s[i] = k[i % k.size()];
                    t[i] = k[(i + 11) % k.size()];
                    pts[i] = p[i % p.size()];
                }
                lanes::base_mul_lanes(kg.data(), s.data(), count, width);
                lanes::point_mul_lanes(kp.data(), pts.data(), s.data(), count, width);
                lanes::joint_mul_lanes_vartime(joint.data(), s.data(), t.data(), pts.data(), count, width);
                for (int i = 0; i < count; ++i) {
                    JacobianPoint want;
                    base_mul(want, s[i]);
                    ASSERT_TRUE(same_affine(kg[i], want)) << "count " << count << " item " << i;
                    point_mul(want, pts[i], s[i]);
                    ASSERT_TRUE(same_affine(kp[i], want)) << "count " << count << " item " << i;
                    joint_mul(want, s[i], t[i], pts[i]);
                    ASSERT_TRUE(same_point(joint[i], want)) << "count " << count << " item " << i;
                }
            }
        }
    }
    if (kinds_run == 0) GTEST_SKIP() << "this processor has neither AVX-512 IFMA nor AVX2: no lanes to run";
}

}  // namespace
