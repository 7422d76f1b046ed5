// The fixed-base comb's digits: signed 7-bit Booth windows of a scalar and
// the table point each one selects, shared by the one-shot k*G and the
// batched fill of the nonce pool. Constant time in the scalar: window
// positions are public, the digits select only by full masked scans.
#pragma once

#include <cstdint>

#include "common/ct.h"
#include "sm2/curve/point.h"
#include "sm2/curve/table_select.h"

namespace mvt::curve::comb {

// width bits of k starting at bit pos (pos = -1 reads a zero below bit 0).
// pos and width are public; only the value is secret.
inline uint64_t scalar_bits(const Scalar &k, int pos, int width) noexcept {
    uint64_t mask = (uint64_t{1} << width) - 1;
    if (pos < 0) return (k.v[0] << 1) & mask;  // public: window position
    int limb = pos / 64, off = pos % 64;
    if (limb >= 4) return 0;
    uint64_t v = k.v[limb] >> off;
    if (off + width > 64 && limb + 1 < 4) v |= k.v[limb + 1] << (64 - off);
    return v & mask;
}

// Signed (Booth) recoding of a window of w + 1 bits (bits w*i - 1 .. w*i + w - 1):
// digit = -top * 2^w + bits[w..1] + bits[0], so the digits sum to k exactly.
// mag in [0, 2^(w-1)], neg all-ones when the digit is negative.
inline void booth_digit(uint64_t &mag, uint64_t &neg, uint64_t wv, int w) noexcept {
    uint64_t s = 0 - ((wv >> w) & 1);
    s = ct::value_barrier(s);
    uint64_t d = ((uint64_t{1} << (w + 1)) - wv - 1);
    d = (d & s) | (wv & ~s);
    mag = (d >> 1) + (d & 1);
    neg = s;
}

// The Booth digit of window i of k: magnitude and sign mask.
inline void window_digit(uint64_t &mag, uint64_t &neg, const Scalar &k, int i) noexcept {
    booth_digit(mag, neg, scalar_bits(k, kBaseWindowBits * i - 1, kBaseWindowBits + 1), kBaseWindowBits);
}

// The selected entry q (mag - 1 of its row, (0, 0) for mag = 0) made the
// digit's point: negated for a negative digit; use is all-ones when the
// digit is not zero.
inline void signed_entry(AffinePoint &q, uint64_t &use, uint64_t mag, uint64_t neg) noexcept {
    Fe ny;
    fe_neg(ny, q.y);
    fe_cmov(q.y, neg, ny);
    use = ct::mask_nonzero_u64(mag);
}

// The point of window i of k*G: the Booth digit's multiple of 2^(7i) G from
// a full scan of row i, negated for a negative digit; use is all-ones when
// the digit is not zero (for a zero digit q is (0, 0)).
inline void base_window(AffinePoint &q, uint64_t &use, const Scalar &k, int i) noexcept {
    static_assert(sizeof(AffinePoint) == 8 * sizeof(uint64_t));
    uint64_t mag, neg;
    window_digit(mag, neg, k, i);
    table_select<8>(reinterpret_cast<uint64_t *>(&q), reinterpret_cast<const uint64_t *>(kBaseTable[i]), kBaseTableRow,
                    mag);
    signed_entry(q, use, mag, neg);
}

// The same for four scalars at once, reading row i once for the four.
inline void base_window_x4(AffinePoint *const q[4], uint64_t *const use[4], const Scalar *const k[4], int i) noexcept {
    uint64_t mag[4], neg[4];
    uint64_t *out[4];
    for (int l = 0; l < 4; ++l) {
        window_digit(mag[l], neg[l], *k[l], i);
        out[l] = reinterpret_cast<uint64_t *>(q[l]);
    }
    table_select_x4<8>(out, reinterpret_cast<const uint64_t *>(kBaseTable[i]), kBaseTableRow, mag);
    for (int l = 0; l < 4; ++l) signed_entry(*q[l], *use[l], mag[l], neg[l]);
}

}  // namespace mvt::curve::comb
