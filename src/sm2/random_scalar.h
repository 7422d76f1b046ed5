// Secret scalars for SM2: private keys, signing nonces, ephemeral keys.
#pragma once

#include <cstdint>

#include "sm2/curve/curve.h"

namespace mvt::sm2 {

// Uniform in [1, n-1] by rejection sampling over mvt::platform::random_bytes:
// a 32-byte candidate c is kept when 1 <= c < n (the chance of a rejection is
// below 2^-32 per draw). Rejected candidates and the random bytes are wiped.
// Returns false only if the OS generator failed; k is then 0.
bool sm2_random_scalar(curve::Scalar &k) noexcept;

// count such scalars, the OS generator asked for up to 64 of them at once.
// False only if the generator failed.
bool sm2_random_scalars(curve::Scalar *k, int count) noexcept;

namespace test_seam {
// Tests only: while set, sm2_random_scalar takes its candidates (32 bytes
// big-endian, still rejection-sampled) from fn instead of the OS generator.
using ScalarSource = void (*)(uint8_t out[32], void *ctx);
// nullptr restores the OS generator.
void set_scalar_source(ScalarSource fn, void *ctx) noexcept;
// Tests only: while true, every draw fails as a failed OS generator would.
void fail_draws(bool on) noexcept;
}  // namespace test_seam

}  // namespace mvt::sm2
