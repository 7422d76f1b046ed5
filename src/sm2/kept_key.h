// A kept SM2 key: everything a key's repeated operations need that depends
// only on the key, computed once. d and (1 + d)^-1 mod n, the identity
// digest Z, and the multiples of the public point P and of 2^128 P for its
// multiplications; optionally a pool of nonces k with x(k G) made ahead, in
// batches. The key is immutable after creation except for the pool, which a
// lock guards, so any number of threads may use one key at once. Secrets
// meet only constant-time code and are wiped when the key is destroyed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/status.h"
#include "sm2/curve/curve.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {

// Nonces made ahead: each entry is taken out under the lock before it is
// used, so no k is ever handed out twice, also not across threads. Nothing
// made ahead is ever used by a process other than the one that made it: the
// entries live in pages that a forked child sees wiped, and every take
// compares the process stamp (id and forks, platform/fork_safety.h) with
// the one the entries were made under; all of them are wiped on destruction.
//
// The pool is filled kBatch nonces at a time, outside the lock, by a thread
// that finds it empty; it keeps one and puts the rest in. Fills on several
// threads may run at once as long as the pool has room for what they will
// put in (each reserves it before it starts): under many threads the nonces
// are then still made in batches. The room is made when the first fill
// needs it and grown by one fill's worth whenever a thread finds the pool
// empty and every fill's room taken, up to kMaxFills fills at once; a key
// that never signs has none. A thread that finds the pool empty and can
// have no room makes a nonce of its own by the one-shot k G. No thread ever
// waits for another's fill.
class NoncePool {
public:
    struct Entry {
        curve::Scalar k;
        curve::Scalar x1;  // x(k G) mod n
    };
    static constexpr int kBatch = curve::kBaseBatchMax;  // made together, one inversion per comb window
    static constexpr int kMaxFills = 8;                  // at once, at most

    NoncePool() noexcept;
    ~NoncePool();
    NoncePool(const NoncePool &) = delete;
    NoncePool &operator=(const NoncePool &) = delete;

    // The next entry. False only when the generator fails.
    bool take(Entry &out) noexcept;

private:
    // The room's bookkeeping sits in the wiped pages with its entries, so a
    // child starts with an empty pool and no fill under way.
    struct Room {
        int count;     // entries held
        int reserved;  // room promised to the fills under way
        Entry *entries() noexcept { return reinterpret_cast<Entry *>(this + 1); }
    };
    static_assert(sizeof(Room) % alignof(Entry) == 0);
    static std::size_t room_size(int capacity) noexcept;

    // Returns this process's stamp.
    uint64_t lock() noexcept;
    void unlock() noexcept;
    // Entries made by a process other than me are wiped (fork()), and the
    // fills whose threads stayed in the parent are forgotten.
    void forget_if_forked(uint64_t me) noexcept;
    // Room for one more fill; false when it is all there or the heap fails.
    bool grow() noexcept;

    std::atomic<uint64_t> locked_{0};  // 0, or the stamp of the holder's process
    uint64_t stamp_;                   // of the process that made the entries
    Room *room_ = nullptr;             // room for capacity_ entries
    int capacity_ = 0;
};

// Makes count (1 <= count <= kBatch) fresh nonces with their x(k G) mod n,
// the k G of all of them together (curve::base_mul_affine_batch), its
// working memory from the heap. no_random when the generator fails,
// no_memory when the heap does (nothing is left in out then).
Status make_nonces(NoncePool::Entry *out, int count) noexcept;
// One fresh nonce by the one-shot k G.
bool make_nonce(NoncePool::Entry &out) noexcept;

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

    KeptKey() noexcept = default;
    ~KeptKey();
    KeptKey(const KeptKey &) = delete;
    KeptKey &operator=(const KeptKey &) = delete;

private:
    bool has_private_ = false;
    curve::Scalar d_{};
    curve::Scalar w_{};  // (1 + d)^-1 mod n
    uint8_t z_[sm3::kDigestLen] = {};
    curve::AffinePoint p_{};
    curve::KeyTables tables_{};
    NoncePool pool_;
};

namespace detail {
// The one-shot operations' cores, shared with the kept key: a parsed public
// point, and for the kept key its tables (null: build nothing, multiply
// directly).
Status encrypt_to_point(uint8_t *out, std::span<const uint8_t> msg, const curve::AffinePoint &pb,
                        const curve::KeyTables *tables) noexcept;
Status decrypt_with_scalar(uint8_t *out, std::span<const uint8_t> ct, const curve::Scalar &d) noexcept;
Status verify_with(const uint8_t e[kFieldLen], const uint8_t r[kFieldLen], const uint8_t s[kFieldLen],
                   const curve::AffinePoint &pa, const curve::KeyTables *tables) noexcept;
}  // namespace detail

}  // namespace mvt::sm2
