// Integers modulo n, the order of the generator. Scalars are kept as plain
// canonical integers (< n) so that the point code reads their bits directly;
// products go through Montgomery multiplication modulo n and back.
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/domain.h"
#include "sm2/curve/modinv.h"
#if defined(MVT_CURVE_LIMB64)
#include "sm2/curve/limb.h"
#else
#include "sm2/curve/limb32.h"
#endif

namespace mvt::curve {

namespace {

#if defined(MVT_CURVE_LIMB64)
using namespace limb;
#else
using namespace limb32;
#endif

constexpr const uint64_t *kN = constants::kN.v;
constexpr uint64_t kN0 = constants::kNN0;                     // -n^-1 mod 2^64
constexpr const uint64_t *kR2 = constants::kNR2.v;            // 2^512 mod n
constexpr const uint64_t *kMontOne = constants::kNMontOne.v;  // 2^256 mod n
constexpr uint64_t kPlainOne[4] = {1, 0, 0, 0};

constexpr Scalar kNMinus1 = {
    {constants::kNMinus1.v[0], constants::kNMinus1.v[1], constants::kNMinus1.v[2], constants::kNMinus1.v[3]}};

inline void mmul(uint64_t r[4], const uint64_t a[4], const uint64_t b[4]) noexcept {
#if defined(MVT_CURVE_ADX)
    if (field_detail::use_adx()) {  // public: processor feature
        field_detail::ord_mul_adx(r, a, b);
        return;
    }
#endif
    mont_mul(r, a, b, kN, kN0);
}
inline void msqr(uint64_t r[4], const uint64_t a[4]) noexcept {
#if defined(MVT_CURVE_ADX)
    if (field_detail::use_adx()) {  // public: processor feature
        field_detail::ord_sqr_adx(r, a);
        return;
    }
#endif
    mont_mul(r, a, a, kN, kN0);
}
inline void msqr_n(uint64_t r[4], const uint64_t a[4], int n) noexcept {
    msqr(r, a);
    for (int i = 1; i < n; ++i) msqr(r, r);
}
inline void copy4(uint64_t r[4], const uint64_t a[4]) noexcept {
    for (int i = 0; i < 4; ++i) r[i] = a[i];
}

}  // namespace

bool scalar_from_bytes(Scalar &r, const uint8_t in[32]) noexcept {
    uint64_t x[4];
    load_be(x, in);
    uint64_t ok = less_than(x, kN);
    for (int i = 0; i < 4; ++i) r.v[i] = x[i] & ok;
    return (ok & 1) != 0;  // public: whether the value was below n
}

// Any x < 2^256 < 2n needs at most one subtraction of n: mod_sub subtracts
// n and adds it back where that borrowed (x < n).
void scalar_reduce_bytes(Scalar &r, const uint8_t in[32]) noexcept {
    uint64_t x[4];
    load_be(x, in);
    mod_sub(r.v, x, kN, kN);
}

void scalar_from_u128_bytes(Scalar &r, const uint8_t in[16]) noexcept {
    uint8_t full[32] = {0};
    for (int i = 0; i < 16; ++i) full[16 + i] = in[i];
    load_be(r.v, full);
}

void scalar_to_bytes(uint8_t out[32], const Scalar &a) noexcept { store_be(out, a.v); }

void scalar_add(Scalar &r, const Scalar &a, const Scalar &b) noexcept { mod_add(r.v, a.v, b.v, kN); }
void scalar_sub(Scalar &r, const Scalar &a, const Scalar &b) noexcept { mod_sub(r.v, a.v, b.v, kN); }

// (a*b/R) * R^2 / R = a*b mod n.
void scalar_mul(Scalar &r, const Scalar &a, const Scalar &b) noexcept {
    uint64_t t[4];
    mmul(t, a.v, b.v);
    mmul(r.v, t, kR2);
}

// r = a^(n-2) mod n (Fermat). In binary, n - 2 is 1^31 0 1^96 followed by the
// 128-bit constant L = 7203DF6B21C6052B53BBF40939D54121 (hex).
// With x_k = a^(2^k - 1) and w[i] = a^i (i < 16):
//   x2 = w[3], x3 = w[7], x4 = w[15], x7 = x4^(2^3) x3, x8 = x7^2 x1,
//   x15 = x8^(2^7) x7, x16 = x15^2 x1, x31 = x16^(2^15) x15, x32 = x31^2 x1;
//   t = x31^2, then 3 times t = t^(2^32) x32       (1^31 0 1^96)
//   for each hex digit h of L, high first: t = t^(2^4) w[h] (skipped for h = 0)
// 253 squarings and 52 multiplications, plus the conversions in and out. The exponent is public; the loop
// structure depends on it only.
void scalar_inverse_fermat(Scalar &r, const Scalar &a) noexcept {
    uint64_t w[16][4], x7[4], x8[4], x15[4], x16[4], x31[4], x32[4], t[4];
    copy4(w[0], kMontOne);
    mmul(w[1], a.v, kR2);  // Montgomery form of a
    for (int i = 2; i < 16; ++i) mmul(w[i], w[i - 1], w[1]);
    msqr_n(x7, w[15], 3);
    mmul(x7, x7, w[7]);
    msqr_n(x8, x7, 1);
    mmul(x8, x8, w[1]);
    msqr_n(x15, x8, 7);
    mmul(x15, x15, x7);
    msqr_n(x16, x15, 1);
    mmul(x16, x16, w[1]);
    msqr_n(x31, x16, 15);
    mmul(x31, x31, x15);
    msqr_n(x32, x31, 1);
    mmul(x32, x32, w[1]);
    msqr_n(t, x31, 1);
    for (int i = 0; i < 3; ++i) {
        msqr_n(t, t, 32);
        mmul(t, t, x32);
    }
    constexpr uint64_t kLow[2] = {constants::kNMinus2.v[0], constants::kNMinus2.v[1]};
    for (int i = 31; i >= 0; --i) {
        unsigned h = static_cast<unsigned>(kLow[i / 16] >> (4 * (i % 16))) & 15;
        msqr_n(t, t, 4);
        if (h != 0) mmul(t, t, w[h]);  // public: digit of the constant exponent
    }
    mmul(r.v, t, kPlainOne);
    secure_wipe(w, sizeof w);
    secure_wipe(t, sizeof t);
}

// Bernstein-Yang (about 7,000 cycles on x86-64 against some 18,000 for the
// chain with the ADX products; with 32-bit limbs ... ).
void scalar_inverse(Scalar &r, const Scalar &a) noexcept { modinv(r.v, a.v, Modulus::kOrderN); }

uint64_t scalar_is_zero(const Scalar &a) noexcept { return ct::mask_zero_u64(a.v[0] | a.v[1] | a.v[2] | a.v[3]); }

uint64_t scalar_equal(const Scalar &a, const Scalar &b) noexcept {
    uint64_t d = 0;
    for (int i = 0; i < 4; ++i) d |= a.v[i] ^ b.v[i];
    return ct::mask_zero_u64(d);
}

void scalar_set_u64(Scalar &r, uint64_t x) noexcept {
    r.v[0] = x;
    r.v[1] = r.v[2] = r.v[3] = 0;
}

const Scalar &scalar_order_minus_1() noexcept { return kNMinus1; }

}  // namespace mvt::curve
