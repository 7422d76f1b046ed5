// The ranges of SM2 private keys and what signing needs of one. The checks
// run in constant time and return masks; the caller declassifies the
// outcome where it is public (it is the call's result wherever a key is
// refused).
#pragma once

#include <cstdint>

#include "sm2/curve/curve.h"

namespace mvt::sm2 {

// r = the 32-byte big-endian value of in when it lies in [1, n - 1] (else
// 0), with an all-ones mask for in range: the keys of decryption and key
// agreement.
uint64_t scalar_from_key_bytes(curve::Scalar &r, const uint8_t in[32]) noexcept;
// The same for a signing key: the mask is all-ones for [1, n - 2] (1 + d must
// be invertible mod n); r is d mod n whenever d < n.
uint64_t signing_key_from_bytes(curve::Scalar &r, const uint8_t in[32]) noexcept;

// A signing key d with w = (1 + d)^-1 mod n. Secret: its owner wipes it.
struct SigningKey {
    curve::Scalar d, w;
};
// key from d, and signing_key_from_bytes's mask (w is then 0 for d = n - 1).
uint64_t signing_key_from(SigningKey &key, const uint8_t d[32]) noexcept;

}  // namespace mvt::sm2
