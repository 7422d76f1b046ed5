// A kept key's nonce pool (see nonce_pool.h).
#include "sm2/nonce_pool.h"

#include <new>
#include <thread>

#include "common/buffer.h"
#include "common/ct.h"
#include "common/heap.h"
#include "common/secure_wipe.h"
#include "platform/fork_safety.h"
#include "sm2/random_scalar.h"

namespace mvt::sm2 {

NoncePool::NoncePool() noexcept : stamp_(platform::process_stamp()) {}

NoncePool::~NoncePool() {
    if (room_ == nullptr) return;
    secure_wipe(room_, room_size(capacity_));
    platform::fork_wiped_free(room_, room_size(capacity_));
}

std::size_t NoncePool::room_size(int capacity) noexcept {
    return sizeof(Room) + sizeof(Entry) * static_cast<std::size_t>(capacity);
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
    if (room_ != nullptr) {
        secure_wipe(room_->entries(), sizeof(Entry) * static_cast<std::size_t>(capacity_));
        room_->count = 0;
        room_->reserved = 0;  // the filling threads, if any, stayed in the parent
    }
    stamp_ = me;
}

// Whether the pool has entries, has room for a fill or is filled by this
// call depends only on the order and number of the calls, never on a nonce.
bool NoncePool::take(Entry &out) noexcept {
    constexpr int kSurplus = kBatch - 1;  // what a fill puts in
    forget_if_forked(lock());
    if (room_ != nullptr && room_->count > 0) {  // public: how many nonces are left says nothing about them
        Entry &last = room_->entries()[--room_->count];
        out = last;
        secure_wipe(&last, sizeof(Entry));
        unlock();
        return true;
    }
    // public: how much room the fills under way take, and the heap's state
    if ((room_ == nullptr || room_->reserved + kSurplus > capacity_) && !grow()) {
        unlock();
        return fresh_nonce(out, nullptr);
    }
    room_->reserved += kSurplus;
    unlock();
    Entry batch[kBatch];
    WipeOnExit<Entry[kBatch]> wipe_batch(batch);
    const Status made = make_nonces(batch, kBatch);
    forget_if_forked(lock());
    room_->reserved -= kSurplus;
    if (made == Status::ok) {
        for (int i = 1; i < kBatch && room_->count < capacity_; ++i) room_->entries()[room_->count++] = batch[i];
    }
    unlock();
    if (made == Status::no_memory) return fresh_nonce(out, nullptr);  // public: the heap's state
    if (made != Status::ok) return false;
    out = batch[0];
    return true;
}

// Called with the pool empty: the old room holds no entry, and the fills
// under way put theirs into the new one when they end. Under the lock: it
// happens at most kMaxFills times in a key's life.
bool NoncePool::grow() noexcept {
    constexpr int kSurplus = kBatch - 1;
    if (capacity_ >= kMaxFills * kSurplus) return false;
    const int capacity = capacity_ + kSurplus;
    Room *room = static_cast<Room *>(platform::fork_wiped_calloc(room_size(capacity)));
    if (room == nullptr) return false;
    room->count = 0;
    room->reserved = 0;
    if (room_ != nullptr) {
        room->reserved = room_->reserved;
        secure_wipe(room_, room_size(capacity_));
        platform::fork_wiped_free(room_, room_size(capacity_));
    }
    room_ = room;
    capacity_ = capacity;
    return true;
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
    curve::base_mul_affine_batch(st.kg, st.k, count, st.scratch);  // 1 <= k < n: all finite
    for (int i = 0; i < count; ++i) entry_from_point(out[i], st.k[i], st.kg[i].x);
    return Status::ok;
}

}  // namespace mvt::sm2
