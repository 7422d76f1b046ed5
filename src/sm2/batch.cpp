// The batches' shared rule for the lanes, and the batch of key pairs.
#include "sm2/batch.h"

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/random_scalar.h"

namespace mvt::sm2 {

// With 64-bit limbs a pass of eight lanes costs about as much as seven
// one-shot k G or one and a half one-shot k P (bench/bench_lanes.cpp): a
// lone item is cheaper alone, two or more are cheaper in a pass. With 32-bit
// limbs a pass beats the one-shot code even for one.
int lane_items(int count) noexcept {
    if (!curve::lanes::available()) return 0;  // public: processor feature
    if (curve::lanes::one_item_on_lanes()) return count;
    return count % curve::lanes::kLanes == 1 ? count - 1 : count;
}

void message_digests(uint8_t (*e)[sm3::kDigestLen], const uint8_t *const *z, const std::span<const uint8_t> *msgs,
                     int count) noexcept {
    sm3::PrefixedMessage items[kBatchChunk];
    for (int i = 0; i < count; ++i) items[i] = {z[i], msgs[i]};
    sm3::hash_many(e, {items, static_cast<std::size_t>(count)});
}

// As generate_key: d uniform in [1, n - 2] (a draw of n - 1 is drawn again,
// a public outcome), the points d G together.
void generate_keys(Status *results, uint8_t (*d_out)[kFieldLen], uint8_t (*xy)[2 * kFieldLen], int count) noexcept {
    struct {
        curve::Scalar d[kBatchChunk];
        curve::AffinePoint p[kBatchChunk];
        curve::JacobianPoint one;
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    for (int at = 0; at < count; at += kBatchChunk) {
        const int n = count - at < kBatchChunk ? count - at : kBatchChunk;
        bool drawn = sm2_random_scalars(st.d, n);
        for (int i = 0; drawn && i < n; ++i) {
            CONSTTIME_SECRET(&st.d[i], sizeof st.d[i]);
            while (drawn && ct::declassify(curve::scalar_equal(st.d[i], curve::scalar_order_minus_1()))) {
                drawn = sm2_random_scalar(st.d[i]);  // public: a rejected draw is discarded
                CONSTTIME_SECRET(&st.d[i], sizeof st.d[i]);
            }
        }
        if (!drawn) {  // public: the generator failed
            for (int i = 0; i < n; ++i) results[at + i] = Status::no_random;
            continue;
        }
        const int lanes = lane_items(n);
        curve::lanes::base_mul_lanes(st.p, st.d, lanes);
        for (int i = lanes; i < n; ++i) {
            curve::base_mul(st.one, st.d[i]);
            curve::point_to_affine(st.p[i], st.one);  // never infinity for 1 <= d < n
        }
        for (int i = 0; i < n; ++i) {
            curve::fe_to_bytes(xy[at + i], st.p[i].x);
            curve::fe_to_bytes(xy[at + i] + kFieldLen, st.p[i].y);
            curve::scalar_to_bytes(d_out[at + i], st.d[i]);
            CONSTTIME_DECLASSIFY(xy[at + i], 2 * kFieldLen);  // the public key
            CONSTTIME_DECLASSIFY(d_out[at + i], kFieldLen);   // handed to the caller
            results[at + i] = Status::ok;
        }
    }
}

}  // namespace mvt::sm2
