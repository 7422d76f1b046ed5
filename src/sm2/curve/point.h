// Internal point formulas and the generator table, shared by point.cpp,
// scalar_mul.cpp, the table generator and the tests.
#pragma once

#include <cstdint>

#include "sm2/curve/curve.h"
#include "sm2/curve/domain.h"

namespace mvt::curve {

// G in affine Montgomery coordinates: where the tables start.
inline constexpr AffinePoint kGenerator = {
    Fe{{constants::kGxMont.v[0], constants::kGxMont.v[1], constants::kGxMont.v[2], constants::kGxMont.v[3]}},
    Fe{{constants::kGyMont.v[0], constants::kGyMont.v[1], constants::kGyMont.v[2], constants::kGyMont.v[3]}}};
inline const AffinePoint &generator() noexcept { return kGenerator; }

// Fixed-base table: kBaseTable[i][j] = (j + 1) * 2^(7i) * G in affine
// Montgomery coordinates, for the 37 signed 7-bit windows of a scalar.
constexpr int kBaseWindowBits = 7;
constexpr int kBaseWindows = 37;   // 37 * 7 = 259 >= 256 + 1 (Booth carry)
constexpr int kBaseTableRow = 64;  // digit magnitudes 1..64
extern const AffinePoint kBaseTable[kBaseWindows][kBaseTableRow];
// Odd multiples for the public s*G of verification (width-10 NAF):
// kOddBaseTable[j] = (2j + 1) * G, affine Montgomery coordinates.
constexpr int kOddBaseNafWidth = 10;
constexpr int kOddBaseTableSize = 1 << (kOddBaseNafWidth - 2);  // 256: digits +-1..+-511
extern const AffinePoint kOddBaseTable[kOddBaseTableSize];

void point_set_infinity(JacobianPoint &r) noexcept;
// r = a + b, constant time, for a != b unless one is infinity: infinities
// and a == -b are handled, the doubling case is not (callers show it cannot
// occur).
void point_add_distinct(JacobianPoint &r, const JacobianPoint &a, const JacobianPoint &b) noexcept;
// r = a + q for affine q, constant time; correct when a is infinity and when
// a != +-q. The doubling and negation cases are not handled: callers show
// they cannot occur (see base_mul).
void point_add_affine_incomplete(JacobianPoint &r, const JacobianPoint &a, const AffinePoint &q) noexcept;
// r = a + q for affine q, every case: the doubling and a == -q included.
void point_add_affine_complete(JacobianPoint &r, const JacobianPoint &a, const AffinePoint &q) noexcept;
// Affine coordinates of count finite points with one inversion
// (Montgomery's trick); scratch holds count elements. Constant time.
void points_to_affine(AffinePoint *out, const JacobianPoint *in, int count, Fe *scratch) noexcept;
// Tables of small multiples of a finite P in Jacobian coordinates (each
// entry with its own Z), constant time; 2 <= count, count far below n.
// point_multiples: table[j] = (j + 1) P. point_odd_multiples: table[j] = (2j + 1) P.
void point_multiples(JacobianPoint *table, const AffinePoint &p, int count) noexcept;
void point_odd_multiples(JacobianPoint *table, const AffinePoint &p, int count) noexcept;
// A point with Z^2 and Z^3 kept, for repeated additions of it (-P: negate p.y).
struct CachedPoint {
    JacobianPoint p;
    Fe zz, zzz;
};
void point_cache(CachedPoint &r, const JacobianPoint &p) noexcept;
// All-ones when a and q share their x coordinate (X = x_q Z^2): a == +-q
// for a finite a. For the checks of the incomplete additions' arguments
// (common/ruled_out.h).
inline uint64_t same_x(const JacobianPoint &a, const AffinePoint &q) noexcept {
    Fe z2, u;
    fe_sqr(z2, a.z);
    fe_mul(u, q.x, z2);
    return fe_equal(u, a.x);
}
// Variable-time versions for public data; every case handled by branching.
void point_add_affine_vartime(JacobianPoint &r, const JacobianPoint &a, const AffinePoint &q) noexcept;
void point_add_cached_vartime(JacobianPoint &r, const JacobianPoint &a, const CachedPoint &b) noexcept;
// y^2 == x^3 - 3x + b for field elements (already below p).
bool point_is_on_curve(const AffinePoint &p) noexcept;

}  // namespace mvt::curve
