#include "sm2/curve/field.h"

#include "common/ct.h"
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
namespace limbs = limb;
#else
namespace limbs = limb32;
#endif

using field_detail::kP;
constexpr const uint64_t *kOne = constants::kPMontOne.v;  // 2^256 mod p
constexpr const uint64_t *kR2 = constants::kPR2.v;        // 2^512 mod p
constexpr Fe kPlainOne = {{1, 0, 0, 0}};

}  // namespace

#if defined(MVT_CURVE_ADX)
namespace field_detail {
void fe_mul_portable(Fe &r, const Fe &a, const Fe &b) noexcept { fe_mul_generic(r, a, b); }
void fe_sqr_portable(Fe &r, const Fe &a) noexcept { fe_sqr_generic(r, a); }
}  // namespace field_detail
#endif

void fe_set_one(Fe &r) noexcept {
    for (int i = 0; i < 4; ++i) r.v[i] = kOne[i];
}
void fe_set_zero(Fe &r) noexcept {
    for (int i = 0; i < 4; ++i) r.v[i] = 0;
}

namespace {
void sqr_n(Fe &r, const Fe &a, int n) noexcept {
    fe_sqr(r, a);
    for (int i = 1; i < n; ++i) fe_sqr(r, r);
}
}  // namespace

// r = a^(p-2). In binary, p - 2 is
//   1^31 0 1^128 0^32 1^62 0 1   (most significant first; 1^k = k ones).
// With x_k = a^(2^k - 1):
//   x2 = x1^2 x1, x3 = x2^2 x1, x6 = x3^(2^3) x3, x12 = x6^(2^6) x6,
//   x15 = x12^(2^3) x3, x30 = x15^(2^15) x15, x31 = x30^2 x1, x32 = x31^2 x1;
//   t = x31^2                         (1^31 0)
//   4 times: t = t^(2^32) x32          (1^128)
//   t = t^(2^32)                      (0^32)
//   t = t^(2^32) x32, t = t^(2^30) x30 (1^62)
//   t = t^(2^2) x1                    (0 1)
// 256 squarings and 15 multiplications.
void fe_inv_fermat(Fe &r, const Fe &a) noexcept {
    Fe x2, x3, x6, x12, x15, x30, x31, x32, t;
    sqr_n(x2, a, 1);
    fe_mul(x2, x2, a);
    sqr_n(x3, x2, 1);
    fe_mul(x3, x3, a);
    sqr_n(x6, x3, 3);
    fe_mul(x6, x6, x3);
    sqr_n(x12, x6, 6);
    fe_mul(x12, x12, x6);
    sqr_n(x15, x12, 3);
    fe_mul(x15, x15, x3);
    sqr_n(x30, x15, 15);
    fe_mul(x30, x30, x15);
    sqr_n(x31, x30, 1);
    fe_mul(x31, x31, a);
    sqr_n(x32, x31, 1);
    fe_mul(x32, x32, a);
    sqr_n(t, x31, 1);
    for (int i = 0; i < 4; ++i) {
        sqr_n(t, t, 32);
        fe_mul(t, t, x32);
    }
    sqr_n(t, t, 32);
    sqr_n(t, t, 32);
    fe_mul(t, t, x32);
    sqr_n(t, t, 30);
    fe_mul(t, t, x30);
    sqr_n(t, t, 2);
    fe_mul(r, t, a);
}

// The stored value of a is A = a 2^256 mod p; safegcd gives 2^512 A^-1 =
// a^-1 2^256 directly.
void fe_inv(Fe &r, const Fe &a) noexcept { modinv(r.v, a.v, kR2, Modulus::kPrimeP); }

bool fe_from_bytes(Fe &r, const uint8_t in[32]) noexcept {
    uint64_t x[4];
    limbs::load_be(x, in);
    uint64_t ok = limbs::less_than(x, kP);
    for (int i = 0; i < 4; ++i) x[i] &= ok;
    fe_mul(r, Fe{{x[0], x[1], x[2], x[3]}}, Fe{{kR2[0], kR2[1], kR2[2], kR2[3]}});
    return (ok & 1) != 0;  // public: the caller learns whether the value was canonical
}

// a * 1 / 2^256: the plain value, fully reduced.
void fe_to_bytes(uint8_t out[32], const Fe &a) noexcept {
    Fe x;
    fe_mul(x, a, kPlainOne);
    limbs::store_be(out, x.v);
}

}  // namespace mvt::curve
