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
