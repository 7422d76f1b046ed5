// The SM2 batch calls behind the C API: the call's own checks (the count,
// the arrays, the key) decide its result; then every item is checked as its
// single call checks its arguments, in the same order, and gets that call's
// number in results[i] (pubErrmsg is left alone: it is for the call). The
// items that pass go to the batch cores (sm2/batch.h) kBatchChunk at a time.
#include <cstddef>
#include <initializer_list>

#include "common/secure_wipe.h"
#include "facade/facade.h"
#include "facade/key_texts.h"
#include "sm2/batch.h"
#include "sm2/kept_key.h"

namespace mvt::facade {
namespace {

// An item's number: its value, or its failure's legacy status.
int item_number(Result r) noexcept { return r.ok() ? r.value() : report_of(r.failure(), r.cause()).status; }

std::span<const uint8_t> bytes(const uint8_t *p, int len) noexcept {
    return {p, static_cast<std::size_t>(len)};  // len >= 0, p null only for len 0
}

// The message rule of the kept-key calls: an empty message is signed and
// verified (its pointer may be null), a negative length is refused.
Result message_check(const uint8_t *msg, int len) noexcept {
    if (msg == nullptr && len != 0) return Failure::null_argument;
    if (len < 0) return Failure::msg_len;
    return 0;
}

// body(at, count) for the items in chunks of sm2::kBatchChunk.
template <class Body>
void in_chunks(int n, Body body) noexcept {
    for (int at = 0; at < n; at += sm2::kBatchChunk) body(at, n - at < sm2::kBatchChunk ? n - at : sm2::kBatchChunk);
}

// The call's count and arrays: n >= 0, and with n > 0 every array given.
Result batch_check(int n, std::initializer_list<const void *> arrays) noexcept {
    if (n < 0) return Failure::batch_count;
    if (n == 0) return 0;
    for (const void *a : arrays)
        if (a == nullptr) return Failure::null_argument;
    return 0;
}

}  // namespace

Result sm2_verify_batch(int n, const uint8_t *const pub[], const uint8_t *const userid[], const int userid_len[],
                        const uint8_t *const msg[], const int msg_len[], const uint8_t *const sig[],
                        int results[]) noexcept {
    if (const Result r = batch_check(n, {pub, msg, msg_len, sig, results}); !r.ok()) return r;
    if (userid != nullptr && userid_len == nullptr && n > 0) return Failure::null_argument;
    sm2::VerifyItem items[sm2::kBatchChunk];
    Status status[sm2::kBatchChunk];
    int index[sm2::kBatchChunk];
    in_chunks(n, [&](int at, int count) {
        int m = 0;
        for (int i = at; i < at + count; ++i) {
            // The ID rule of the kept keys: userid or userid[i] null selects
            // the default ID, anything else is userid_len[i] bytes, 0 to 8191.
            std::span<const uint8_t> id;
            Result r = 0;
            if (pub[i] == nullptr) {
                r = Failure::pub_key_null;
            } else if (!user_identity(userid != nullptr ? userid[i] : nullptr, userid != nullptr ? userid_len[i] : 0,
                                      id)) {
                r = Failure::user_id;
            } else if (r = message_check(msg[i], msg_len[i]); r.ok() && sig[i] == nullptr) {
                r = Failure::signature_null;
            }
            if (!r.ok()) {
                results[i] = item_number(r);
                continue;
            }
            items[m] = {pub[i], pub[i] + 32, id, bytes(msg[i], msg_len[i]), sig[i], sig[i] + 32};
            index[m++] = i;
        }
        sm2::verify_batch(status, items, m);
        for (int j = 0; j < m; ++j) {
            results[index[j]] = status[j] == Status::ok              ? 0
                                : status[j] == Status::invalid_point ? item_number(Failure::pub_key_point)
                                                                     : item_number(Failure::verify);
        }
    });
    return 0;
}

Result sm2_key_verify_batch(const sm2::KeptKey *key, int n, const uint8_t *const msg[], const int msg_len[],
                            const uint8_t *const sig[], int results[]) noexcept {
    if (key == nullptr) return Failure::null_argument;
    if (const Result r = batch_check(n, {msg, msg_len, sig, results}); !r.ok()) return r;
    std::span<const uint8_t> msgs[sm2::kBatchChunk];
    const uint8_t *sigs[sm2::kBatchChunk];
    Status status[sm2::kBatchChunk];
    int index[sm2::kBatchChunk];
    in_chunks(n, [&](int at, int count) {
        int m = 0;
        for (int i = at; i < at + count; ++i) {
            Result r = message_check(msg[i], msg_len[i]);
            if (r.ok() && sig[i] == nullptr) r = Failure::signature_null;
            if (!r.ok()) {
                results[i] = item_number(r);
                continue;
            }
            msgs[m] = bytes(msg[i], msg_len[i]);
            sigs[m] = sig[i];
            index[m++] = i;
        }
        key->verify_many(status, msgs, sigs, m);
        for (int j = 0; j < m; ++j) results[index[j]] = status[j] == Status::ok ? 0 : item_number(Failure::verify);
    });
    return 0;
}

Result sm2_key_sign_batch(sm2::KeptKey *key, int n, const uint8_t *const msg[], const int msg_len[], uint8_t *sig,
                          int results[]) noexcept {
    if (key == nullptr) return Failure::null_argument;
    if (const Result r = batch_check(n, {msg, msg_len, sig, results}); !r.ok()) return r;
    if (!key->has_private()) return Failure::prv_key_null;
    std::span<const uint8_t> msgs[sm2::kBatchChunk];
    uint8_t rs[sm2::kBatchChunk][kSignatureLen];
    Status status[sm2::kBatchChunk];
    int index[sm2::kBatchChunk];
    in_chunks(n, [&](int at, int count) {
        int m = 0;
        for (int i = at; i < at + count; ++i) {
            if (const Result r = message_check(msg[i], msg_len[i]); !r.ok()) {
                results[i] = item_number(r);
                continue;
            }
            msgs[m] = bytes(msg[i], msg_len[i]);
            index[m++] = i;
        }
        key->sign_many(status, rs, msgs, m);
        for (int j = 0; j < m; ++j) {
            if (status[j] != Status::ok) {  // sig + 64 i untouched, as the single call leaves it
                results[index[j]] = item_number(Failure::no_random);
                continue;
            }
            uint8_t *out = sig + kSignatureLen * static_cast<std::size_t>(index[j]);
            for (std::size_t b = 0; b < kSignatureLen; ++b) out[b] = rs[j][b];
            results[index[j]] = static_cast<int>(kSignatureLen);
        }
    });
    return 0;
}

Result sm2_key_decrypt_batch(const sm2::KeptKey *key, int n, const uint8_t *const ct[], const int ct_len[],
                             uint8_t *const out[], int results[]) noexcept {
    if (key == nullptr) return Failure::null_argument;
    if (const Result r = batch_check(n, {ct, ct_len, out, results}); !r.ok()) return r;
    if (!key->has_private()) return Failure::prv_key_null;
    constexpr int kOverhead = static_cast<int>(kCipherOverhead);
    sm2::DecryptItem items[sm2::kBatchChunk];
    Status status[sm2::kBatchChunk];
    int index[sm2::kBatchChunk];
    in_chunks(n, [&](int at, int count) {
        int m = 0;
        for (int i = at; i < at + count; ++i) {
            if (ct[i] == nullptr || out[i] == nullptr) {
                results[i] = item_number(Failure::null_argument);
            } else if (ct_len[i] < kOverhead) {  // public: no whole 0x04 || C1 || C3
                results[i] = item_number(Failure::cipher_len);
            } else {
                // The leading 0x04 is skipped unexamined, as decrypt_key does.
                items[m] = {out[i], bytes(ct[i] + 1, ct_len[i] - 1)};
                index[m++] = i;
            }
        }
        key->decrypt_many(status, items, m);
        for (int j = 0; j < m; ++j) {
            const int i = index[j];
            results[i] = status[j] == Status::ok ? ct_len[i] - kOverhead : item_number(Failure::decrypt);
        }
    });
    return 0;
}

Result sm2_keygen_batch(int n, uint8_t *prv, uint8_t *pub, int results[]) noexcept {
    if (const Result r = batch_check(n, {prv, pub, results}); !r.ok()) return r;
    uint8_t d[sm2::kBatchChunk][32], xy[sm2::kBatchChunk][64];
    Status status[sm2::kBatchChunk];
    in_chunks(n, [&](int at, int count) {
        sm2::generate_keys(status, d, xy, count);
        for (int j = 0; j < count; ++j) {
            const std::size_t i = static_cast<std::size_t>(at + j);
            if (status[j] != Status::ok) {  // nothing written for this pair
                results[i] = item_number(Failure::no_random);
                continue;
            }
            for (std::size_t b = 0; b < 32; ++b) prv[32 * i + b] = d[j][b];
            for (std::size_t b = 0; b < 64; ++b) pub[64 * i + b] = xy[j][b];
            results[i] = 0;
        }
    });
    secure_wipe(d, sizeof d);
    return 0;
}

}  // namespace mvt::facade
