// A kept key's nonces made ahead, in batches (kept_key.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/status.h"
#include "sm2/curve/curve.h"
#include "sm2/operations.h"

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
    using Entry = Nonce;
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
Status make_nonces(Nonce *out, int count) noexcept;

}  // namespace mvt::sm2
