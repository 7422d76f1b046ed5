// Curve operations for many independent scalars at once on vector lanes
// (lane_field.h, lane_field29.h and the headers beside them), in the types
// of curve.h: eight or sixteen lanes of AVX-512 IFMA, or four of AVX2 where
// the processor has no IFMA. Chosen at run time: call the counted operations
// only where kind() is not Kind::none, base_mul_one only where it is
// Kind::ifma. Constant time in the scalars and points unless the name says
// _vartime.
#pragma once

#include <cstdint>

#include "sm2/curve/curve.h"
#include "sm2/curve/point.h"

namespace mvt::curve::lanes {

inline constexpr int kLanes = 8;       // lanes of one AVX-512 register
inline constexpr int kWideLanes = 16;  // two registers' worth, interleaved
inline constexpr int kAvx2Lanes = 4;   // lanes of one AVX2 register

// The lanes this processor and build run: IFMA (AVX-512 F and IFMA; x86 GCC
// builds), else AVX2 (x86 GCC builds), else none.
enum class Kind { none, avx2, ifma };
Kind kind() noexcept;

// One row of the comb's table in lane form: entry e (0..63) of row i is
// (e + 1) 2^(7i) G; w[c][e] is limb c mod 5 of its x (c < 5) or y (c >= 5)
// as a reduced lane element (Montgomery factor 2^260), so that a lane's
// entry is picked by register permutations of eight loads per word.
struct LaneBaseRow {
    alignas(64) uint64_t w[10][64];
};
// The same for the AVX2 field: limb c mod 9 of x (c < 9) or y (c >= 9),
// Montgomery factor 2^261, canonical, a 29-bit limb to each 32-bit word so
// that eight entries fill a register that VPERMD permutes.
struct LaneBaseRow29 {
    alignas(64) uint32_t w[18][64];
};

// One step of a k G spread over eight lanes (base_mul_one): entry e of
// w[c][e] holds, in lane l, word c of entry e of comb row 8 step + l (zero
// past the last row), so that every lane scans its own row.
struct LaneSpreadStep {
    alignas(64) uint64_t w[10][64][kLanes];
};
inline constexpr int kSpreadSteps = (kBaseWindows + kLanes - 1) / kLanes;  // 5

// True when a pass of eight lanes for a single item beats the one-shot code:
// where the limbs are 32 bits (i686; the 52-bit multiply-adds are there in
// 32-bit mode too), and the IFMA lanes are available.
bool one_item_on_lanes() noexcept;

// How many lanes one IFMA pass takes: 16 (two groups of eight in each
// instruction) or 8. A pass with fewer items than lanes fills the rest with
// stand-ins and throws their results away. kAuto takes each operation's
// faster width: for k G and k P 16 lanes while more than eight items are
// left, then 8; for s G + t P always 8. The AVX2 lanes have one width, four.
enum class Width { kAuto, k8, k16 };

// out = k G (affine) for one k in [1, n - 1] on the IFMA lanes: the comb's
// windows spread over the eight lanes, five steps instead of 37 additions,
// the lanes' sums then added up.
void base_mul_one(AffinePoint &out, const Scalar &k) noexcept;
// out[i] = k[i] G (affine) for count >= 0 scalars in [1, n - 1]; the
// affine forms of up to 64 items (32 on AVX2) share one inversion.
void base_mul_lanes(AffinePoint *out, const Scalar *k, int count, Width width = Width::kAuto) noexcept;
// out[i] = k[i] p[i] (affine) for finite p[i] and k[i] in [1, n - 1].
void point_mul_lanes(AffinePoint *out, const AffinePoint *p, const Scalar *k, int count,
                     Width width = Width::kAuto) noexcept;
// out[i] = s[i] G + t[i] p[i] (Jacobian, Z = 0 for the point at infinity)
// for public s[i], t[i] in [1, n - 1] and finite p[i].
void joint_mul_lanes_vartime(JacobianPoint *out, const Scalar *s, const Scalar *t, const AffinePoint *p, int count,
                             Width width = Width::kAuto) noexcept;

// ---- shared by the lane backends (lane_support.cpp, no vector code) ----

// The comb's 37 rows of kBaseTable (point.h) in lane form for each field,
// made on first use; and the spread for base_mul_one.
const LaneBaseRow *lane_base_table() noexcept;
const LaneBaseRow29 *lane_base_table29() noexcept;
const LaneSpreadStep *lane_spread_table() noexcept;
// The rows for a field's BaseRow type.
template <class Row>
const Row *lane_rows() noexcept;
template <>
inline const LaneBaseRow *lane_rows<LaneBaseRow>() noexcept {
    return lane_base_table();
}
template <>
inline const LaneBaseRow29 *lane_rows<LaneBaseRow29>() noexcept {
    return lane_base_table29();
}
// x[l] = 1 / x[l] for count nonzero elements, one inversion (Montgomery's
// trick). Constant time.
void invert_fe_batch(Fe *x, int count) noexcept;

// ---- each backend's counted operations (lanes_ifma.cpp, lanes_avx2.cpp),
// which the ones above dispatch to ----

namespace ifma {
bool available() noexcept;
void base_mul_lanes(AffinePoint *out, const Scalar *k, int count, Width width) noexcept;
void point_mul_lanes(AffinePoint *out, const AffinePoint *p, const Scalar *k, int count, Width width) noexcept;
void joint_mul_lanes_vartime(JacobianPoint *out, const Scalar *s, const Scalar *t, const AffinePoint *p, int count,
                             Width width) noexcept;
}  // namespace ifma
namespace avx2 {
bool available() noexcept;
void base_mul_lanes(AffinePoint *out, const Scalar *k, int count) noexcept;
void point_mul_lanes(AffinePoint *out, const AffinePoint *p, const Scalar *k, int count) noexcept;
void joint_mul_lanes_vartime(JacobianPoint *out, const Scalar *s, const Scalar *t, const AffinePoint *p,
                             int count) noexcept;
}  // namespace avx2

namespace test_seam {
// Benchmarks and tests only: false keeps everything off the AVX2 lanes
// (kind() gives none where it would give avx2), so that the scalar code
// runs the batches with AVX2 on for the rest of the library; true (the
// default) gives them back.
void allow_avx2_lanes(bool allow) noexcept;
}  // namespace test_seam

}  // namespace mvt::curve::lanes
