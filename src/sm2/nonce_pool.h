// A kept key's nonces made ahead, in batches (kept_key.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/status.h"
#include "sm2/curve/curve.h"
#include "sm2/operations.h"

namespace mvt::sm2 {

// Nonces made ahead, in batches of kBatch. A thread takes an entry by one
// atomic increment of its slot's current batch's claim counter, without a
// lock (threads are spread over kSlots slots, so that each mostly counts on
// a batch of its own and no cache line moves between cores per signature):
// the index it gets is its alone, so no k is ever handed out twice, also
// not across threads. It copies the entry out, wipes it, and counts it done;
// a batch is filled again only once every entry it handed out has been
// copied and wiped, and its counter is restarted only after the new entries
// are written. Nothing made ahead is ever used by a process other than the
// one that made it: the batches live in pages that a forked child sees
// wiped, and every take compares the process stamp (id and forks,
// platform/fork_safety.h) with the one the batch was made under; all of them
// are wiped on destruction.
//
// A thread that finds its slot's batch spent takes the lock (bookkeeping
// only, never held while nonces are made): it moves its slot to another
// batch with entries left, or reserves a spent or new one, fills it outside
// the lock, keeps its first entry and makes it current. Fills on several
// threads may run at once, one batch each, up to kMaxFills batches; a key
// that never signs has none, one signing thread one. A thread that finds every batch filling makes a nonce of
// its own by the one-shot k G. No thread ever waits for another's fill.
class NoncePool {
public:
    using Entry = Nonce;
    static constexpr int kBatch = curve::kBaseBatchMax;  // made together
    static constexpr int kMaxFills = 8;                  // batches, at most
    static constexpr int kSlots = kMaxFills;

    NoncePool() noexcept;
    ~NoncePool();
    NoncePool(const NoncePool &) = delete;
    NoncePool &operator=(const NoncePool &) = delete;

    // The next entry. False only when the generator fails.
    bool take(Entry &out) noexcept;

private:
    // One batch, in wiped-on-fork pages with its bookkeeping, so a child
    // starts with spent batches and no fill under way.
    struct Batch {
        std::atomic<uint64_t> stamp;  // of the process that made the entries (0: none)
        std::atomic<int> count;       // entries made
        std::atomic<int> next;        // the next index to claim; >= count: spent
        std::atomic<int> done;        // entries claimed, copied out and wiped
        int filling;                  // a fill is under way (under the lock)
        Entry entries[kBatch];
    };

    // The fast path: an entry of the slot's current batch, if it has one
    // left.
    bool claim(Entry &out, uint64_t me, int slot) noexcept;
    // The slow path, under the lock for its bookkeeping.
    bool take_slow(Entry &out, uint64_t me, int slot) noexcept;
    bool is_current(const Batch *b) const noexcept;
    // Returns this process's stamp.
    uint64_t lock() noexcept;
    void unlock() noexcept;
    // Batches made by a process other than me are wiped (fork()), and the
    // fills whose threads stayed in the parent are forgotten.
    void forget_if_forked(uint64_t me) noexcept;
    // Under the lock: a batch to fill (spent, every entry done, or new), or
    // null when every one is busy or the heap fails.
    Batch *reserve() noexcept;

    std::atomic<uint64_t> locked_{0};  // 0, or the stamp of the holder's process
    uint64_t stamp_;                   // of the process whose batches these are
    std::atomic<Batch *> current_[kSlots] = {};
    Batch *batches_[kMaxFills] = {};
};

// Makes count (1 <= count <= kBatch) fresh nonces with their x(k G) mod n,
// the k G of all of them together (curve::base_mul_affine_batch), its
// working memory from the heap. no_random when the generator fails,
// no_memory when the heap does (nothing is left in out then).
Status make_nonces(Nonce *out, int count) noexcept;

}  // namespace mvt::sm2
