// Constant-time modular inversion by Bernstein-Yang divsteps (safegcd), for
// the field prime p and the group order n, in 62- or 30-bit batches by the
// limb width (limb_width.h). Fermat's a^(m - 2) is the tests' cross-check
// (tests/support/fermat_inverse.h).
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

}  // namespace mvt::curve
