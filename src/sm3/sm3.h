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
// One-shot HMAC-SM3; the context is wiped.
void hmac(uint8_t out[kDigestLen], std::span<const uint8_t> key, std::span<const uint8_t> in) noexcept;

}  // namespace mvt::sm3
