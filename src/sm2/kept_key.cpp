// Kept SM2 keys (see kept_key.h).
#include "sm2/kept_key.h"

#include <new>

#include "common/ct.h"
#include "common/heap.h"
#include "common/secure_wipe.h"
#include "sm2/operations.h"

namespace mvt::sm2 {

// Builds a long-lived key object once and then runs signing, verification, encryption and
// decryption from its stored values. create checks the point, and the scalar if one is given, then
// fills the identity digest and the tables; the other methods hash or look up from these and pass
// the work to the shared routines. Single signatures draw nonces from the pool, while the batch
// methods cut their input into chunks that fit fixed stack arrays. A key from create must go back
// through destroy, which wipes its memory before freeing it.
KeptKey::~KeptKey() { secure_wipe(&key_, sizeof key_); }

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
            curve::JacobianPoint dg;
        } st;
        WipeOnExit<decltype(st)> wipe_st(st);
        // The copy lets the secret marking and the wipe apply to local memory, leaving the
        // caller's d untouched.
        for (std::size_t i = 0; i < kFieldLen; ++i) st.d[i] = d[i];
        CONSTTIME_SECRET(st.d, sizeof st.d);
        // d in [1, n - 2]: 1 + d invertible, so the key can sign. Then d G = P,
        // compared in constant time (d = 0 gives infinity, all zeros).
        // Both are the call's outcome.
        const uint64_t in_range = ct::declassify(signing_key_from(key->key_, st.d));
        curve::base_mul(st.dg, key->key_.d);
        curve::point_to_bytes(st.x, st.y, st.dg);
        // The bitwise & evaluates both comparisons; && would skip y when x differs and so branch
        // on an undisclosed result.
        const int same = ct::declassify(ct::memeq(st.x, x, kFieldLen) & ct::memeq(st.y, y, kFieldLen));
        if (!in_range || !same) {
            destroy(key);
            // Range is reported ahead of mismatch: d = 0 fails both tests and gives invalid_key.
            return in_range ? Status::key_mismatch : Status::invalid_key;
        }
        key->has_private_ = true;
    }
    // The tables come last, so a refused private key never pays for them.
    curve::key_tables(key->tables_, p);
    out = key;
    return Status::ok;
}

void KeptKey::destroy(KeptKey *key) noexcept {
    if (key == nullptr) return;
    key->~KeptKey();
    // This must follow the destructor, which still uses the members, and precede the free, after
    // which the memory is no longer ours.
    secure_wipe(key, sizeof(KeptKey));
    heap_free(key);
}

Status KeptKey::sign(uint8_t r[kFieldLen], uint8_t s[kFieldLen], std::span<const uint8_t> msg) noexcept {
    if (!has_private_) return Status::invalid_key;  // public: the key's kind
    uint8_t e_bytes[kFieldLen];
    message_digest(e_bytes, z_, msg);
    curve::Scalar e;
    curve::scalar_reduce_bytes(e, e_bytes);
    // The lambda captures nothing; the pool reaches it through the void pointer passed to
    // sign_digest.
    const NonceSource from_pool = [](Nonce &out, void *pool) noexcept {
        return static_cast<NoncePool *>(pool)->take(out);
    };
    return sign_digest(r, s, e, key_, from_pool, &pool_);
}

Status KeptKey::verify(std::span<const uint8_t> msg, const uint8_t r[kFieldLen],
                       const uint8_t s[kFieldLen]) const noexcept {
    uint8_t e[kFieldLen];
    message_digest(e, z_, msg);
    return verify_with(e, r, s, p_, &tables_);
}

Status KeptKey::encrypt(uint8_t *out, std::span<const uint8_t> msg) const noexcept {
    return encrypt_to_point(out, msg, p_, &tables_);
}

Status KeptKey::decrypt(uint8_t *out, std::span<const uint8_t> ct) const noexcept {
    if (!has_private_) return Status::invalid_key;  // public: the key's kind
    return decrypt_with_scalar(out, ct, key_.d);
}

void KeptKey::sign_many(Status *results, uint8_t (*rs)[2 * kFieldLen], const std::span<const uint8_t> *msgs,
                        int count) noexcept {
    curve::Scalar e[kBatchChunk];
    uint8_t e_bytes[kBatchChunk][kFieldLen];
    const uint8_t *z[kBatchChunk];
    for (const uint8_t *&zi : z) zi = z_;
    for (int at = 0; at < count; at += kBatchChunk) {
        // The last chunk may be short: if kBatchChunk were 8, a count of 19 would run as 8, 8 and
        // 3. A count of 0 leaves results untouched.
        const int n = count - at < kBatchChunk ? count - at : kBatchChunk;
        message_digests(e_bytes, z, msgs + at, n);
        for (int i = 0; i < n; ++i) curve::scalar_reduce_bytes(e[i], e_bytes[i]);
        sign_digests(results + at, rs + at, e, key_, n);
    }
}

void KeptKey::verify_many(Status *results, const std::span<const uint8_t> *msgs, const uint8_t *const *sigs,
                          int count) const noexcept {
    DigestCheck check[kBatchChunk];
    uint8_t e[kBatchChunk][kFieldLen];
    const uint8_t *z[kBatchChunk];
    // All messages are hashed under this key's one identity digest, so each entry points to the
    // same z_.
    for (const uint8_t *&zi : z) zi = z_;
    for (int at = 0; at < count; at += kBatchChunk) {
        const int n = count - at < kBatchChunk ? count - at : kBatchChunk;
        message_digests(e, z, msgs + at, n);
        for (int i = 0; i < n; ++i) {
            for (std::size_t b = 0; b < kFieldLen; ++b) check[i].e[b] = e[i][b];
            // r and s point into the caller's signature, r in the first kFieldLen bytes and s
            // right after, so sigs must stay valid until verify_checks returns.
            check[i].r = sigs[at + i];
            check[i].s = sigs[at + i] + kFieldLen;
            check[i].pa = &p_;
        }
        verify_checks(results + at, check, n, &tables_);
    }
}

void KeptKey::decrypt_many(Status *results, const DecryptItem *items, int count) const noexcept {
    decrypt_batch(results, items, count, key_.d);
}

}  // namespace mvt::sm2
