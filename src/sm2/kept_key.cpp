// Kept SM2 keys and their nonce pool (see kept_key.h).
#include "sm2/kept_key.h"

#include <new>
#include <thread>

#include "common/buffer.h"
#include "common/ct.h"
#include "common/heap.h"
#include "common/secure_wipe.h"
#include "platform/fork_safety.h"
#include "sm2/curve/point.h"
#include "sm2/random_scalar.h"

namespace mvt::sm2 {

// ---- nonce pool ----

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
        return make_nonce(out);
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
    if (made == Status::no_memory) return make_nonce(out);  // public: the heap's state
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
void entry_from_point(NoncePool::Entry &out, const curve::Scalar &k, const curve::Fe &x) noexcept {
    uint8_t bytes[kFieldLen];
    curve::fe_to_bytes(bytes, x);
    curve::scalar_reduce_bytes(out.x1, bytes);
    out.k = k;
    secure_wipe(bytes, sizeof bytes);
}
}  // namespace

Status make_nonces(NoncePool::Entry *out, int count) noexcept {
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

bool make_nonce(NoncePool::Entry &out) noexcept {
    struct {
        curve::Scalar k;
        curve::JacobianPoint kg;
        curve::AffinePoint affine;
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    if (!sm2_random_scalar(st.k)) return false;
    CONSTTIME_SECRET(&st.k, sizeof st.k);
    curve::base_mul(st.kg, st.k);
    (void)curve::point_to_affine(st.affine, st.kg);  // 1 <= k < n: finite
    entry_from_point(out, st.k, st.affine.x);
    return true;
}

// ---- kept key ----

KeptKey::~KeptKey() {
    secure_wipe(&d_, sizeof d_);
    secure_wipe(&w_, sizeof w_);
}

Status KeptKey::create(KeptKey *&out, const uint8_t *d, const uint8_t x[kFieldLen], const uint8_t y[kFieldLen],
                       std::span<const uint8_t> id) noexcept {
    curve::AffinePoint p;
    if (!curve::point_from_bytes(p, x, y)) return Status::invalid_point;
    void *memory = heap_calloc(sizeof(KeptKey));
    if (memory == nullptr) return Status::no_memory;
    KeptKey *key = new (memory) KeptKey();
    key->p_ = p;
    (void)identity_digest(key->z_, id, x, y);
    if (d != nullptr) {
        struct {
            uint8_t d[kFieldLen], x[kFieldLen], y[kFieldLen];
            curve::Scalar one, d_plus_1;
            curve::JacobianPoint dg;
        } st;
        WipeOnExit<decltype(st)> wipe_st(st);
        for (std::size_t i = 0; i < kFieldLen; ++i) st.d[i] = d[i];
        CONSTTIME_SECRET(st.d, sizeof st.d);
        // d in [1, n - 2]: 1 + d invertible, so the key can sign. Then d G = P,
        // compared in constant time (d = 0 gives infinity, all zeros).
        const bool below_n = curve::scalar_from_bytes(key->d_, st.d);
        uint64_t out_of_range = (0 - static_cast<uint64_t>(!below_n)) | curve::scalar_is_zero(key->d_) |
                                curve::scalar_equal(key->d_, curve::scalar_order_minus_1());
        curve::base_mul(st.dg, key->d_);
        curve::point_to_bytes(st.x, st.y, st.dg);
        uint64_t mismatch =
            0 - static_cast<uint64_t>(1 - (ct::memeq(st.x, x, kFieldLen) & ct::memeq(st.y, y, kFieldLen)));
        CONSTTIME_DECLASSIFY(&out_of_range, sizeof out_of_range);  // the call's outcome
        CONSTTIME_DECLASSIFY(&mismatch, sizeof mismatch);
        if (out_of_range || mismatch) {
            destroy(key);
            return out_of_range ? Status::invalid_key : Status::key_mismatch;
        }
        curve::scalar_set_u64(st.one, 1);
        curve::scalar_add(st.d_plus_1, key->d_, st.one);
        curve::scalar_inverse(key->w_, st.d_plus_1);
        key->has_private_ = true;
    }
    curve::key_tables(key->tables_, p);
    out = key;
    return Status::ok;
}

void KeptKey::destroy(KeptKey *key) noexcept {
    if (key == nullptr) return;
    key->~KeptKey();
    secure_wipe(key, sizeof(KeptKey));
    heap_free(key);
}

// s = (1 + d)^-1 (k - r d) = (1 + d)^-1 (k + r) - r: one product less.
// Retries as the one-shot signature does: r = 0, r + k = n, s = 0 discard the
// nonce, and those outcomes are public.
Status KeptKey::sign(uint8_t r_out[kFieldLen], uint8_t s_out[kFieldLen], std::span<const uint8_t> msg) noexcept {
    if (!has_private_) return Status::invalid_key;  // public: the key's kind
    uint8_t e_bytes[kFieldLen];
    message_digest(e_bytes, z_, msg);
    curve::Scalar e;
    curve::scalar_reduce_bytes(e, e_bytes);
    struct {
        NoncePool::Entry nonce;
        curve::Scalar r, s, r_plus_k;
    } st;
    WipeOnExit<decltype(st)> wipe_st(st);
    for (;;) {
        if (!pool_.take(st.nonce)) return Status::no_random;
        curve::scalar_add(st.r, e, st.nonce.x1);
        CONSTTIME_DECLASSIFY(&st.r, sizeof st.r);   // published with the signature
        if (curve::scalar_is_zero(st.r)) continue;  // public: retry
        curve::scalar_add(st.r_plus_k, st.r, st.nonce.k);
        uint64_t r_plus_k_is_n = curve::scalar_is_zero(st.r_plus_k);
        CONSTTIME_DECLASSIFY(&r_plus_k_is_n, sizeof r_plus_k_is_n);
        if (r_plus_k_is_n) continue;  // public: this k is discarded
        curve::scalar_mul(st.s, st.r_plus_k, w_);
        curve::scalar_sub(st.s, st.s, st.r);
        CONSTTIME_DECLASSIFY(&st.s, sizeof st.s);
        if (curve::scalar_is_zero(st.s)) continue;  // public: retry
        curve::scalar_to_bytes(r_out, st.r);
        curve::scalar_to_bytes(s_out, st.s);
        return Status::ok;
    }
}

Status KeptKey::verify(std::span<const uint8_t> msg, const uint8_t r[kFieldLen],
                       const uint8_t s[kFieldLen]) const noexcept {
    uint8_t e[kFieldLen];
    message_digest(e, z_, msg);
    return detail::verify_with(e, r, s, p_, &tables_);
}

Status KeptKey::encrypt(uint8_t *out, std::span<const uint8_t> msg) const noexcept {
    return detail::encrypt_to_point(out, msg, p_, &tables_);
}

Status KeptKey::decrypt(uint8_t *out, std::span<const uint8_t> ct) const noexcept {
    if (!has_private_) return Status::invalid_key;  // public: the key's kind
    return detail::decrypt_with_scalar(out, ct, d_);
}

}  // namespace mvt::sm2
