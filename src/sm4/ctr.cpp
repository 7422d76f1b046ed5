// SM4-CTR: counter blocks a chunk at a time through the ECB kernels, then
// XORed into the data. CTR's counter is the caller's IV, but GCM's comes from
// GHASH under the key for IVs other than 12 bytes, so no branch tests a
// counter value on GCM's path (the 128-bit carry between kernel runs is
// CTR's alone); the key stream is wiped before the chunk's storage is
// released.
#include "sm4/ctr.h"

#include <cstring>

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm4/kernels.h"

namespace mvt::sm4 {

namespace {

inline uint64_t load_be64(const uint8_t *p) noexcept {
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void store_be64(uint8_t *p, uint64_t v) noexcept {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline void store_be32(uint8_t *p, uint32_t v) noexcept {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// n counter blocks from ctr into out; ctr advanced by n. With `prefix_set`,
// out already holds the fixed first 96 bits of a 32-bit counter's blocks.
void make_counters(CounterWidth width, uint8_t ctr[16], uint8_t *out, std::size_t n, bool prefix_set) noexcept {
    if (width == CounterWidth::bits128) {
        uint64_t hi = load_be64(ctr), lo = load_be64(ctr + 8);
        for (std::size_t i = 0; i < n; ++i, out += 16) {
            store_be64(out, hi);
            store_be64(out + 8, lo);
            lo = ct::value_barrier(lo + 1);
            hi += 1 ^ ((lo | (0 - lo)) >> 63);  // the carry, without a branch
        }
        store_be64(ctr, hi);
        store_be64(ctr + 8, lo);
        return;
    }
    uint32_t c = 0;
    std::memcpy(&c, ctr + 12, 4);
    c = __builtin_bswap32(c);
    // The barrier keeps the compiler from ending the loop on c == c + n:
    // GCM's counter comes from GHASH of the IV (under H) when the IV is not
    // 12 bytes, so the loop must not test it.
    for (std::size_t i = 0; i < n; ++i, out += 16, c = ct::value_barrier(c + 1)) {
        if (!prefix_set) std::memcpy(out, ctr, 12);  // public: the first chunk
        store_be32(out + 12, c);
    }
    store_be32(ctr + 12, c);
}

// out = in ^ ks over len bytes, sixteen at a time (vector registers where
// the target has them).
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
inline void xor_bytes(const uint8_t *in, const uint8_t *ks, uint8_t *out, std::size_t len) noexcept {
    std::size_t i = 0;
    for (; i + 16 <= len; i += 16) {
        Bytes16 a, b;
        std::memcpy(&a, in + i, 16);
        std::memcpy(&b, ks + i, 16);
        a ^= b;
        std::memcpy(out + i, &a, 16);
    }
    for (; i < len; ++i) out[i] = static_cast<uint8_t>(in[i] ^ ks[i]);
}

}  // namespace

namespace {

using Ctr32Kernel = void (*)(const uint32_t *, std::size_t, uint8_t *, const uint8_t *, uint8_t *) noexcept;

// The level's kernel that makes the counter blocks in registers, or null
// where the counters go through memory and ECB.
Ctr32Kernel ctr32_kernel() noexcept {
#if defined(MVT_SM4_X86)
    switch (active_level()) {
        case Level::gfni_avx512:
            return gfni_avx512::ctr32;
        case Level::gfni_avx2:
            return gfni_avx2::ctr32;
        default:
            break;
    }
#endif
    return nullptr;
}

// Counter blocks a chunk at a time through ECB, then XORed in.
void ctr_through_ecb(const sm4_context &ctx, CounterWidth width, uint8_t ctr[kBlockLen], const uint8_t *in,
                     uint8_t *out, std::size_t blocks) noexcept {
    alignas(64) uint8_t counters[16 * kCtrChunkBlocks];
    alignas(64) uint8_t ks[16 * kCtrChunkBlocks];
    const std::size_t used = 16 * (blocks < kCtrChunkBlocks ? blocks : kCtrChunkBlocks);
    bool prefix_set = false;
    while (blocks != 0) {
        const std::size_t n = blocks < kCtrChunkBlocks ? blocks : kCtrChunkBlocks;
        make_counters(width, ctr, counters, n, prefix_set);
        prefix_set = true;
        sm4_crypt_ecb(ctx, counters, ks, n);
        xor_bytes(in, ks, out, 16 * n);
        in += 16 * n;
        out += 16 * n;
        blocks -= n;
    }
    secure_wipe(ks, used);
}

}  // namespace

void ctr_blocks(const sm4_context &ctx, CounterWidth width, uint8_t ctr[kBlockLen], const uint8_t *in, uint8_t *out,
                std::size_t blocks) noexcept {
    if (blocks == 0) return;  // public: length
    const Ctr32Kernel kernel = ctr32_kernel();
    if (kernel == nullptr) {
        ctr_through_ecb(ctx, width, ctr, in, out, blocks);
        return;
    }
    if (width == CounterWidth::bits32) {
        kernel(ctx.sk, blocks, ctr, in, out);
        return;
    }
    // A 128-bit counter is a 32-bit one up to each wrap of its last word,
    // where the carry goes into the 96 bits before it.
    while (blocks != 0) {
        const uint64_t low = uint64_t{ctr[12]} << 24 | uint64_t{ctr[13]} << 16 | uint64_t{ctr[14]} << 8 | ctr[15];
        const uint64_t room = (uint64_t{1} << 32) - low;
        const std::size_t n = blocks < room ? blocks : static_cast<std::size_t>(room);
        kernel(ctx.sk, n, ctr, in, out);
        if (n == room) {  // public: the counter
            for (int i = 11; i >= 0; --i) {
                if (++ctr[i] != 0) break;  // public: the counter
            }
        }
        in += 16 * n;
        out += 16 * n;
        blocks -= n;
    }
}

void ctr_keystream_block(const sm4_context &ctx, CounterWidth width, uint8_t ctr[kBlockLen],
                         uint8_t out[kBlockLen]) noexcept {
    make_counters(width, ctr, out, 1, false);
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
