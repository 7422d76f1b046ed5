// Verification batches: the checks of verify_with item by item, the check
// points s G + t PA of all that pass them together on the lanes. Every value
// here is public, so the code branches freely.
#include "sm2/batch.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/operations.h"

namespace mvt::sm2 {

void verify_checks(Status *results, const DigestCheck *items, int count, const curve::KeyTables *tables) noexcept {
    struct {
        curve::Scalar r[kBatchChunk], s[kBatchChunk], t[kBatchChunk];
        curve::AffinePoint pa[kBatchChunk];
        curve::JacobianPoint sum[kBatchChunk];
        int index[kBatchChunk];
    } st;
    // r and s in [1, n - 1] and t = (r + s) mod n != 0, before any
    // multiplication.
    int m = 0;
    for (int i = 0; i < count; ++i) {
        results[i] = Status::verify_failed;
        curve::Scalar &r = st.r[m], &s = st.s[m], &t = st.t[m];
        if (!curve::scalar_from_bytes(r, items[i].r) || curve::scalar_is_zero(r)) continue;
        if (!curve::scalar_from_bytes(s, items[i].s) || curve::scalar_is_zero(s)) continue;
        curve::scalar_add(t, r, s);
        if (curve::scalar_is_zero(t)) continue;
        st.pa[m] = *items[i].pa;
        st.index[m++] = i;
    }
    const int lanes = lane_items(m);
    curve::lanes::joint_mul_lanes_vartime(st.sum, st.s, st.t, st.pa, lanes);
    for (int j = lanes; j < m; ++j) {
        if (tables != nullptr) {  // public: a kept key's multiples
            curve::joint_mul_tables(st.sum[j], st.s[j], st.t[j], *tables);
        } else {
            curve::joint_mul(st.sum[j], st.s[j], st.t[j], st.pa[j]);
        }
    }
    for (int j = 0; j < m; ++j) {
        // A check point at infinity has no x1': no signature (verify_with).
        if (curve::point_is_infinity(st.sum[j])) continue;
        curve::Scalar e;
        curve::scalar_reduce_bytes(e, items[st.index[j]].e);
        if (check_point_matches(st.sum[j], st.r[j], e)) results[st.index[j]] = Status::ok;
    }
}

void verify_batch(Status *results, const VerifyItem *items, int count) noexcept {
    struct {
        DigestCheck check[kBatchChunk];
        curve::AffinePoint pa[kBatchChunk];
        Status result[kBatchChunk];
        int index[kBatchChunk];
    } st;
    for (int at = 0; at < count; at += kBatchChunk) {
        const int n = count - at < kBatchChunk ? count - at : kBatchChunk;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const VerifyItem &item = items[at + i];
            // A coordinate >= p or a pair off the curve is no key; with
            // cofactor 1 every point of the curve lies in the group of order n.
            if (!curve::point_from_bytes(st.pa[m], item.x, item.y)) {
                results[at + i] = Status::invalid_point;
                continue;
            }
            uint8_t z[sm3::kDigestLen];
            if (identity_digest(z, item.id, item.x, item.y) != Status::ok) {
                results[at + i] = Status::too_long;
                continue;
            }
            DigestCheck &c = st.check[m];
            message_digest(c.e, z, item.msg);
            c.r = item.r;
            c.s = item.s;
            c.pa = &st.pa[m];
            st.index[m++] = at + i;
        }
        verify_checks(st.result, st.check, m, nullptr);
        for (int j = 0; j < m; ++j) results[st.index[j]] = st.result[j];
    }
}

}  // namespace mvt::sm2
