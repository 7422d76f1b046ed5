// The batches' shared rule for the lanes, and the batch of key pairs.
#include "sm2/batch.h"

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/limb_width.h"
#include "sm2/random_scalar.h"

namespace mvt::sm2 {

// With 64-bit limbs a pass of eight IFMA lanes costs about as much as seven
// one-shot k G or one and a half one-shot k P (bench/bench_lanes.cpp): a
// lone item is cheaper alone, two or more are cheaper in a pass. With 32-bit
// limbs a pass beats the one-shot code even for one.
//
// A pass of four AVX2 lanes filled in part beats the one-shot code from 2
// items of k G and 3 of k P with 64-bit limbs, from 2 items of each with
// 32-bit limbs (bench/arch/arch_timing.cpp --avx2-pairs over batches of 1 to
// 3 items, AMD EPYC Zen 5 with IFMA off; i686 under Wine). With 64-bit
// limbs the AVX2 lanes take no s G + t P at all: full passes gain only about
// 1.1 times on the one-shot code, and a kept key's tables beat them
// (docs/design.md has the pairs).
int lane_items(int count, LaneWork work) noexcept {
    switch (curve::lanes::kind()) {  // public: processor features
        case curve::lanes::Kind::none:
            return 0;
        case curve::lanes::Kind::ifma:
            if (curve::lanes::one_item_on_lanes()) return count;
            return count % curve::lanes::kLanes == 1 ? count - 1 : count;
        case curve::lanes::Kind::avx2: {
#if defined(MVT_CURVE_LIMB64)
            if (work == LaneWork::joint_mul) return 0;
            const int fewest = work == LaneWork::base_mul ? 2 : 3;
#else
            const int fewest = 2;
            (void)work;
#endif
            const int rest = count % curve::lanes::kAvx2Lanes;  // public: sizes
            return rest < fewest ? count - rest : count;
        }
    }
    return 0;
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
        const int lanes = lane_items(n, LaneWork::base_mul);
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
