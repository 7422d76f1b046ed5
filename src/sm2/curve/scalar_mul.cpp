// Scalar multiplication: fixed-base k*G from the precomputed table,
// variable-base k*P with a fixed signed window, and the public s*G + t*P.
#include "common/ct.h"
#include "common/ruled_out.h"
#include "common/secure_wipe.h"
#include "sm2/curve/comb_window.h"
#include "sm2/curve/point.h"
#include "sm2/curve/table_select.h"

namespace mvt::curve {

namespace {

using comb::base_window;
using comb::booth_digit;
using comb::scalar_bits;

constexpr int kVarWindowBits = 5;
constexpr int kVarWindows = 52;  // 52 * 5 = 260 >= 256 + 1
constexpr int kVarTable = 16;    // j * P for j = 1..16

// Full scan of the variable-base table; mag = 0 gives (0, 0, 0), i.e. infinity.
void select_jacobian(JacobianPoint &r, const JacobianPoint table[kVarTable], uint64_t mag) noexcept {
    static_assert(sizeof(JacobianPoint) == 12 * sizeof(uint64_t));
    table_select<12>(reinterpret_cast<uint64_t *>(&r), reinterpret_cast<const uint64_t *>(table), kVarTable, mag);
}

}  // namespace

namespace {

inline void point_cmov(JacobianPoint &r, uint64_t mask, const JacobianPoint &a) noexcept {
    fe_cmov(r.x, mask, a.x);
    fe_cmov(r.y, mask, a.y);
    fe_cmov(r.z, mask, a.z);
}

}  // namespace

// k*G = sum_i d_i 2^(7i) G with Booth digits |d_i| <= 64; one table lookup and
// one mixed addition per window, no doublings.
//
// The incomplete mixed addition is safe here. Before window i the
// accumulator is L*G with L = (k mod 2^(7i)) - k_(7i-1) 2^(7i) (Booth), so
// |L| <= 2^(7i-1), and the point added is Q = d*2^(7i)*G with 1 <= |d|.
// acc == +-Q needs L -+ d 2^(7i) == 0 mod n with the left side nonzero (its
// terms differ in size). For i <= 35, |L| + 64 * 2^(7i) < 2^252 < n: impossible.
// For i = 36 (bits 251..255, so 1 <= d <= 16) it needs |d 2^252 - m n| <= 2^251
// for some m != 0, hence m = 1, d = 16, L = 2^256 - n, k = L + 2^256 > n:
// impossible for k < n. L = 0 (accumulator at infinity) is handled by mask.
//
// One accumulator: the 37 additions form one chain. Four accumulators side by
// side (windows i mod 4, summed at the end) were measured slower here: the
// field product is bound by its instruction count, not its latency, so the
// lanes gain less than the three closing additions cost.
void base_mul(JacobianPoint &r, const Scalar &k) noexcept {
    JacobianPoint acc, t;
    AffinePoint q;
    uint64_t use;
    point_set_infinity(acc);
    for (int i = 0; i < kBaseWindows; ++i) {
        base_window(q, use, k, i);
        MVT_RULED_OUT(use & ~point_is_infinity(acc) & same_x(acc, q));  // acc == +-Q: the argument above
        point_add_affine_incomplete(t, acc, q);
        point_cmov(acc, use, t);
    }
    r = acc;
    secure_wipe(&acc, sizeof acc);
    secure_wipe(&t, sizeof t);
    secure_wipe(&q, sizeof q);
}

// k*P, signed 5-bit windows from the top: 5 doublings and one addition per
// window, the multiple taken by a full scan of 16 points.
//
// Before the addition of window i the accumulator is 32*T*P, T the value of
// the digits above i, and the point added is d*P, |d| <= 16. They coincide
// (up to sign) only if 32T -+ d == 0 mod n. For i >= 1, |32T| <= k/2^(5i) + 16
// < n - 16, so that needs 32T = +-d exactly: impossible for T != 0, and T = 0
// is the accumulator at infinity, which the addition handles. Only the last
// window (k = n - 2|d| hits it) needs the complete addition.
void point_mul(JacobianPoint &r, const AffinePoint &p, const Scalar &k) noexcept {
    JacobianPoint table[kVarTable], acc, q;
    Fe ny;
    point_multiples(table, p, kVarTable);
    point_set_infinity(acc);
    for (int i = kVarWindows - 1; i >= 0; --i) {
        if (i != kVarWindows - 1) {  // public: the top window starts from infinity
            for (int d = 0; d < kVarWindowBits; ++d) point_double(acc, acc);
        }
        uint64_t mag, neg;
        booth_digit(mag, neg, scalar_bits(k, kVarWindowBits * i - 1, kVarWindowBits + 1), kVarWindowBits);
        select_jacobian(q, table, mag);
        fe_neg(ny, q.y);
        fe_cmov(q.y, neg, ny);
        if (i == kVarWindows - 1) {  // public: window position; mag = 0 selects (0, 0, 0), infinity
            acc = q;
        } else if (i > 0) {
            point_add_distinct(acc, acc, q);
        } else {
            point_add(acc, acc, q);
        }
    }
    r = acc;
    secure_wipe(table, sizeof table);
    secure_wipe(&acc, sizeof acc);
    secure_wipe(&q, sizeof q);
}

namespace {

// Width-w NAF of k < n: digits odd in [-(2^(w-1) - 1), 2^(w-1) - 1] or 0,
// k = sum d_i 2^i, at most one nonzero digit in any w consecutive ones.
// Returns the number of digits (<= 257). Variable time: k is public.
int wnaf(int16_t out[257], const Scalar &k, int w) noexcept {
    const uint64_t window = uint64_t{1} << w, mask = window - 1;
    uint64_t v[5] = {k.v[0], k.v[1], k.v[2], k.v[3], 0};
    int len = 0;
    while ((v[0] | v[1] | v[2] | v[3] | v[4]) != 0) {
        int d = 0;
        if (v[0] & 1) {
            uint64_t low = v[0] & mask;
            // v -= d (v + 2^(w-1) < 2^257, so five limbs never overflow)
            if (low >= window / 2) {
                d = static_cast<int>(low) - static_cast<int>(window);
                uint64_t old = v[0];
                v[0] += window - low;
                if (v[0] < old) {
                    for (int l = 1; l < 5 && ++v[l] == 0; ++l) {
                    }
                }
            } else {
                d = static_cast<int>(low);
                v[0] -= low;
            }
        }
        out[len++] = static_cast<int16_t>(d);
        for (int l = 0; l < 4; ++l) v[l] = (v[l] >> 1) | (v[l + 1] << 63);
        v[4] >>= 1;
    }
    return len;
}

constexpr int kJointNafWidth = 6;  // t*P: P, 3P, ..., 31P
constexpr int kJointOdd = 1 << (kJointNafWidth - 2);

}  // namespace

// s*G + t*P for public s, t, P (signature verification): one chain of
// doublings, with the width-10 NAF digits of s taken from the odd multiples
// of G in the table and the width-6 NAF digits of t from P, 3P, ..., 31P
// (with their Z^2 and Z^3, which saves a product and a square per addition).
void joint_mul(JacobianPoint &r, const Scalar &s, const Scalar &t, const AffinePoint &p) noexcept {
    int16_t naf_s[257], naf_t[257];
    const int len_s = wnaf(naf_s, s, kOddBaseNafWidth);
    const int len_t = wnaf(naf_t, t, kJointNafWidth);
    for (int i = len_s; i < len_t; ++i) naf_s[i] = 0;
    for (int i = len_t; i < len_s; ++i) naf_t[i] = 0;
    const int len = len_s > len_t ? len_s : len_t;

    JacobianPoint odd_jacobian[kJointOdd], acc;
    CachedPoint odd[kJointOdd];
    point_odd_multiples(odd_jacobian, p, kJointOdd);
    for (int j = 0; j < kJointOdd; ++j) point_cache(odd[j], odd_jacobian[j]);
    point_set_infinity(acc);
    bool started = false;  // public: the chain starts at the top digit
    for (int i = len - 1; i >= 0; --i) {
        if (started) point_double(acc, acc);
        if (int d = naf_t[i]; d != 0) {
            CachedPoint m = odd[(d > 0 ? d : -d) >> 1];
            if (d < 0) fe_neg(m.p.y, m.p.y);
            point_add_cached_vartime(acc, acc, m);
            started = true;
        }
        if (int d = naf_s[i]; d != 0) {
            AffinePoint q = kOddBaseTable[(d > 0 ? d : -d) >> 1];
            if (d < 0) fe_neg(q.y, q.y);
            point_add_affine_vartime(acc, acc, q);
            started = true;
        }
    }
    r = acc;
}

}  // namespace mvt::curve

