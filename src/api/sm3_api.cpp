// SM3's entry points: the streaming digest and HMAC over the caller's
// sm3_context, the one-shot digests, the file digest and the batch.
#include <cstdio>

#include "api/legacy_status.h"
#include "api/prefixed_alias.h"
#include "common/secure_wipe.h"
#include "facade/facade.h"
#include "morvetilcane.h"
#include "sm3/sm3.h"

namespace sm3 = mvt::sm3;

namespace {

sm3::Stream stream_of(sm3_context *ctx) noexcept { return {ctx->total, ctx->state, ctx->buffer}; }
sm3::HmacStream hmac_of(sm3_context *ctx) noexcept { return {stream_of(ctx), ctx->ipad, ctx->opad}; }

// A count <= 0 is no input.
std::span<const uint8_t> bytes(const unsigned char *p, int len) noexcept {
    return len > 0 ? std::span<const uint8_t>{p, static_cast<std::size_t>(len)} : std::span<const uint8_t>{};
}

}  // namespace

extern "C" {

const unsigned char sm3_padding[64] = {0x80};

// A null pointer that a call must read or write makes it do nothing; a null
// input with a positive count is no input for the streaming updates.

void sm3_starts(sm3_context *ctx) {
    if (ctx == nullptr) return;  // public: argument check
    sm3::init(stream_of(ctx));
}

void sm3_update(sm3_context *ctx, unsigned char *input, int ilen) {
    if (ctx == nullptr || input == nullptr) return;  // public: argument check
    sm3::update(stream_of(ctx), bytes(input, ilen));
}

void sm3_finish(sm3_context *ctx, unsigned char output[32]) {
    if (ctx == nullptr || output == nullptr) return;  // public: argument check
    sm3::finish(stream_of(ctx), output);
}

void ZelvoSM3(unsigned char *input, int ilen, unsigned char output[32]) {
    if (output == nullptr || (input == nullptr && ilen > 0)) return;  // public: argument check
    sm3::digest(output, bytes(input, ilen));
}

int sm3_file(char *path, unsigned char output[32]) {
    if (path == nullptr || output == nullptr) return 1;  // public: argument check
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) return 1;  // output untouched
    sm3::SecureContext ctx;
    unsigned char chunk[1024];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) ctx.update({chunk, n});
    ctx.finish(output);
    mvt::secure_wipe(chunk, sizeof chunk);
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    return read_error ? 2 : 0;
}

void sm3_hmac_starts(sm3_context *ctx, unsigned char *key, int keylen) {
    if (ctx == nullptr || (key == nullptr && keylen > 0)) return;  // public: argument check
    sm3::hmac_init(hmac_of(ctx), bytes(key, keylen));
}

void sm3_hmac_update(sm3_context *ctx, unsigned char *input, int ilen) {
    if (ctx == nullptr || input == nullptr) return;  // public: argument check
    sm3::hmac_update(hmac_of(ctx), bytes(input, ilen));
}

void sm3_hmac_finish(sm3_context *ctx, unsigned char output[32]) {
    if (ctx == nullptr || output == nullptr) return;  // public: argument check
    sm3::hmac_finish(hmac_of(ctx), output);
}

void sm3_hmac(unsigned char *key, int keylen, unsigned char *input, int ilen, unsigned char output[32]) {
    // public: argument check
    if (output == nullptr || (key == nullptr && keylen > 0) || (input == nullptr && ilen > 0)) return;
    sm3::hmac(output, bytes(key, keylen), bytes(input, ilen));
}

int mvt_sm3_batch(int n, const unsigned char *const msg[], const size_t len[], unsigned char *digest) {
    return mvt::api::legacy_status(mvt::facade::sm3_batch(n, msg, len, digest));
}

}  // extern "C"

// The mvt_ twins of the generic names above (morvetilcane.h, "Prefixed names").
MVT_PREFIXED_ALIAS(sm3_padding)
MVT_PREFIXED_ALIAS(sm3_starts)
MVT_PREFIXED_ALIAS(sm3_update)
MVT_PREFIXED_ALIAS(sm3_finish)
MVT_PREFIXED_ALIAS(sm3_file)
MVT_PREFIXED_ALIAS(sm3_hmac_starts)
MVT_PREFIXED_ALIAS(sm3_hmac_update)
MVT_PREFIXED_ALIAS(sm3_hmac_finish)
MVT_PREFIXED_ALIAS(sm3_hmac)
