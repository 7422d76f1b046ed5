// Arithmetic on the SM2 recommended curve of GB/T 32918.5:
//   y^2 = x^3 - 3x + b over GF(p), generator G of prime order n.
// This header is the interface the SM2 operations use. Everything is
// constant time in its secret inputs unless the comment says otherwise.
#pragma once

#include <cstdint>

#include "sm2/curve/field.h"

namespace mvt::curve {

struct Scalar {
    uint64_t v[4];
};  // canonical integer mod n (< n), plain (not Montgomery), little-endian limbs
struct AffinePoint {
    Fe x, y;
};  // never the point at infinity
struct JacobianPoint {
    Fe x, y, z;
};  // (X/Z^2, Y/Z^3); z == 0 means infinity

// ---- scalars (all constant time unless noted) ----
bool scalar_from_bytes(Scalar &r, const uint8_t in[32]) noexcept;       // false (r = 0) if value >= n; result is public
void scalar_reduce_bytes(Scalar &r, const uint8_t in[32]) noexcept;     // r = value mod n, any 256-bit value
void scalar_from_u128_bytes(Scalar &r, const uint8_t in[16]) noexcept;  // 128-bit big-endian value (< n always)
void scalar_to_bytes(uint8_t out[32], const Scalar &a) noexcept;        // 32 bytes big-endian
void scalar_add(Scalar &r, const Scalar &a, const Scalar &b) noexcept;
void scalar_sub(Scalar &r, const Scalar &a, const Scalar &b) noexcept;
void scalar_mul(Scalar &r, const Scalar &a, const Scalar &b) noexcept;
void scalar_inverse(Scalar &r, const Scalar &a) noexcept;          // a != 0; 0 gives 0
uint64_t scalar_is_zero(const Scalar &a) noexcept;                 // all-ones mask if a == 0
uint64_t scalar_equal(const Scalar &a, const Scalar &b) noexcept;  // all-ones mask if equal
void scalar_set_u64(Scalar &r, uint64_t x) noexcept;
const Scalar &scalar_order_minus_1() noexcept;  // n - 1 (for the keygen retry d == n-1)
// ---- points ----
// false if a coordinate >= p or (x, y) not on the curve; variable time is fine (public input)
bool point_from_bytes(AffinePoint &r, const uint8_t x[32], const uint8_t y[32]) noexcept;
// affine coordinates as 32-byte big-endian; returns false (and zeros) for infinity; constant time in the point
bool point_to_bytes(uint8_t x[32], uint8_t y[32], const JacobianPoint &p) noexcept;
bool point_to_affine(AffinePoint &r, const JacobianPoint &p) noexcept;  // false for infinity
void point_from_affine(JacobianPoint &r, const AffinePoint &a) noexcept;
uint64_t point_is_infinity(const JacobianPoint &p) noexcept;  // all-ones mask
void point_add(JacobianPoint &r, const JacobianPoint &a,
               const JacobianPoint &b) noexcept;  // handles all cases, constant time
void point_double(JacobianPoint &r, const JacobianPoint &a) noexcept;
void base_mul(JacobianPoint &r, const Scalar &k) noexcept;                         // k*G, constant time
void point_mul(JacobianPoint &r, const AffinePoint &p, const Scalar &k) noexcept;  // k*P, constant time in k (and P)
void joint_mul(JacobianPoint &r, const Scalar &s, const Scalar &t,
               const AffinePoint &p) noexcept;  // s*G + t*P, variable time (public)

// ---- a kept public point ----
// The multiples of a public point P that its repeated multiplications use,
// with Q = 2^128 P, so that a 256-bit scalar k = k_hi 2^128 + k_lo runs as
// k_lo P + k_hi Q over 128 doublings instead of 256.
struct KeyTables {
    AffinePoint mult[2][16];  // j P and j Q, j = 1..16 (constant-time k P)
    AffinePoint odd[2][16];   // (2j + 1) P and (2j + 1) Q (public t P)
};
void key_tables(KeyTables &t, const AffinePoint &p) noexcept;                           // p finite
void point_mul_tables(JacobianPoint &r, const KeyTables &t, const Scalar &k) noexcept;  // k P, constant time in k
void joint_mul_tables(JacobianPoint &r, const Scalar &s, const Scalar &t,
                      const KeyTables &tables) noexcept;  // s G + t P, variable time (public)
// Affine k[j] G for count scalars in [1, n - 1] (all finite), 1 <= count <=
// kBaseBatchMax: base_mul's comb with affine additions done for all scalars
// together, one field inversion per window shared by the batch. Constant
// time in the scalars. The working memory (about 19 KB for a full batch) is
// the caller's, so that it need not be on the stack; it is wiped.
constexpr int kBaseBatchMax = 128;
struct BaseBatchScratch {
    struct Lane {
        AffinePoint q;   // the window's table point
        Fe den, prefix;  // x_Q - x_A (or 1), and the product of den over lanes 0..j
        uint64_t use, add, inf;
    } lane[kBaseBatchMax];
};
void base_mul_affine_batch(AffinePoint *out, const Scalar *k, int count, BaseBatchScratch &scratch) noexcept;

}  // namespace mvt::curve
