// Curve operations for eight independent scalars at once on AVX-512 IFMA
// lanes (lane_field.h and the headers beside it), in the types of curve.h.
// Chosen at run time: call only where available() is true. Constant time in
// the scalars and points unless the name says _vartime.
#pragma once

#include <cstdint>

#include "sm2/curve/curve.h"

namespace mvt::curve::lanes {

inline constexpr int kLanes = 8;       // lanes of one AVX-512 register
inline constexpr int kWideLanes = 16;  // two registers' worth, interleaved

// One row of the comb's table in lane form: entry e (0..63) of row i is
// (e + 1) 2^(7i) G; w[c][e] is limb c mod 5 of its x (c < 5) or y (c >= 5)
// as a reduced lane element (Montgomery factor 2^260), so that a lane's
// entry is picked by register permutations of eight loads per word.
struct LaneBaseRow {
    alignas(64) uint64_t w[10][64];
};

// True when the processor has AVX-512 F and IFMA and this build has the
// lane code (x86, GCC).
bool available() noexcept;

// How many lanes one pass takes: 16 (two groups of eight in each
// instruction, the default where a pass fills them) or 8. A pass with fewer
// items than lanes fills the rest with stand-ins and throws their results
// away. kAuto takes 16 lanes while at least nine items are left, then 8.
enum class Width { kAuto, k8, k16 };

// out[i] = k[i] G (affine) for count >= 0 scalars in [1, n - 1].
void base_mul_lanes(AffinePoint *out, const Scalar *k, int count, Width width = Width::kAuto) noexcept;
// out[i] = k[i] p[i] (affine) for finite p[i] and k[i] in [1, n - 1].
void point_mul_lanes(AffinePoint *out, const AffinePoint *p, const Scalar *k, int count,
                     Width width = Width::kAuto) noexcept;
// out[i] = s[i] G + t[i] p[i] for public s[i], t[i] in [1, n - 1] and finite
// p[i]; finite[i] false (out[i] = (0, 0)) where the sum is the point at
// infinity.
void joint_mul_lanes_vartime(AffinePoint *out, bool *finite, const Scalar *s, const Scalar *t, const AffinePoint *p,
                             int count, Width width = Width::kAuto) noexcept;

// ---- shared by the lane backends (lane_support.cpp, no vector code) ----

// The comb's 37 rows of kBaseTable (point.h) in lane form, made on first use.
const LaneBaseRow *lane_base_table() noexcept;
// x[l] = 1 / x[l] for count nonzero elements, one inversion (Montgomery's
// trick). Constant time.
void invert_fe_batch(Fe *x, int count) noexcept;

}  // namespace mvt::curve::lanes
