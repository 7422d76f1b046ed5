// A kept SM2 key: everything a key's repeated operations need that depends
// only on the key, computed once. d and (1 + d)^-1 mod n, the identity
// digest Z, and the multiples of the public point P and of 2^128 P for its
// multiplications; a pool of nonces k with x(k G) made ahead, in batches
// (nonce_pool.h), when it signs. Its operations are those of operations.h. The key is immutable after creation except
// for the pool, which a lock guards, so any number of threads may use one key at once. Secrets meet only constant-time
// code and are wiped when the key is destroyed.
#pragma once

#include <cstdint>
#include <span>

#include "common/status.h"
#include "sm2/batch.h"
#include "sm2/curve/curve.h"
#include "sm2/nonce_pool.h"
#include "sm2/private_key.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {

class KeptKey {
public:
    // d null: a public key only. id: the identity of Z (the facade applies
    // its ID rules). invalid_point for (x, y) not a point of the curve,
    // invalid_key for d outside [1, n - 2], key_mismatch for d G != (x, y),
    // no_memory when the
    // object cannot be had. out is written only on success.
    static Status create(KeptKey *&out, const uint8_t *d, const uint8_t x[kFieldLen], const uint8_t y[kFieldLen],
                         std::span<const uint8_t> id) noexcept;
    // Wipes and frees; null is allowed.
    static void destroy(KeptKey *key) noexcept;

    bool has_private() const noexcept { return has_private_; }
    // r || s of e = SM3(Z || msg). no_random when the generator fails.
    Status sign(uint8_t r[kFieldLen], uint8_t s[kFieldLen], std::span<const uint8_t> msg) noexcept;
    Status verify(std::span<const uint8_t> msg, const uint8_t r[kFieldLen], const uint8_t s[kFieldLen]) const noexcept;
    // C1 || C2 || C3 (msg.size() + 96 bytes).
    Status encrypt(uint8_t *out, std::span<const uint8_t> msg) const noexcept;
    // The plaintext of C1 || C2 || C3 (ct.size() - 96 bytes).
    Status decrypt(uint8_t *out, std::span<const uint8_t> ct) const noexcept;

    // Batches of any count (batch.h): results[i] as sign, verify and
    // decrypt of item i. sign_many needs the private part (has_private),
    // and its nonces are its own, not the pool's.
    void sign_many(Status *results, uint8_t (*rs)[2 * kFieldLen], const std::span<const uint8_t> *msgs,
                   int count) noexcept;
    void verify_many(Status *results, const std::span<const uint8_t> *msgs, const uint8_t *const *sigs,
                     int count) const noexcept;
    void decrypt_many(Status *results, const DecryptItem *items, int count) const noexcept;

    KeptKey() noexcept = default;
    ~KeptKey();
    KeptKey(const KeptKey &) = delete;
    KeptKey &operator=(const KeptKey &) = delete;

private:
    bool has_private_ = false;
    SigningKey key_{};  // d and (1 + d)^-1 mod n
    uint8_t z_[sm3::kDigestLen] = {};
    curve::AffinePoint p_{};
    curve::KeyTables tables_{};
    NoncePool pool_;
};

}  // namespace mvt::sm2