namespace mvt::curve {

namespace {

constexpr int kHalfWindows = 26;  // 26 * 5 = 130 >= 128 + 1: a 128-bit half in signed 5-bit windows
constexpr int kKeyTableSize = 16;

// The two 128-bit halves of k: k = hi 2^128 + lo.
inline void split_halves(Scalar half[2], const Scalar &k) noexcept {
    half[0] = Scalar{{k.v[0], k.v[1], 0, 0}};
    half[1] = Scalar{{k.v[2], k.v[3], 0, 0}};
}

void select_affine16(AffinePoint &r, const AffinePoint table[kKeyTableSize], uint64_t mag) noexcept {
    table_select<8>(reinterpret_cast<uint64_t *>(&r), reinterpret_cast<const uint64_t *>(table), kKeyTableSize, mag);
}

}  // namespace

// 32 multiples of P and of Q = 2^128 P by co-Z chains (jP = +-P cannot occur
// for j <= 32), made affine with one inversion.
void key_tables(KeyTables &t, const AffinePoint &p) noexcept {
    JacobianPoint m[2][32], q;
    AffinePoint aff[64], qa;
    Fe scratch[64];
    point_multiples(m[0], p, 32);
    q = m[0][0];
    for (int i = 0; i < 128; ++i) point_double(q, q);
    point_to_affine(qa, q);  // Q is finite: P has prime order n > 2^128
    point_multiples(m[1], qa, 32);
    points_to_affine(aff, &m[0][0], 64, scratch);
    for (int h = 0; h < 2; ++h) {
        for (int j = 0; j < kKeyTableSize; ++j) {
            t.mult[h][j] = aff[32 * h + j];
            t.odd[h][j] = aff[32 * h + 2 * j];
        }
    }
}

// k P = k_lo P + k_hi Q over signed 5-bit windows of both halves from the
// top: 5 doublings, then the two digits' multiples by full scans and mixed
// additions.
//
// The incomplete additions are safe. Before window i the accumulator is A P
// with A = A_lo + 2^128 A_hi, A_lo and A_hi the values of the digits of k_lo
// and k_hi above window i, shifted down by 5i bits: multiples of 32, each of
// size at most k_half / 2^(5i) + 17. For i >= 1, |A| < 2^252 and every
// value compared below is under n in size, so a coincidence mod n is an
// equality of integers.
// - Adding d P (1 <= |d| <= 16) to A P: A = +-d needs A_hi = 0 (else |A| >=
//   2^128 - 2^124) and then A_lo = +-d, not a multiple of 32.
// - Adding e Q to (A + d) P: A + d = +-e 2^128 needs A_lo + d = 0 mod 2^128,
//   with |A_lo + d| < 2^124: A_lo = -d, so d = 0 (A_lo is a multiple of 32),
//   A_lo = 0 and A_hi = +-e, again not a multiple of 32 unless e = 0.
// The accumulator at infinity (A = 0 or A + d = 0) is handled by mask; a
// zero digit adds nothing (the sum is discarded). Only the last window
// (i = 0) needs the complete addition.
void point_mul_tables(JacobianPoint &r, const KeyTables &t, const Scalar &k) noexcept {
    Scalar half[2];
    JacobianPoint acc, sum;
    AffinePoint q;
    Fe ny;
    split_halves(half, k);
    point_set_infinity(acc);
    for (int i = kHalfWindows - 1; i >= 0; --i) {
        if (i != kHalfWindows - 1) {  // public: the top window starts from infinity
            for (int d = 0; d < kVarWindowBits; ++d) point_double(acc, acc);
        }
        for (int h = 0; h < 2; ++h) {
            uint64_t mag, neg;
            booth_digit(mag, neg, scalar_bits(half[h], kVarWindowBits * i - 1, kVarWindowBits + 1), kVarWindowBits);
            select_affine16(q, t.mult[h], mag);
            fe_neg(ny, q.y);
            fe_cmov(q.y, neg, ny);
            if (i > 0) {  // public: window position
                MVT_RULED_OUT(ct::mask_nonzero_u64(mag) & ~point_is_infinity(acc) & same_x(acc, q));
                point_add_affine_incomplete(sum, acc, q);
            } else {
                point_add_affine_complete(sum, acc, q);
            }
            point_cmov(acc, ct::mask_nonzero_u64(mag), sum);
        }
    }
    r = acc;
    secure_wipe(half, sizeof half);
    secure_wipe(&acc, sizeof acc);
    secure_wipe(&sum, sizeof sum);
    secure_wipe(&q, sizeof q);
}

// s G + t P for public values: t = t_hi 2^128 + t_lo in one chain of 128
// doublings with the width-6 NAF digits of both halves from the odd
// multiples of P and Q, and beside it, in an accumulator of its own, s G by
// the comb (37 mixed additions, no doublings, table entries read directly),
// its steps spread over the chain so that the two run side by side.
void joint_mul_tables(JacobianPoint &r, const Scalar &s, const Scalar &t, const KeyTables &tables) noexcept {
    Scalar half[2];
    split_halves(half, t);
    int16_t naf[2][257];
    const int len0 = wnaf(naf[0], half[0], kJointNafWidth);
    const int len1 = wnaf(naf[1], half[1], kJointNafWidth);
    const int len = len0 > len1 ? len0 : len1;
    for (int i = len0; i < len; ++i) naf[0][i] = 0;
    for (int i = len1; i < len; ++i) naf[1][i] = 0;

    JacobianPoint acc, acc_g;
    point_set_infinity(acc);
    point_set_infinity(acc_g);
    int window = 0;  // next comb window
    auto comb_step = [&]() noexcept {
        uint64_t mag, neg;
        booth_digit(mag, neg, scalar_bits(s, kBaseWindowBits * window - 1, kBaseWindowBits + 1), kBaseWindowBits);
        if (mag != 0) {  // public: s is public
            AffinePoint q = kBaseTable[window][mag - 1];
            if (neg) fe_neg(q.y, q.y);
            point_add_affine_vartime(acc_g, acc_g, q);
        }
        ++window;
    };
    bool started = false;
    for (int i = len - 1; i >= 0; --i) {
        if (started) point_double(acc, acc);
        for (int h = 0; h < 2; ++h) {
            if (int d = naf[h][i]; d != 0) {
                AffinePoint q = tables.odd[h][(d > 0 ? d : -d) >> 1];
                if (d < 0) fe_neg(q.y, q.y);
                point_add_affine_vartime(acc, acc, q);
                started = true;
            }
        }
        // Comb windows in step with the chain: window w by chain step w * len / 37.
        while (window < kBaseWindows && window * len <= (len - i) * kBaseWindows) comb_step();
    }
    while (window < kBaseWindows) comb_step();
    point_add(r, acc, acc_g);
}

}  // namespace mvt::curve
