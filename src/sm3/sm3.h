// SM3 (GB/T 32905) and HMAC-SM3 (RFC 2104, block 64, output 32) for the rest
// of the library: one-shot digests and a streaming digest whose state may
// live in the caller's storage (the legacy sm3_context does). No heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mvt::sm3 {

inline constexpr std::size_t kBlockLen = 64;
inline constexpr std::size_t kDigestLen = 32;

// A view of a digest's running state, wherever it is stored.
struct Stream {
    std::span<uint32_t, 2> total;  // bytes absorbed: [0] low 32 bits, [1] high 32 bits
    std::span<uint32_t, 8> chain;  // chaining value A..H
    std::span<uint8_t, 64> block;  // partial block: total[0] % 64 bytes valid
};

void init(Stream s) noexcept;
void update(Stream s, std::span<const uint8_t> in) noexcept;
// Writes the digest; the state is left as the padding left it (not cleared).
void finish(Stream s, uint8_t out[kDigestLen]) noexcept;

// HMAC over a stream and its two pad blocks.
struct HmacStream {
    Stream inner;
    std::span<uint8_t, 64> ipad, opad;
};
// Keys over 64 bytes are hashed first.
void hmac_init(HmacStream h, std::span<const uint8_t> key) noexcept;
inline void hmac_update(HmacStream h, std::span<const uint8_t> in) noexcept { update(h.inner, in); }
void hmac_finish(HmacStream h, uint8_t out[kDigestLen]) noexcept;

// A digest in progress in storage of our own; wipe it when done if it saw
// secrets (the SecureContext below does).
struct Context {
    uint32_t total[2];
    uint32_t chain[8];
    uint8_t block[64];
    Stream stream() noexcept { return {total, chain, block}; }
};

// A Context that is wiped when it goes out of scope.
class SecureContext {
public:
    SecureContext() noexcept { init(ctx_.stream()); }
    ~SecureContext();
    SecureContext(const SecureContext &o) noexcept = default;
    SecureContext &operator=(const SecureContext &o) noexcept = default;
    void update(std::span<const uint8_t> in) noexcept { sm3::update(ctx_.stream(), in); }
    void finish(uint8_t out[kDigestLen]) noexcept { sm3::finish(ctx_.stream(), out); }

private:
    Context ctx_;
};

// One-shot digest; only what held message-derived data is wiped.
void digest(uint8_t out[kDigestLen], std::span<const uint8_t> in) noexcept;

// Batches: many independent digests at once, digests[i] of item i, on
// vector lanes where the processor has them (16 with AVX-512, 8 with AVX2,
// on x86-64 and i686; one by one elsewhere), the same bytes as digest() on
// every level.
// Any number of items and any mix of lengths, 0 included: a lane whose
// message ends takes the next one, lanes left without one are masked off,
// and the last few messages run on the single-block code. No heap;
// digests must not overlap an input. For public messages (SM2's Z and e,
// files): the lengths decide the work (which lane, how many blocks), and the
// copies of the bytes (staged tails, the lanes' schedules) are not wiped,
// which would cost a tenth of a batch of short messages. The bytes choose no
// branch and no address. Secrets (HMAC keys, KDF inputs) stay on digest()
// and the streams above, which wipe.
//
// The most messages the lanes take at once (16, with AVX-512): a caller that
// feeds streams a piece at a time keeps this many going.
inline constexpr std::size_t kBatchWidth = 16;

// SM3(prefix || msg), where prefix is null or kDigestLen bytes: SM2's
// e = SM3(Z || M) for many messages, each with its Z, without copying M.
struct PrefixedMessage {
    const uint8_t *prefix;  // null: no prefix
    std::span<const uint8_t> msg;
};
// The one entry behind the forms below: n items, item_at(items, i) giving
// item i (called once per item, in order).
using ItemAt = PrefixedMessage (*)(const void *items, std::size_t i) noexcept;
void hash_many(uint8_t (*digests)[kDigestLen], std::size_t n, ItemAt item_at, const void *items) noexcept;

inline void hash_many(uint8_t (*digests)[kDigestLen], std::span<const PrefixedMessage> items) noexcept {
    hash_many(
        digests, items.size(),
        [](const void *v, std::size_t i) noexcept { return static_cast<const PrefixedMessage *>(v)[i]; }, items.data());
}
inline void hash_many(uint8_t (*digests)[kDigestLen], std::span<const std::span<const uint8_t>> msgs) noexcept {
    hash_many(
        digests, msgs.size(),
        [](const void *v, std::size_t i) noexcept {
            return PrefixedMessage{nullptr, static_cast<const std::span<const uint8_t> *>(v)[i]};
        },
        msgs.data());
}
// The C API's arrays: n messages msg[i] of len[i] bytes (msg[i] unread when
// len[i] is 0).
inline void hash_many(uint8_t (*digests)[kDigestLen], std::size_t n, const uint8_t *const msg[],
                      const std::size_t len[]) noexcept {
    struct Arrays {
        const uint8_t *const *msg;
        const std::size_t *len;
    } arrays{msg, len};
    hash_many(
        digests, n,
        [](const void *v, std::size_t i) noexcept {
            const Arrays &a = *static_cast<const Arrays *>(v);
            return PrefixedMessage{
                nullptr, a.len[i] > 0 ? std::span<const uint8_t>{a.msg[i], a.len[i]} : std::span<const uint8_t>{}};
        },
        &arrays);
}

// Many streams advanced together on the lanes (a batch of files read a
// piece at a time): update_many is update(streams[i], chunks[i]) for every
// i (chunks.size() == streams.size()); finish_many writes the digest of
// streams[i] to digests[i] and leaves the streams spent (init starts them
// again). Distinct streams must not share storage.
void update_many(std::span<const Stream> streams, std::span<const std::span<const uint8_t>> chunks) noexcept;
void finish_many(uint8_t (*digests)[kDigestLen], std::span<const Stream> streams) noexcept;
// One-shot HMAC-SM3; the context is wiped.
void hmac(uint8_t out[kDigestLen], std::span<const uint8_t> key, std::span<const uint8_t> in) noexcept;

}  // namespace mvt::sm3
