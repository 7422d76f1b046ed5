// Constant-time modular inversion by Bernstein-Yang divsteps (safegcd), for
// the field prime p and the group order n, in 62- or 30-bit batches by the
// limb width (limb_width.h). The Fermat chains it replaces stay as a
// cross-check in the tests.
#pragma once

#include <cstdint>

#include "sm2/curve/limb_width.h"

namespace mvt::curve {

// r = x^-1 mod m for x < m (plain integers, not Montgomery form); x = 0
// gives 0. m is kPrimeP or kOrderN below. Constant time in x. The second
// form gives c x^-1 for c < m at no extra cost (a Montgomery factor).
enum class Modulus { kPrimeP, kOrderN };
void modinv(uint64_t r[4], const uint64_t x[4], Modulus m) noexcept;
void modinv(uint64_t r[4], const uint64_t x[4], const uint64_t c[4], Modulus m) noexcept;

struct Scalar;
struct Fe;
void scalar_inverse_fermat(Scalar &r, const Scalar &a) noexcept;  // a^(n-2)
void fe_inv_fermat(Fe &r, const Fe &a) noexcept;                  // a^(p-2)

}  // namespace mvt::curve
