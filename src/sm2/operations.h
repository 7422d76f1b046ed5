// The SM2 operations on keys already read: the one layer that the one-shot
// calls of sm2.h (sign.cpp, verify.cpp, encrypt.cpp, decrypt.cpp) and the
// kept keys (kept_key.cpp) both stand on. Integers are 32-byte big-endian
// fields; secrets meet only constant-time code.
#pragma once

#include <cstdint>
#include <span>

#include "common/status.h"
#include "sm2/curve/curve.h"
#include "sm2/private_key.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {

// A signing nonce k in [1, n - 1] with x1 = x(k G) mod n. Secret.
struct Nonce {
    curve::Scalar k;
    curve::Scalar x1;
};
// Where a signature takes its nonces: a fresh draw, or a kept key's pool.
// False only when the operating system's generator fails.
using NonceSource = bool (*)(Nonce &out, void *ctx) noexcept;
// A fresh nonce by the one-shot k G (ctx unused).
bool fresh_nonce(Nonce &out, void *ctx) noexcept;

// r || s of the digest e (already mod n) under key, with nonces from next:
// r = (e + x1) mod n, s = (1 + d)^-1 (k - r d) = w (k + r) - r. A nonce
// with r = 0, r + k = n or s = 0 is discarded for the next one (public
// outcomes). no_random when next fails; r and s are written only on
// success.
Status sign_digest(uint8_t r[kFieldLen], uint8_t s[kFieldLen], const curve::Scalar &e, const SigningKey &key,
                   NonceSource next, void *ctx) noexcept;
// ok when r || s is a signature of the digest e under pa; verify_failed for
// r or s outside [1, n - 1], r + s = n, a check point at infinity or R != r.
// tables: a kept key's multiples of pa, or null (multiply directly).
Status verify_with(const uint8_t e[kFieldLen], const uint8_t r[kFieldLen], const uint8_t s[kFieldLen],
                   const curve::AffinePoint &pa, const curve::KeyTables *tables) noexcept;
// C1 || C2 || C3 (msg.size() + 96 bytes) to out for pb, as sm2::encrypt;
// tables as for verify_with.
Status encrypt_to_point(uint8_t *out, std::span<const uint8_t> msg, const curve::AffinePoint &pb,
                        const curve::KeyTables *tables) noexcept;
// The plaintext of C1 || C2 || C3 under d, as sm2::decrypt.
Status decrypt_with_scalar(uint8_t *out, std::span<const uint8_t> ct, const curve::Scalar &d) noexcept;

}  // namespace mvt::sm2
