// What every lane backend shares and what needs no vector code: the choice
// of backend and the dispatch to it, the comb's table in each field's lane
// form, and the inversion of the lanes' shared product.
#include <atomic>
#include <type_traits>

#include "common/secure_wipe.h"
#include "sm2/curve/lanes/lane_field.h"
#include "sm2/curve/lanes/lane_field29.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/point.h"

namespace mvt::curve::lanes {

namespace {
std::atomic<bool> g_avx2_allowed{true};
}  // namespace

void test_seam::allow_avx2_lanes(bool allow) noexcept { g_avx2_allowed.store(allow, std::memory_order_relaxed); }

Kind kind() noexcept {
    if (ifma::available()) return Kind::ifma;  // public: processor features
    if (avx2::available() && g_avx2_allowed.load(std::memory_order_relaxed)) return Kind::avx2;
    return Kind::none;
}

void base_mul_lanes(AffinePoint *out, const Scalar *k, int count, Width width) noexcept {
    switch (kind()) {  // public: processor features
        case Kind::ifma:
            ifma::base_mul_lanes(out, k, count, width);
            break;
        case Kind::avx2:
            avx2::base_mul_lanes(out, k, count);
            break;
        case Kind::none:
            break;
    }
}

void point_mul_lanes(AffinePoint *out, const AffinePoint *p, const Scalar *k, int count, Width width) noexcept {
    switch (kind()) {  // public: processor features
        case Kind::ifma:
            ifma::point_mul_lanes(out, p, k, count, width);
            break;
        case Kind::avx2:
            avx2::point_mul_lanes(out, p, k, count);
            break;
        case Kind::none:
            break;
    }
}

void joint_mul_lanes_vartime(JacobianPoint *out, const Scalar *s, const Scalar *t, const AffinePoint *p, int count,
                             Width width) noexcept {
    switch (kind()) {  // public: processor features
        case Kind::ifma:
            ifma::joint_mul_lanes_vartime(out, s, t, p, count, width);
            break;
        case Kind::avx2:
            avx2::joint_mul_lanes_vartime(out, s, t, p, count);
            break;
        case Kind::none:
            break;
    }
}

namespace {

// The comb's 37 rows of kBaseTable in a field's lane form: word c < kLimbs
// of entry e is limb c of its x, word kLimbs + c of its y, as scaled(x)
// gives them: the lane element (Montgomery factor 2^256 times 2^shift),
// fully reduced.
template <class Row, int kLimbs, int kShift, class Limbs, Limbs (*kSplit)(const constants::U256 &)>
struct LaneRows {
    Row row[kBaseWindows];

    static Limbs scaled(const Fe &a) noexcept {
        Fe x = a;
        for (int i = 0; i < kShift; ++i) fe_add(x, x, x);
        return kSplit(constants::U256{{x.v[0], x.v[1], x.v[2], x.v[3]}});
    }
    static LaneRows make() noexcept {
        using Word = std::remove_reference_t<decltype(Row{}.w[0][0])>;
        LaneRows t{};
        for (int i = 0; i < kBaseWindows; ++i) {
            for (int e = 0; e < kBaseTableRow; ++e) {
                const Limbs x = scaled(kBaseTable[i][e].x), y = scaled(kBaseTable[i][e].y);
                for (int c = 0; c < kLimbs; ++c) {
                    t.row[i].w[c][e] = static_cast<Word>(x.v[c]);
                    t.row[i].w[kLimbs + c][e] = static_cast<Word>(y.v[c]);
                }
            }
        }
        return t;
    }
};

}  // namespace

// x 2^260 mod p = 16 (x 2^256 mod p) in 52-bit limbs.
const LaneBaseRow *lane_base_table() noexcept {
    using Rows = LaneRows<LaneBaseRow, 5, 4, Limbs52, field_constants::limbs52>;
    static const Rows table = Rows::make();  // about 190 KB, once per process
    return table.row;
}

// x 2^261 mod p = 32 (x 2^256 mod p) in 29-bit limbs.
const LaneBaseRow29 *lane_base_table29() noexcept {
    using Rows = LaneRows<LaneBaseRow29, 9, 5, Limbs29, field29_constants::limbs29>;
    static const Rows table = Rows::make();  // about 170 KB, once per process
    return table.row;
}

namespace {
struct LaneSpreadTable {
    LaneSpreadStep step[kSpreadSteps];
};
LaneSpreadTable make_lane_spread_table() noexcept {
    LaneSpreadTable t{};
    const LaneBaseRow *rows = lane_base_table();
    for (int j = 0; j < kSpreadSteps; ++j)
        for (int l = 0; l < kLanes && j * kLanes + l < kBaseWindows; ++l)
            for (int c = 0; c < 10; ++c)
                for (int e = 0; e < kBaseTableRow; ++e) t.step[j].w[c][e][l] = rows[j * kLanes + l].w[c][e];
    return t;
}
}  // namespace

const LaneSpreadStep *lane_spread_table() noexcept {
    static const LaneSpreadTable table = make_lane_spread_table();  // about 200 KB, once per process
    return table.step;
}

// Prefix products p_l = x_0 ... x_l, one inversion of p_(count-1), then back
// to front as points_to_affine.
void invert_fe_batch(Fe *x, int count) noexcept {
    Fe prefix[16], inv, t;
    for (int start = 0; start < count; start += 16) {  // public: sizes
        const int n = count - start < 16 ? count - start : 16;
        Fe *v = x + start;
        prefix[0] = v[0];
        for (int l = 1; l < n; ++l) fe_mul(prefix[l], prefix[l - 1], v[l]);
        fe_inv(inv, prefix[n - 1]);
        for (int l = n - 1; l > 0; --l) {
            fe_mul(t, inv, prefix[l - 1]);
            fe_mul(inv, inv, v[l]);
            v[l] = t;
        }
        v[0] = inv;
    }
    secure_wipe(prefix, sizeof prefix);
    secure_wipe(&inv, sizeof inv);
    secure_wipe(&t, sizeof t);
}

}  // namespace mvt::curve::lanes
