// SM4-CTR: counter blocks a chunk at a time through the ECB kernels, then
// XORed into the data. The counter is public (it comes from the IV); the key
// stream is wiped before the chunk's storage is released.
#include "sm4/ctr.h"

#include <cstring>

#include "common/secure_wipe.h"

namespace mvt::sm4 {

namespace {

inline uint64_t load_be64(const uint8_t *p) noexcept {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

inline void store_be64(uint8_t *p, uint64_t v) noexcept {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// n counter blocks from ctr into out; ctr advanced by n.
void make_counters(CounterWidth width, uint8_t ctr[16], uint8_t *out, std::size_t n) noexcept {
    if (width == CounterWidth::bits128) {
        uint64_t hi = load_be64(ctr), lo = load_be64(ctr + 8);
        for (std::size_t i = 0; i < n; ++i, out += 16) {
            store_be64(out, hi);
            store_be64(out + 8, lo);
            ++lo;
            hi += lo == 0 ? 1u : 0u;
        }
        store_be64(ctr, hi);
        store_be64(ctr + 8, lo);
        return;
    }
    uint32_t c = static_cast<uint32_t>(ctr[12]) << 24 | static_cast<uint32_t>(ctr[13]) << 16 |
                 static_cast<uint32_t>(ctr[14]) << 8 | ctr[15];
    for (std::size_t i = 0; i < n; ++i, out += 16, ++c) {
        std::memcpy(out, ctr, 12);
        out[12] = static_cast<uint8_t>(c >> 24);
        out[13] = static_cast<uint8_t>(c >> 16);
        out[14] = static_cast<uint8_t>(c >> 8);
        out[15] = static_cast<uint8_t>(c);
    }
    ctr[12] = static_cast<uint8_t>(c >> 24);
    ctr[13] = static_cast<uint8_t>(c >> 16);
    ctr[14] = static_cast<uint8_t>(c >> 8);
    ctr[15] = static_cast<uint8_t>(c);
}

// out = in ^ ks over len bytes, eight at a time.
inline void xor_bytes(const uint8_t *in, const uint8_t *ks, uint8_t *out, std::size_t len) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, in + i, 8);
        std::memcpy(&b, ks + i, 8);
        a ^= b;
        std::memcpy(out + i, &a, 8);
    }
    for (; i < len; ++i) out[i] = static_cast<uint8_t>(in[i] ^ ks[i]);
}

}  // namespace

void ctr_blocks(const sm4_context &ctx, CounterWidth width, uint8_t ctr[kBlockLen], const uint8_t *in, uint8_t *out,
                std::size_t blocks) noexcept {
    if (blocks == 0) return;  // public: length
    alignas(64) uint8_t ks[16 * kCtrChunkBlocks];
    const std::size_t used = 16 * (blocks < kCtrChunkBlocks ? blocks : kCtrChunkBlocks);
    while (blocks != 0) {
        const std::size_t n = blocks < kCtrChunkBlocks ? blocks : kCtrChunkBlocks;
        make_counters(width, ctr, ks, n);
        sm4_crypt_ecb(ctx, ks, ks, n);
        xor_bytes(in, ks, out, 16 * n);
        in += 16 * n;
        out += 16 * n;
        blocks -= n;
    }
    secure_wipe(ks, used);
}

void ctr_keystream_block(const sm4_context &ctx, CounterWidth width, uint8_t ctr[kBlockLen],
                         uint8_t out[kBlockLen]) noexcept {
    make_counters(width, ctr, out, 1);
    sm4_crypt_ecb(ctx, out, out, 1);
}

void ctr_xor(const sm4_context &ctx, CounterWidth width, uint8_t ctr[kBlockLen], const uint8_t *in, uint8_t *out,
             std::size_t len) noexcept {
    const std::size_t whole = len / kBlockLen;
    ctr_blocks(ctx, width, ctr, in, out, whole);
    const std::size_t rest = len % kBlockLen;
    if (rest == 0) return;  // public: length
    uint8_t ks[kBlockLen];
    ctr_keystream_block(ctx, width, ctr, ks);
    xor_bytes(in + 16 * whole, ks, out + 16 * whole, rest);
    secure_wipe(ks, sizeof ks);
}

}  // namespace mvt::sm4
