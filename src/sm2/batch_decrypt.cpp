// Decryption batches: the shared points d C1 of every item whose C1 is a
// point, together on the lanes, then decrypt_with_shared_point item by item.
// Constant time in d up to each item's C3 comparison, as decrypt_with_scalar.
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/batch.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/operations.h"

namespace mvt::sm2 {

void decrypt_batch(Status *results, const DecryptItem *items, int count, const curve::Scalar &d) noexcept {
    struct {
        curve::Scalar d[kBatchChunk];
        curve::AffinePoint c1[kBatchChunk], shared[kBatchChunk];
        curve::JacobianPoint one;
        uint8_t x2[kFieldLen], y2[kFieldLen];
        int index[kBatchChunk];
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    for (int i = 0; i < kBatchChunk; ++i) st.d[i] = d;
    for (int at = 0; at < count; at += kBatchChunk) {
        const int n = count - at < kBatchChunk ? count - at : kBatchChunk;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const DecryptItem &item = items[at + i];
            if (item.ct.size() < kCiphertextOverhead) {  // public: length check
                results[at + i] = Status::invalid_argument;
                continue;
            }
            // A coordinate >= p or a pair off the curve is no point (and so
            // never the point at infinity: cofactor 1).
            if (!curve::point_from_bytes(st.c1[m], item.ct.data(), item.ct.data() + 32)) {
                secure_wipe(item.out, item.ct.size() - kCiphertextOverhead);
                results[at + i] = Status::decrypt_failed;
                continue;
            }
            st.index[m++] = at + i;
        }
        const int lanes = lane_items(m, LaneWork::point_mul);
        curve::lanes::point_mul_lanes(st.shared, st.c1, st.d, lanes);
        for (int j = lanes; j < m; ++j) {
            curve::point_mul(st.one, st.c1[j], d);
            curve::point_to_affine(st.shared[j], st.one);  // finite: 1 <= d < n
        }
        for (int j = 0; j < m; ++j) {
            const DecryptItem &item = items[st.index[j]];
            curve::fe_to_bytes(st.x2, st.shared[j].x);
            curve::fe_to_bytes(st.y2, st.shared[j].y);
            const bool ok = decrypt_with_shared_point(item.out, item.ct, st.x2, st.y2);
            if (!ok) secure_wipe(item.out, item.ct.size() - kCiphertextOverhead);
            results[st.index[j]] = ok ? Status::ok : Status::decrypt_failed;
        }
    }
}

}  // namespace mvt::sm2
