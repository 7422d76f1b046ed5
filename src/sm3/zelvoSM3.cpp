// SM3 digest (GB/T 32905) and HMAC-SM3 (RFC 2104, block 64, output 32).
#include "sm3/sm3_compress.h"

#include <morvetilcane.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "common/secure_wipe.h"

namespace mvt::sm3 {
namespace {

constexpr uint32_t rotl(uint32_t x, unsigned n) noexcept {
    return (x << (n & 31)) | (x >> ((32 - n) & 31));
}

// T_j <<< (j mod 32): a compile-time table whose entries the unrolled rounds
// fold into immediates, so nothing is built per call.
constexpr std::array<uint32_t, 64> make_round_constants() noexcept {
    std::array<uint32_t, 64> t{};
    for (unsigned j = 0; j < 64; ++j) t[j] = rotl(j < 16 ? 0x79cc4519u : 0x7a879d8au, j % 32);
    return t;
}
constexpr std::array<uint32_t, 64> kT = make_round_constants();

inline uint32_t load_be32(const unsigned char *p) noexcept {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void store_be32(unsigned char *p, uint32_t v) noexcept {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline uint32_t p0(uint32_t x) noexcept { return x ^ rotl(x, 9) ^ rotl(x, 17); }
inline uint32_t p1(uint32_t x) noexcept { return x ^ rotl(x, 15) ^ rotl(x, 23); }

// Rounds 16..63: majority and choice, in forms with one operation fewer.
inline uint32_t ff1(uint32_t a, uint32_t b, uint32_t c) noexcept { return (a & b) | ((a | b) & c); }
inline uint32_t gg1(uint32_t e, uint32_t f, uint32_t g) noexcept { return ((f ^ g) & e) ^ g; }
inline uint32_t ff0(uint32_t a, uint32_t b, uint32_t c) noexcept { return a ^ b ^ c; }

// The expansion keeps only W[j-16..j-1] in a ring of 16 words: W[j] replaces
// W[j-16], which no later word needs. Round j reads W[j] and W[j+4] (for
// W'_j = W_j ^ W_j+4), so W[j+4] is produced just before round j.
#define MVT_SM3_EXPAND(w, j)                                                                              \
    w[(j) & 15] = p1(w[(j) & 15] ^ w[((j) - 9) & 15] ^ rotl(w[((j) - 3) & 15], 15)) ^                     \
                  rotl(w[((j) - 13) & 15], 7) ^ w[((j) - 6) & 15]

// One round with the register roles renamed instead of moved: after it, the
// new A..H are (D, A, B, C, H, E, F, G) of the names passed in.
#define MVT_SM3_ROUND(FF, GG, a, b, c, d, e, f, g, h, w, j)                                               \
    do {                                                                                                  \
        const uint32_t a12 = rotl(a, 12);                                                                 \
        const uint32_t ss1 = rotl(a12 + e + kT[j], 7);                                                    \
        const uint32_t wj = w[(j) & 15];                                                                  \
        const uint32_t tt1 = FF(a, b, c) + d + (ss1 ^ a12) + (wj ^ w[((j) + 4) & 15]);                    \
        const uint32_t tt2 = GG(e, f, g) + h + ss1 + wj;                                                  \
        b = rotl(b, 9);                                                                                   \
        f = rotl(f, 19);                                                                                  \
        d = tt1;                                                                                          \
        h = p0(tt2);                                                                                      \
    } while (0)

#define MVT_SM3_FOUR(FF, GG, w, j, EXPAND_AHEAD)                                                          \
    do {                                                                                                  \
        EXPAND_AHEAD(w, (j) + 4);                                                                         \
        MVT_SM3_ROUND(FF, GG, A, B, C, D, E, F, G, H, w, (j));                                            \
        EXPAND_AHEAD(w, (j) + 5);                                                                         \
        MVT_SM3_ROUND(FF, GG, D, A, B, C, H, E, F, G, w, (j) + 1);                                        \
        EXPAND_AHEAD(w, (j) + 6);                                                                         \
        MVT_SM3_ROUND(FF, GG, C, D, A, B, G, H, E, F, w, (j) + 2);                                        \
        EXPAND_AHEAD(w, (j) + 7);                                                                         \
        MVT_SM3_ROUND(FF, GG, B, C, D, A, F, G, H, E, w, (j) + 3);                                        \
    } while (0)

#define MVT_SM3_NO_EXPAND(w, j) (void)0

}  // namespace

void compress_blocks(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept {
    uint32_t s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
    uint32_t s4 = state[4], s5 = state[5], s6 = state[6], s7 = state[7];
    for (; block_count > 0; --block_count, data += kBlockLen) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
        uint32_t A = s0, B = s1, C = s2, D = s3, E = s4, F = s5, G = s6, H = s7;
        // W[0..15] come from the block; expansion starts with W[16] before round 12.
        MVT_SM3_FOUR(ff0, ff0, w, 0, MVT_SM3_NO_EXPAND);
        MVT_SM3_FOUR(ff0, ff0, w, 4, MVT_SM3_NO_EXPAND);
        MVT_SM3_FOUR(ff0, ff0, w, 8, MVT_SM3_NO_EXPAND);
        MVT_SM3_FOUR(ff0, ff0, w, 12, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 16, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 20, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 24, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 28, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 32, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 36, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 40, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 44, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 48, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 52, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 56, MVT_SM3_EXPAND);
        MVT_SM3_FOUR(ff1, gg1, w, 60, MVT_SM3_EXPAND);
        // 64 rounds are 16 renaming cycles of 4, so A..H are back in place.
        s0 ^= A; s1 ^= B; s2 ^= C; s3 ^= D; s4 ^= E; s5 ^= F; s6 ^= G; s7 ^= H;
    }
    state[0] = s0; state[1] = s1; state[2] = s2; state[3] = s3;
    state[4] = s4; state[5] = s5; state[6] = s6; state[7] = s7;
}

#undef MVT_SM3_EXPAND
#undef MVT_SM3_ROUND
#undef MVT_SM3_FOUR
#undef MVT_SM3_NO_EXPAND

namespace {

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

void starts(sm3_context *ctx) noexcept {
    ctx->total[0] = 0;
    ctx->total[1] = 0;
    ctx->state[0] = 0x7380166fu;
    ctx->state[1] = 0x4914b2b9u;
    ctx->state[2] = 0x172442d7u;
    ctx->state[3] = 0xda8a0600u;
    ctx->state[4] = 0xa96f30bcu;
    ctx->state[5] = 0x163138aau;
    ctx->state[6] = 0xe38dee4du;
    ctx->state[7] = 0xb0fb0e4eu;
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
    sm3_context ctx;
    mvt::sm3::starts(&ctx);
    if (ilen > 0) mvt::sm3::absorb(&ctx, input, static_cast<uint32_t>(ilen));
    mvt::sm3::finish(&ctx, output);
    mvt::secure_wipe(&ctx, sizeof ctx);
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
