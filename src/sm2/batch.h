// Many independent SM2 operations in one call: the cores of the batch calls
// (mvt_sm2_*_batch). Items go through the IFMA lanes (curve/lanes/lanes.h)
// where the processor has them, kBatchChunk at a time; a lone item left
// over after whole passes of eight, and every item on processors without
// the lanes, takes the one-shot code, which is faster for one. Each item's
// outcome is its own, and it is the single call's: the same checks, the same
// results (signatures and key pairs are fresh, as theirs are).
#pragma once

#include <cstdint>
#include <span>

#include "common/status.h"
#include "sm2/curve/curve.h"
#include "sm2/private_key.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {

// Items worked on together (their state is on the stack).
inline constexpr int kBatchChunk = 64;

// The scalar multiplication a batch puts on the lanes.
enum class LaneWork { base_mul, point_mul, joint_mul };
// How many of count items go through the lanes (0 without them): the whole
// passes, and the items of a last pass filled in part where that beats the
// one-shot code for them (batch.cpp); the rest take the one-shot code.
int lane_items(int count, LaneWork work) noexcept;

// e[i] = SM3(z[i] || msgs[i]) for count <= kBatchChunk items, on the SM3
// lanes where the processor has them (sm3::hash_many): message_digest for
// many.
void message_digests(uint8_t (*e)[sm3::kDigestLen], const uint8_t *const *z, const std::span<const uint8_t> *msgs,
                     int count) noexcept;

// A verification whose digest e = SM3(Z || M) is known, its key parsed.
struct DigestCheck {
    uint8_t e[kFieldLen];
    const uint8_t *r, *s;  // 32 bytes each
    const curve::AffinePoint *pa;
};
// results[i] = verify_with(items[i], tables): ok or verify_failed. tables: a
// kept key's multiples of a key all items share (for the items the one-shot
// code takes), or null. count <= kBatchChunk.
void verify_checks(Status *results, const DigestCheck *items, int count, const curve::KeyTables *tables) noexcept;

// A one-shot verification: Z from the identity and the key, then e.
struct VerifyItem {
    const uint8_t *x, *y;  // the public key, 32 bytes each
    std::span<const uint8_t> id;
    std::span<const uint8_t> msg;
    const uint8_t *r, *s;
};
// Per item: ok, verify_failed, invalid_point (a coordinate >= p or a pair
// off the curve), too_long (an identity over kMaxIdLen bytes).
void verify_batch(Status *results, const VerifyItem *items, int count) noexcept;

// r || s of each digest e[i] (already mod n) under key, each with a fresh
// nonce, the nonces' k G together; per item ok, or no_random (rs[i]
// untouched). count <= kBatchChunk.
void sign_digests(Status *results, uint8_t (*rs)[2 * kFieldLen], const curve::Scalar *e, const SigningKey &key,
                  int count) noexcept;

// A decryption: the plaintext of C1 || C2 || C3 into out, as
// decrypt_with_scalar (out wiped when it fails).
struct DecryptItem {
    uint8_t *out;
    std::span<const uint8_t> ct;
};
// Per item: ok, invalid_argument (shorter than 96 bytes), decrypt_failed;
// d in [1, n - 1].
void decrypt_batch(Status *results, const DecryptItem *items, int count, const curve::Scalar &d) noexcept;

// count key pairs as generate_key: d[i] and x || y in xy[i]; per item ok or
// no_random (nothing written then).
void generate_keys(Status *results, uint8_t (*d)[kFieldLen], uint8_t (*xy)[2 * kFieldLen], int count) noexcept;

}  // namespace mvt::sm2
