// SM3 digest (GB/T 32905) and HMAC-SM3 (RFC 2104, block 64, output 32).
#include "sm3/sm3_compress.h"

#include <morvetilcane.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/secure_wipe.h"

namespace mvt::sm3 {
namespace {

inline void store_be32(unsigned char *p, uint32_t v) noexcept {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

void absorb(sm3_context *ctx, const unsigned char *input, uint32_t ilen) noexcept {
    uint32_t left = ctx->total[0] & 63;
    const uint32_t fill = 64 - left;
    // 64-bit byte count over two words: a wrap of the low word carries.
    ctx->total[0] += ilen;
    if (ctx->total[0] < ilen) ctx->total[1]++;
    if (left != 0 && ilen >= fill) {
        std::memcpy(ctx->buffer + left, input, fill);
        compress_blocks(ctx->state, ctx->buffer, 1);
        input += fill;
        ilen -= fill;
        left = 0;
    }
    if (ilen >= 64) {
        // Whole blocks straight from the caller's bytes.
        compress_blocks(ctx->state, input, ilen / 64);
        input += ilen & ~uint32_t{63};
        ilen &= 63;
    }
    if (ilen > 0) std::memcpy(ctx->buffer + left, input, ilen);
}

void finish(sm3_context *ctx, unsigned char *output) noexcept {
    const uint32_t high = (ctx->total[1] << 3) | (ctx->total[0] >> 29);
    const uint32_t low = ctx->total[0] << 3;
    const uint32_t last = ctx->total[0] & 63;
    const uint32_t pad_len = last < 56 ? 56 - last : 120 - last;  // 1..64
    // Same end state as absorbing pad_len bytes of sm3_padding and then the
    // 8 length bytes, without the staging copies.
    if (last >= 56) {
        std::memcpy(ctx->buffer + last, sm3_padding, 64 - last);
        compress_blocks(ctx->state, ctx->buffer, 1);
        std::memset(ctx->buffer, 0, 56);
    } else {
        std::memcpy(ctx->buffer + last, sm3_padding, pad_len);
    }
    store_be32(ctx->buffer + 56, high);
    store_be32(ctx->buffer + 60, low);
    compress_blocks(ctx->state, ctx->buffer, 1);
    const uint32_t added = pad_len + 8;
    ctx->total[0] += added;
    if (ctx->total[0] < added) ctx->total[1]++;
    for (int i = 0; i < 8; ++i) store_be32(output + 4 * i, ctx->state[i]);
}

constexpr uint32_t kIv[8] = {0x7380166fu, 0x4914b2b9u, 0x172442d7u, 0xda8a0600u,
                             0xa96f30bcu, 0x163138aau, 0xe38dee4du, 0xb0fb0e4eu};

void starts(sm3_context *ctx) noexcept {
    ctx->total[0] = 0;
    ctx->total[1] = 0;
    std::memcpy(ctx->state, kIv, sizeof kIv);
}

// Messages up to this length (4 padded blocks) are copied whole into the
// tail buffer, so that the digest costs one compress_blocks call.
constexpr uint32_t kCopyWhole = 4 * 64 - 9;

// One-shot digest without a context: the padded tail is built on the stack,
// and only what held message-derived data (the chaining value and the used
// part of the tail) is wiped, in one call.
void digest(const unsigned char *input, uint32_t ilen, unsigned char *output) noexcept {
    struct {
        uint32_t state[8];
        unsigned char tail[4 * 64];
    } s;
    std::memcpy(s.state, kIv, sizeof kIv);
    uint32_t tail_len = ilen;
    if (ilen > kCopyWhole) {
        compress_blocks(s.state, input, ilen / 64);
        input += ilen & ~uint32_t{63};
        tail_len = ilen & 63;
    }
    // tail_len <= kCopyWhole, so the padded tail (tail_len + 9 rounded up to
    // a multiple of 64) is at most 4 * 64 bytes.
    const uint32_t padded = (tail_len + 9 + 63) & ~uint32_t{63};
    if (tail_len > 0) std::memcpy(s.tail, input, tail_len);
    s.tail[tail_len] = 0x80;
    std::memset(s.tail + tail_len + 1, 0, padded - 8 - tail_len - 1);
    store_be32(s.tail + padded - 8, ilen >> 29);
    store_be32(s.tail + padded - 4, ilen << 3);
    compress_blocks(s.state, s.tail, padded / 64);
    for (int i = 0; i < 8; ++i) store_be32(output + 4 * i, s.state[i]);
    static_assert(offsetof(decltype(s), tail) == sizeof s.state);
    mvt::secure_wipe(&s, sizeof s.state + padded);
}

void hmac_starts(sm3_context *ctx, const unsigned char *key, int keylen) noexcept {
    unsigned char key_digest[kDigestLen];
    if (keylen > 64) {
        sm3_context kctx;
        starts(&kctx);
        absorb(&kctx, key, static_cast<uint32_t>(keylen));
        finish(&kctx, key_digest);
        mvt::secure_wipe(&kctx, sizeof kctx);
        key = key_digest;
        keylen = static_cast<int>(kDigestLen);
    }
    std::memset(ctx->ipad, 0x36, sizeof ctx->ipad);
    std::memset(ctx->opad, 0x5c, sizeof ctx->opad);
    for (int i = 0; i < keylen; ++i) {
        ctx->ipad[i] ^= key[i];
        ctx->opad[i] ^= key[i];
    }
    starts(ctx);
    absorb(ctx, ctx->ipad, 64);
    mvt::secure_wipe(key_digest, sizeof key_digest);
}

void hmac_finish(sm3_context *ctx, unsigned char *output) noexcept {
    unsigned char inner[kDigestLen];
    finish(ctx, inner);
    starts(ctx);
    absorb(ctx, ctx->opad, 64);
    absorb(ctx, inner, kDigestLen);
    finish(ctx, output);
    mvt::secure_wipe(inner, sizeof inner);
}

}  // namespace
}  // namespace mvt::sm3

extern "C" {

const unsigned char sm3_padding[64] = {0x80};

void sm3_starts(sm3_context *ctx) { mvt::sm3::starts(ctx); }

void sm3_update(sm3_context *ctx, unsigned char *input, int ilen) {
    if (ilen <= 0) return;  // no input
    mvt::sm3::absorb(ctx, input, static_cast<uint32_t>(ilen));
}

void sm3_finish(sm3_context *ctx, unsigned char output[32]) { mvt::sm3::finish(ctx, output); }

void ZelvoSM3(unsigned char *input, int ilen, unsigned char output[32]) {
    mvt::sm3::digest(input, ilen > 0 ? static_cast<uint32_t>(ilen) : 0, output);
}

int sm3_file(char *path, unsigned char output[32]) {
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) return 1;  // output untouched
    sm3_context ctx;
    unsigned char chunk[1024];
    mvt::sm3::starts(&ctx);
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        mvt::sm3::absorb(&ctx, chunk, static_cast<uint32_t>(n));
    }
    mvt::sm3::finish(&ctx, output);
    mvt::secure_wipe(&ctx, sizeof ctx);
    mvt::secure_wipe(chunk, sizeof chunk);
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    return read_error ? 2 : 0;
}

void sm3_hmac_starts(sm3_context *ctx, unsigned char *key, int keylen) { mvt::sm3::hmac_starts(ctx, key, keylen); }

void sm3_hmac_update(sm3_context *ctx, unsigned char *input, int ilen) { sm3_update(ctx, input, ilen); }

void sm3_hmac_finish(sm3_context *ctx, unsigned char output[32]) { mvt::sm3::hmac_finish(ctx, output); }

void sm3_hmac(unsigned char *key, int keylen, unsigned char *input, int ilen, unsigned char output[32]) {
    sm3_context ctx;
    mvt::sm3::hmac_starts(&ctx, key, keylen);
    if (ilen > 0) mvt::sm3::absorb(&ctx, input, static_cast<uint32_t>(ilen));
    mvt::sm3::hmac_finish(&ctx, output);
    mvt::secure_wipe(&ctx, sizeof ctx);
}

}  // extern "C"
