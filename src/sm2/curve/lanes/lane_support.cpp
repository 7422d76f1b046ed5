// What every lane backend shares and what needs no vector code: the comb's
// table in lane form, and the inversion of the lanes' shared product.
#include "common/secure_wipe.h"
#include "sm2/curve/lanes/lane_field.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/point.h"

namespace mvt::curve::lanes {

namespace {

struct LaneBaseTable {
    LaneBaseRow row[kBaseWindows];
};

// x 2^260 mod p = 16 (x 2^256 mod p), fully reduced, in 52-bit limbs.
Limbs52 lane_limbs(const Fe &a) noexcept {
    Fe x = a;
    for (int i = 0; i < 4; ++i) fe_add(x, x, x);
    return field_constants::limbs52(constants::U256{{x.v[0], x.v[1], x.v[2], x.v[3]}});
}

LaneBaseTable make_lane_base_table() noexcept {
    LaneBaseTable t{};
    for (int i = 0; i < kBaseWindows; ++i) {
        for (int e = 0; e < kBaseTableRow; ++e) {
            const Limbs52 x = lane_limbs(kBaseTable[i][e].x), y = lane_limbs(kBaseTable[i][e].y);
            for (int c = 0; c < 5; ++c) {
                t.row[i].w[c][e] = x.v[c];
                t.row[i].w[5 + c][e] = y.v[c];
            }
        }
    }
    return t;
}

}  // namespace

const LaneBaseRow *lane_base_table() noexcept {
    static const LaneBaseTable table = make_lane_base_table();  // about 190 KB, once per process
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
