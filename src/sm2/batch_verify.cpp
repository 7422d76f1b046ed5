// Verification batches: the checks of verify_with item by item, the check
// points s G + t PA of all that pass them together on the lanes. Every value
// here is public, so the code branches freely.
#include "sm2/batch.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/operations.h"
#include "sm3/sm3.h"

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
    const int lanes = lane_items(m, LaneWork::joint_mul);  // public: processor features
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

namespace {

// The input of Z for an identity of kZIdLen bytes: ENTL || ID || a || b ||
// Gx || Gy || xA || yA (identity_digest), so that many are hashed together.
constexpr std::size_t kZIdLen = 16;
constexpr std::size_t kZInput = 2 + kZIdLen + 128 + 2 * kFieldLen;
void z_input(uint8_t out[kZInput], std::span<const uint8_t> id, const uint8_t *x, const uint8_t *y) noexcept {
    out[0] = 0;
    out[1] = kZIdLen * 8;
    for (std::size_t i = 0; i < kZIdLen; ++i) out[2 + i] = id[i];
    const std::span<const uint8_t, 128> domain = domain_bytes();
    for (std::size_t i = 0; i < 128; ++i) out[2 + kZIdLen + i] = domain[i];
    for (std::size_t i = 0; i < kFieldLen; ++i) {
        out[2 + kZIdLen + 128 + i] = x[i];
        out[2 + kZIdLen + 128 + kFieldLen + i] = y[i];
    }
}

}  // namespace

// Z and e of the chunk's items on the SM3 lanes (the 16-byte identities,
// the only ones the C API passes; others one by one), then their checks.
void verify_batch(Status *results, const VerifyItem *items, int count) noexcept {
    struct {
        DigestCheck check[kBatchChunk];
        curve::AffinePoint pa[kBatchChunk];
        Status result[kBatchChunk];
        int index[kBatchChunk];
        uint8_t z_in[kBatchChunk][kZInput];
        std::span<const uint8_t> z_msgs[kBatchChunk], msgs[kBatchChunk];
        uint8_t z[kBatchChunk][sm3::kDigestLen], e[kBatchChunk][sm3::kDigestLen];
        const uint8_t *z_of[kBatchChunk];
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
            if (item.id.size() == kZIdLen) {  // public: the identity's length
                z_input(st.z_in[m], item.id, item.x, item.y);
                st.z_msgs[m] = {st.z_in[m], kZInput};
            } else if (identity_digest(st.z[m], item.id, item.x, item.y) == Status::ok) {
                st.z_msgs[m] = {};
            } else {
                results[at + i] = Status::too_long;
                continue;
            }
            st.msgs[m] = item.msg;
            st.index[m++] = at + i;
        }
        // Z of the items that have their input staged, packed together.
        int staged = 0;
        uint8_t(*z_out)[sm3::kDigestLen] = st.e;  // scratch for the staged items' Z
        std::span<const uint8_t> z_in[kBatchChunk];
        for (int j = 0; j < m; ++j)
            if (!st.z_msgs[j].empty()) z_in[staged++] = st.z_msgs[j];
        sm3::hash_many(z_out, {z_in, static_cast<std::size_t>(staged)});
        for (int j = 0, k = 0; j < m; ++j) {
            if (!st.z_msgs[j].empty()) {
                for (std::size_t b = 0; b < sm3::kDigestLen; ++b) st.z[j][b] = z_out[k][b];
                ++k;
            }
            st.z_of[j] = st.z[j];
        }
        message_digests(st.e, st.z_of, st.msgs, m);
        for (int j = 0; j < m; ++j) {
            DigestCheck &c = st.check[j];
            for (std::size_t b = 0; b < sm3::kDigestLen; ++b) c.e[b] = st.e[j][b];
            c.r = items[st.index[j]].r;
            c.s = items[st.index[j]].s;
            c.pa = &st.pa[j];
        }
        verify_checks(st.result, st.check, m, nullptr);
        for (int j = 0; j < m; ++j) results[st.index[j]] = st.result[j];
    }
}

}  // namespace mvt::sm2
