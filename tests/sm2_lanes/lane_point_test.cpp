// The lane point formulas against the 4 x 64-bit ones of point.cpp, on both
// backends: doubling, the mixed and the general additions in all their
// cases (infinity on either side, a = b, a = -b), lanes that differ and
// lanes that are all equal, and the shared inversion of to_affine.
#include <gtest/gtest.h>

#include "lane_test_util.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/point.h"

namespace {

using namespace lanes_test;
using namespace mvt::curve;

// Pseudo-random finite points with Z != 1 (from k G) and their affine forms.
struct Sample {
    JacobianPoint j;
    AffinePoint a;
};
std::vector<Sample> samples(int count, uint64_t seed) {
    curve_test::Values gen(seed);
    std::vector<Sample> v;
    for (int i = 0; i < count; ++i) {
        Sample s;
        base_mul(s.j, scalar_of(gen.next()));
        EXPECT_TRUE(point_to_affine(s.a, s.j));
        v.push_back(s);
    }
    return v;
}

JacobianPoint infinity() {
    JacobianPoint p;
    point_set_infinity(p);
    return p;
}
JacobianPoint negated(const JacobianPoint &p) {
    JacobianPoint r = p;
    fe_neg(r.y, r.y);
    return r;
}

class LanePointTest : public ::testing::Test {
protected:
    void SetUp() override { mvt_test::init_gcrypt(); }
};

TEST_F(LanePointTest, DoublingMatches) {
    const std::vector<Sample> v = samples(40, 11);
    for (const Ops *ops : backends()) {
        const int lanes = ops->lanes;
        for (size_t start = 0; start < v.size(); start += lanes) {
            JacobianPoint in[kMaxLanes], out[kMaxLanes];
            for (int l = 0; l < lanes; ++l) in[l] = v[(start + l) % v.size()].j;
            in[lanes - 1] = infinity();  // one lane at infinity
            if (start == 0)
                for (int l = 0; l < lanes - 1; ++l) in[l] = v[0].j;  // all lanes equal
            ops->dbl(out, in);
            for (int l = 0; l < lanes; ++l) {
                JacobianPoint want;
                point_double(want, in[l]);
                ASSERT_TRUE(same_point(out[l], want)) << ops->name << " lane " << l;
            }
        }
    }
}

// Lane l of each case: a = sample, q = another sample's affine form, with
// the cases the incomplete addition leaves out flagged.
TEST_F(LanePointTest, MixedAdditionMatchesAndFlagsItsExcludedCases) {
    const std::vector<Sample> v = samples(48, 12);
    for (const Ops *ops : backends()) {
        const int lanes = ops->lanes;
        for (size_t start = 0; start + 1 < v.size(); start += lanes) {
            JacobianPoint a[kMaxLanes], out[kMaxLanes];
            AffinePoint q[kMaxLanes];
            for (int l = 0; l < lanes; ++l) {
                a[l] = v[(start + l) % v.size()].j;
                q[l] = v[(start + l + 1) % v.size()].a;
            }
            a[0] = infinity();                                // inf + q = q
            a[1] = v[(start + 1 + 1) % v.size()].j;           // a = q
            a[2] = negated(v[(start + 2 + 1) % v.size()].j);  // a = -q
            const unsigned bad = ops->add_affine_incomplete(out, a, q);
            ASSERT_EQ(bad & ((1u << lanes) - 1), 0b110u) << ops->name;
            for (int l = 0; l < lanes; ++l) {
                if (l == 1) continue;  // the doubling case: flagged, the result is not the sum
                JacobianPoint want;
                point_add_affine_complete(want, a[l], q[l]);
                ASSERT_TRUE(same_point(out[l], want)) << ops->name << " lane " << l;
            }
        }
    }
}

// The cases, one a lane and moved one lane on with each call so that they
// meet every lane of four, eight and sixteen: inf + b, a + inf, inf + inf,
// a + a, a + a with another Z, a + (-a), then plain sums.
TEST_F(LanePointTest, GeneralAdditionsMatchInEveryCase) {
    const std::vector<Sample> v = samples(48, 13);
    for (const Ops *ops : backends()) {
        const int lanes = ops->lanes;
        int call = 0;
        for (size_t start = 0; start + 1 < v.size(); start += lanes, ++call) {
            JacobianPoint a[kMaxLanes], b[kMaxLanes], sum[kMaxLanes], distinct[kMaxLanes];
            unsigned doubling = 0;  // the lanes add_distinct gets wrong
            for (int l = 0; l < lanes; ++l) {
                a[l] = v[(start + l) % v.size()].j;
                b[l] = v[(start + l + 5) % v.size()].j;
                switch ((l + call) % 8) {
                    case 0:
                        a[l] = infinity();
                        break;
                    case 1:
                        b[l] = infinity();
                        break;
                    case 2:
                        a[l] = b[l] = infinity();
                        break;
                    case 3:
                        b[l] = a[l];
                        doubling |= 1u << l;
                        break;
                    case 4: {
                        point_double(b[l], v[start % v.size()].j);  // the same point with another Z
                        Fe two;                                     // b rescaled: (4X, 8Y, 2Z) is the same point
                        fe_set_one(two);
                        fe_add(two, two, two);
                        Fe t;
                        fe_sqr(t, two);
                        fe_mul(a[l].x, b[l].x, t);
                        fe_mul(t, t, two);
                        fe_mul(a[l].y, b[l].y, t);
                        fe_mul(a[l].z, b[l].z, two);
                        doubling |= 1u << l;
                        break;
                    }
                    case 5:
                        b[l] = negated(a[l]);
                        break;
                    default:
                        break;
                }
            }
            ops->add_points(sum, a, b);
            const unsigned bad = ops->add_distinct(distinct, a, b);
            ASSERT_EQ(bad & ((1u << lanes) - 1), doubling) << ops->name;
            for (int l = 0; l < lanes; ++l) {
                JacobianPoint want;
                point_add(want, a[l], b[l]);
                ASSERT_TRUE(same_point(sum[l], want)) << ops->name << " lane " << l;
                if (((doubling >> l) & 1) == 0) {
                    ASSERT_TRUE(same_point(distinct[l], want)) << ops->name << " lane " << l;
                }
            }
        }
    }
}

TEST_F(LanePointTest, AffineFormsWithOneInversion) {
    const std::vector<Sample> v = samples(64, 14);
    for (const Ops *ops : backends()) {
        const int lanes = ops->lanes;
        for (int count = 1; count <= 4; ++count) {
            JacobianPoint in[4 * kMaxLanes];
            AffinePoint out[4 * kMaxLanes];
            for (int i = 0; i < count * lanes; ++i) in[i] = v[i % v.size()].j;
            in[count * lanes - 2] = infinity();
            ops->to_affine(out, in, count);
            for (int c = 0; c < count; ++c) {
                for (int l = 0; l < lanes; ++l) {
                    const int i = c * lanes + l;
                    AffinePoint want;
                    const bool finite = point_to_affine(want, in[i]);
                    ASSERT_EQ(fe_equal(out[i].x, want.x) & fe_equal(out[i].y, want.y), ~uint64_t{0})
                        << ops->name << " count " << count << " point " << i << (finite ? "" : " (infinity)");
                }
            }
        }
    }
}

}  // namespace
