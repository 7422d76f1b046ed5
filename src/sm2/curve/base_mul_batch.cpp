// Fixed-base products for a batch of scalars at once (the nonce pool): the
// comb of base_mul with its additions in affine coordinates, one field
// inversion per window shared by the whole batch (Montgomery's trick).
#include "common/ct.h"
#include "common/ruled_out.h"
#include "common/secure_wipe.h"
#include "sm2/curve/comb_window.h"
#include "sm2/curve/point.h"

namespace mvt::curve {

// Window by window, every scalar's sum A_j (affine) gets the window's table
// point Q_j: lambda = (y_Q - y_A) / (x_Q - x_A), x = lambda^2 - x_A - x_Q,
// y = lambda (x_A - x) - y_A. The denominators of all scalars are inverted
// together: prefix products, one inversion, and two products per scalar on
// the way back; with the addition's three that is six products per window
// and scalar, against eleven for a mixed Jacobian addition.
//
// One zero among the denominators would zero the shared inversion for every
// scalar, so each case where the addition does not apply gets the stand-in
// denominator 1 and its result is thrown away by mask:
// - a zero digit: nothing to add, A_j stays;
// - A_j still the point at infinity (every digit so far zero): A_j becomes
//   Q_j. Window 0 is all of this kind and needs no inversion.
// Otherwise A_j is finite and Q_j is a nonzero digit's point, and x_A = x_Q
// means A_j = +-Q_j, which base_mul's argument rules out for 1 <= k < n
// (the same sums in the same order: before window i, A_j = L G with
// 0 < |L| <= 2^(7i-1), and L G = +-d 2^(7i) G has no solution). So every
// denominator that enters the product is nonzero, and no branch, address
// or stand-in depends on a digit other than through masks.
void base_mul_affine_batch(AffinePoint *acc, const Scalar *k, int count, BaseBatchScratch &scratch) noexcept {
    using Lane = BaseBatchScratch::Lane;
    struct {
        Lane *lane;
        Fe one, inv, inv_j, lambda, x3, y3;
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    WipeOnExit<BaseBatchScratch> wipe_scratch(scratch);
    st.lane = scratch.lane;
    fe_set_one(st.one);
    for (int j = 0; j < count; ++j) {
        comb::base_window(acc[j], st.lane[j].use, k[j], 0);
        st.lane[j].inf = ~st.lane[j].use;
    }
    for (int i = 1; i < kBaseWindows; ++i) {
        int j = 0;
        for (; j + 4 <= count; j += 4) {
            AffinePoint *q[4];
            uint64_t *use[4];
            const Scalar *kj[4];
            for (int l = 0; l < 4; ++l) {
                q[l] = &st.lane[j + l].q;
                use[l] = &st.lane[j + l].use;
                kj[l] = &k[j + l];
            }
            comb::base_window_x4(q, use, kj, i);
        }
        for (; j < count; ++j) comb::base_window(st.lane[j].q, st.lane[j].use, k[j], i);
        for (j = 0; j < count; ++j) {
            Lane &l = st.lane[j];
            l.add = l.use & ~l.inf;
            fe_sub(l.den, l.q.x, acc[j].x);
            fe_cmov(l.den, ~l.add, st.one);
            MVT_RULED_OUT(fe_is_zero(l.den));  // A_j = +-Q_j: the argument above
            if (j == 0) {                      // public: position in the batch
                l.prefix = l.den;
            } else {
                fe_mul(l.prefix, st.lane[j - 1].prefix, l.den);
            }
        }
        fe_inv(st.inv, st.lane[count - 1].prefix);
        for (int j = count - 1; j >= 0; --j) {
            Lane &l = st.lane[j];
            AffinePoint &a = acc[j];
            if (j > 0) {  // public: position in the batch
                fe_mul(st.inv_j, st.inv, st.lane[j - 1].prefix);
                fe_mul(st.inv, st.inv, l.den);
            } else {
                st.inv_j = st.inv;
            }
            fe_sub(st.lambda, l.q.y, a.y);
            fe_mul(st.lambda, st.lambda, st.inv_j);
            fe_sqr(st.x3, st.lambda);
            fe_sub(st.x3, st.x3, a.x);
            fe_sub(st.x3, st.x3, l.q.x);
            fe_sub(st.y3, a.x, st.x3);
            fe_mul(st.y3, st.y3, st.lambda);
            fe_sub(st.y3, st.y3, a.y);
            const uint64_t start = l.use & l.inf;
            fe_cmov(a.x, l.add, st.x3);
            fe_cmov(a.y, l.add, st.y3);
            fe_cmov(a.x, start, l.q.x);
            fe_cmov(a.y, start, l.q.y);
            l.inf &= ~l.use;
        }
    }
}

}  // namespace mvt::curve
