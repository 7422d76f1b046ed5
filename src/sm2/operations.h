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
// k G (affine) for one k in [1, n - 1]: spread over the IFMA lanes where the
// processor has them (curve/lanes/lanes.h, faster there than base_mul's 37
// additions and an inversion), else base_mul. Constant time in k.
void base_point(curve::AffinePoint &out, const curve::Scalar &k) noexcept;
// x, y of k P for one finite P and k in [1, n - 1] by a pass of the lanes,
// where that beats the one-shot code (curve::lanes::one_item_on_lanes).
void point_bytes_on_lanes(uint8_t x[kFieldLen], uint8_t y[kFieldLen], const curve::AffinePoint &p,
                          const curve::Scalar &k) noexcept;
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
// Whether the finite check point sum = s G + t PA gives R = (e + x1') mod n
// = r (e already mod n): the last step of verify_with, for the batches.
bool check_point_matches(const curve::JacobianPoint &sum, const curve::Scalar &r, const curve::Scalar &e) noexcept;
// C1 || C2 || C3 (msg.size() + 96 bytes) to out for pb, as sm2::encrypt;
// tables as for verify_with.
Status encrypt_to_point(uint8_t *out, std::span<const uint8_t> msg, const curve::AffinePoint &pb,
                        const curve::KeyTables *tables) noexcept;
// The plaintext of C1 || C2 || C3 under d, as sm2::decrypt.
Status decrypt_with_scalar(uint8_t *out, std::span<const uint8_t> ct, const curve::Scalar &d) noexcept;
// Its second half, from the shared point (x2, y2) = d C1 (ct at least 96
// bytes): true with the checked plaintext in out; the caller wipes out
// otherwise.
bool decrypt_with_shared_point(uint8_t *out, std::span<const uint8_t> ct, const uint8_t x2[kFieldLen],
                               const uint8_t y2[kFieldLen]) noexcept;

}  // namespace mvt::sm2
