// Signature batches: a fresh nonce for every item, their k G together on
// the lanes, then sign_digest with that nonce first, so that every retry
// rule and the constant-time arithmetic are the single signature's.
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/batch.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/operations.h"
#include "sm2/random_scalar.h"

namespace mvt::sm2 {
namespace {

// The nonce made for the item, then fresh ones should sign_digest discard it.
struct PreparedNonce {
    Nonce *nonce;
    bool used;
};
bool prepared_then_fresh(Nonce &out, void *ctx) noexcept {
    auto *p = static_cast<PreparedNonce *>(ctx);
    if (p->used) return fresh_nonce(out, nullptr);  // public: a discarded nonce
    out = *p->nonce;
    p->used = true;
    return true;
}

}  // namespace

void sign_digests(Status *results, uint8_t (*rs)[2 * kFieldLen], const curve::Scalar *e, const SigningKey &key,
                  int count) noexcept {
    struct {
        curve::Scalar k[kBatchChunk];
        curve::AffinePoint kg[kBatchChunk];
        curve::JacobianPoint one;
        Nonce nonce;
        uint8_t x1[kFieldLen];
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    for (int at = 0; at < count; at += kBatchChunk) {
        const int n = count - at < kBatchChunk ? count - at : kBatchChunk;
        if (!sm2_random_scalars(st.k, n)) {  // public: the generator failed
            for (int i = 0; i < n; ++i) results[at + i] = Status::no_random;
            continue;
        }
        CONSTTIME_SECRET(st.k, sizeof(curve::Scalar) * static_cast<std::size_t>(n));
        const int lanes = lane_items(n, LaneWork::base_mul);
        curve::lanes::base_mul_lanes(st.kg, st.k, lanes);  // 1 <= k < n: all finite
        for (int i = lanes; i < n; ++i) {
            curve::base_mul(st.one, st.k[i]);
            curve::point_to_affine(st.kg[i], st.one);
        }
        for (int i = 0; i < n; ++i) {
            st.nonce.k = st.k[i];
            curve::fe_to_bytes(st.x1, st.kg[i].x);
            curve::scalar_reduce_bytes(st.nonce.x1, st.x1);
            PreparedNonce prepared{&st.nonce, false};
            results[at + i] =
                sign_digest(rs[at + i], rs[at + i] + kFieldLen, e[at + i], key, prepared_then_fresh, &prepared);
        }
    }
}

}  // namespace mvt::sm2
