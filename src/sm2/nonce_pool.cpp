// A kept key's nonce pool (see nonce_pool.h).
#include "sm2/nonce_pool.h"

#include <new>
#include <thread>

#include "common/buffer.h"
#include "common/ct.h"
#include "common/heap.h"
#include "common/secure_wipe.h"
#include "platform/fork_safety.h"
#include "sm2/curve/lanes/lanes.h"
#include "sm2/curve/limb_width.h"
#include "sm2/random_scalar.h"

namespace mvt::sm2 {

NoncePool::NoncePool() noexcept : stamp_(platform::process_stamp()) {}

NoncePool::~NoncePool() {
    for (Batch *b : batches_) {
        if (b == nullptr) continue;
        secure_wipe(b, sizeof(Batch));
        platform::fork_wiped_free(b, sizeof(Batch));
    }
}

// The lock word holds 0 or the stamp of the process whose thread holds it.
// A lock held under another stamp was held across fork() by a thread the
// child does not have: the child takes it over (and discards the pool).
uint64_t NoncePool::lock() noexcept {
    const uint64_t me = platform::process_stamp();
    uint64_t expected = 0;
    while (!locked_.compare_exchange_weak(expected, me, std::memory_order_acquire, std::memory_order_relaxed)) {
        if (expected != 0 && expected != me &&
            locked_.compare_exchange_strong(expected, me, std::memory_order_acquire, std::memory_order_relaxed))
            break;
        expected = 0;
        std::this_thread::yield();
    }
    return me;
}

void NoncePool::unlock() noexcept { locked_.store(0, std::memory_order_release); }

void NoncePool::forget_if_forked(uint64_t me) noexcept {
    if (stamp_ == me) return;  // public: the process stamp
    for (Batch *b : batches_) {
        if (b == nullptr) continue;
        secure_wipe(b->entries, sizeof b->entries);
        b->stamp.store(0, std::memory_order_relaxed);
        b->count.store(0, std::memory_order_relaxed);
        b->next.store(0, std::memory_order_relaxed);
        b->done.store(0, std::memory_order_relaxed);
        b->filling = 0;  // the filling threads, if any, stayed in the parent
    }
    for (auto &c : current_) c.store(nullptr, std::memory_order_relaxed);
    stamp_ = me;
}

// The index from the increment is this thread's alone. The counter's
// release when a fill restarts it comes after the entries are written, so
// an index below count always names an entry made for this claim; the batch
// is not filled again before this claim counts itself done.
bool NoncePool::claim(Entry &out, uint64_t me, int slot) noexcept {
    Batch *b = current_[slot].load(std::memory_order_acquire);
    if (b == nullptr || b->stamp.load(std::memory_order_acquire) != me)
        return false;  // public: none, or made elsewhere
    const int i = b->next.fetch_add(1, std::memory_order_acq_rel);
    if (i >= b->count.load(std::memory_order_acquire)) return false;  // public: spent (how many were taken)
    out = b->entries[i];
    secure_wipe(&b->entries[i], sizeof(Entry));
    b->done.fetch_add(1, std::memory_order_release);
    return true;
}

// Whether a batch has entries, is filled by this call or every batch is busy
// depends only on the order and number of the calls, never on a nonce.
bool NoncePool::take(Entry &out) noexcept {
    // Each thread's slot, dealt round-robin on its first signature.
    static std::atomic<unsigned> dealt{0};
    thread_local const int slot = static_cast<int>(dealt.fetch_add(1, std::memory_order_relaxed) % kSlots);
    const uint64_t me = platform::process_stamp();
    if (claim(out, me, slot)) return true;
    return take_slow(out, me, slot);
}

bool NoncePool::is_current(const Batch *b) const noexcept {
    for (const auto &c : current_) {
        if (c.load(std::memory_order_relaxed) == b) return true;
    }
    return false;
}

NoncePool::Batch *NoncePool::reserve() noexcept {
    for (Batch *&b : batches_) {
        if (b == nullptr) {
            b = static_cast<Batch *>(platform::fork_wiped_calloc(sizeof(Batch)));
            return b;  // zero-filled: spent, nothing to wait for; null when the heap fails
        }
        const int count = b->count.load(std::memory_order_acquire);
        // public: the batch's bookkeeping
        if (!is_current(b) && !b->filling && b->done.load(std::memory_order_acquire) == count &&
            b->next.load(std::memory_order_acquire) >= count)
            return b;
    }
    return nullptr;
}

bool NoncePool::take_slow(Entry &out, uint64_t me, int slot) noexcept {
    constexpr int kSpentMark = 1 << 30;  // a claim counter that no fill reaches
    auto has_entries = [&](const Batch *c) noexcept {
        return c != nullptr && !c->filling && c->stamp.load(std::memory_order_relaxed) == me &&
               c->next.load(std::memory_order_relaxed) < c->count.load(std::memory_order_relaxed);
    };
    Batch *b = nullptr;
    for (;;) {
        me = lock();
        forget_if_forked(me);
        // A batch with entries left (a fill that ended meanwhile, one that
        // no slot uses) becomes the slot's, and the claim is tried again;
        // else the slot's spent batch is put aside, so that failed claims
        // stop counting on it.
        Batch *ready = current_[slot].load(std::memory_order_relaxed);
        if (!has_entries(ready)) ready = nullptr;
        for (Batch *c : batches_) {
            if (ready == nullptr && has_entries(c) && !is_current(c)) ready = c;  // public: the bookkeeping
        }
        current_[slot].store(ready, std::memory_order_release);
        if (ready == nullptr) {
            b = reserve();
            if (b != nullptr) {
                b->filling = 1;
                b->stamp.store(0, std::memory_order_relaxed);
                b->count.store(0, std::memory_order_relaxed);
                b->next.store(kSpentMark, std::memory_order_relaxed);
                b->done.store(0, std::memory_order_relaxed);
            }
        }
        unlock();
        if (ready == nullptr) break;
        if (claim(out, me, slot)) return true;
    }
    if (b == nullptr) return fresh_nonce(out, nullptr);  // public: every batch busy, or the heap failed
    const Status made = make_nonces(b->entries, kBatch);
    lock();
    if (made == Status::ok) {
        // Entry 0 is this call's; the others are for the claims, released
        // with the counter.
        out = b->entries[0];
        secure_wipe(&b->entries[0], sizeof(Entry));
        b->stamp.store(me, std::memory_order_relaxed);
        b->done.store(1, std::memory_order_relaxed);
        b->count.store(kBatch, std::memory_order_relaxed);
        b->next.store(1, std::memory_order_release);
        if (current_[slot].load(std::memory_order_relaxed) == nullptr)
            current_[slot].store(b, std::memory_order_release);
    }
    b->filling = 0;
    unlock();
    if (made == Status::no_memory) return fresh_nonce(out, nullptr);  // public: the heap's state
    return made == Status::ok;
}

namespace {
void entry_from_point(Nonce &out, const curve::Scalar &k, const curve::Fe &x) noexcept {
    uint8_t bytes[kFieldLen];
    curve::fe_to_bytes(bytes, x);
    curve::scalar_reduce_bytes(out.x1, bytes);
    out.k = k;
    secure_wipe(bytes, sizeof bytes);
}
}  // namespace

Status make_nonces(Nonce *out, int count) noexcept {
    struct Fill {
        curve::Scalar k[NoncePool::kBatch];
        curve::AffinePoint kg[NoncePool::kBatch];
        curve::BaseBatchScratch scratch;
    };
    SecureBuffer memory(sizeof(Fill));  // about 31 KB: kept off the stack
    if (!memory.ok()) return Status::no_memory;
    Fill &st = *new (memory.data()) Fill;
    if (!sm2_random_scalars(st.k, count)) return Status::no_random;
    CONSTTIME_SECRET(st.k, sizeof(curve::Scalar) * static_cast<std::size_t>(count));
    // 1 <= k < n: all finite. The lanes where the processor has them, but
    // with 64-bit limbs not the AVX2 lanes: they gain only some 1.15 times
    // on the batched comb on Linux, less on Windows (docs/design.md).
#if defined(MVT_CURVE_LIMB64)
    const bool on_lanes = curve::lanes::kind() == curve::lanes::Kind::ifma;
#else
    const bool on_lanes = curve::lanes::kind() != curve::lanes::Kind::none;
#endif
    if (on_lanes) {  // public: processor features
        curve::lanes::base_mul_lanes(st.kg, st.k, count);
    } else {
        curve::base_mul_affine_batch(st.kg, st.k, count, st.scratch);
    }
    for (int i = 0; i < count; ++i) entry_from_point(out[i], st.k[i], st.kg[i].x);
    return Status::ok;
}

}  // namespace mvt::sm2
