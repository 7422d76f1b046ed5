// Integers modulo n, the order of the generator. Scalars are kept as plain
// canonical integers (< n) so that the point code reads their bits directly;
// products go through Montgomery multiplication modulo n and back.
#include "common/ct.h"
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
constexpr uint64_t kN0 = constants::kNN0;           // -n^-1 mod 2^64
constexpr const uint64_t *kR2 = constants::kNR2.v;  // 2^512 mod n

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
