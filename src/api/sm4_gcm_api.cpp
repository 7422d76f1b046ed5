// SM4-GCM and SM4-CTR entry points (mvt_sm4_gcm_*, mvt_sm4_ctr_xor): the
// argument checks and statuses over the GCM and CTR cores. A mvt_sm4_gcm
// is a heap state that the caller holds opaque.
#include <new>

#include "api/legacy_status.h"
#include "common/heap.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"
#include "sm4/ctr.h"
#include "sm4/gcm.h"

using mvt::Status;
using mvt::api::legacy_status;
using mvt::facade::Failure;
namespace sm4 = mvt::sm4;

// The streaming state: the cipher plus the flags that enforce the call order, which is AAD, then
// text, then one finish. The direction is fixed at construction, and each finish function refuses
// a handle of the other direction.
struct mvt_sm4_gcm {
    // iv_len must already be known to be at least 1, because the cast would turn a negative value
    // into a huge length.
    mvt_sm4_gcm(const unsigned char key[16], const unsigned char *iv, int iv_len, bool enc) noexcept
        : gcm(key, iv, static_cast<std::size_t>(iv_len)), encrypt(enc) {}
    sm4::Gcm gcm;
    bool encrypt;
    // Set by the first successful update, even one of zero length; from then on AAD is refused.
    bool in_text = false;
    // Once set, every call but mvt_sm4_gcm_free is refused.
    bool finished = false;
};

namespace {

// Records the message for the calling thread as well as returning the status, so it belongs on
// failure paths only.
int fail(Failure f) noexcept { return legacy_status(f); }

// The GCM state's statuses: ok, too_long, or verify_failed from a tag check.
int status_of(Status s) noexcept {
    if (s == Status::ok) return 0;
    // Everything other than too_long is reported as an authentication failure.
    return fail(s == Status::too_long ? Failure::sm4_data_len : Failure::sm4_auth);
}

// A data pointer may be null only with a zero length.
constexpr bool data_ok(const void *p, std::size_t len) noexcept { return p != nullptr || len == 0; }

// The checks both one-call operations make, in their order: pointers, IV
// length, tag length, lengths.
int check_one_call(const unsigned char *key, const unsigned char *iv, int iv_len, const unsigned char *aad,
                   std::size_t aad_len, const unsigned char *in, std::size_t len, const unsigned char *out,
                   const unsigned char *tag, int tag_len) noexcept {
    // With several bad arguments the first check decides the status: a null key with iv_len 0
    // gives sm4_null, not sm4_iv_len.
    if (key == nullptr || iv == nullptr || tag == nullptr || !data_ok(aad, aad_len) || !data_ok(in, len) ||
        !data_ok(out, len))
        return fail(Failure::sm4_null);
    if (iv_len < 1) return fail(Failure::sm4_iv_len);
    // The sign is tested before the cast, which would turn -1 into the largest size_t.
    if (tag_len < 0 || !sm4::gcm_tag_len_ok(static_cast<std::size_t>(tag_len))) return fail(Failure::sm4_tag_len);
    // Widening to 64 bits keeps the comparison with the limits right where size_t is narrower.
    if (uint64_t{len} > sm4::kGcmMaxText || uint64_t{aad_len} > sm4::kGcmMaxAad) return fail(Failure::sm4_data_len);
    return 0;
}

// The most blocks one GHASH call of a one-call operation hashes: the IV's,
// the AAD's, or the text's (whose chunks are no longer than kCtrChunkBlocks).
std::size_t most_blocks(int iv_len, std::size_t aad_len, std::size_t len) noexcept {
    std::size_t m = static_cast<std::size_t>(iv_len) > aad_len ? static_cast<std::size_t>(iv_len) : aad_len;
    if (len > m) m = len;
    // Adding one covers a partial last block: with a 12-byte IV, 20 bytes of AAD and 100 of text,
    // m is 100 and the result 7. An exact multiple gets one block to spare, so 96 also gives 7.
    return m / 16 + 1;
}

}  // namespace

extern "C" {

int mvt_sm4_gcm_encrypt(const unsigned char key[16], const unsigned char *iv, int iv_len, const unsigned char *aad,
                        size_t aad_len, const unsigned char *in, size_t len, unsigned char *out, unsigned char *tag,
                        int tag_len) {
    const int s = check_one_call(key, iv, iv_len, aad, aad_len, in, len, out, tag, tag_len);
    if (s != 0) return s;
    sm4::Gcm gcm(key, iv, static_cast<std::size_t>(iv_len), most_blocks(iv_len, aad_len, len));
    // The statuses of this call and the next are not looked at, as check_one_call has already held
    // both lengths to the limits.
    gcm.aad(aad, aad_len);
    gcm.encrypt(in, out, len);
    unsigned char full[sm4::kGcmMaxTag];
    gcm.tag(full);
    // The core writes a full-length tag, and the caller gets its first tag_len bytes: for 12,
    // full[0] to full[11]. The rest never leaves this function and is wiped.
    for (int i = 0; i < tag_len; ++i) tag[i] = full[i];
    mvt::secure_wipe(full, sizeof full);
    return 0;
}

// The tag is checked over the ciphertext before a byte of plaintext is
// made: GHASH in one pass, CTR in a second.
int mvt_sm4_gcm_decrypt(const unsigned char key[16], const unsigned char *iv, int iv_len, const unsigned char *aad,
                        size_t aad_len, const unsigned char *in, size_t len, unsigned char *out,
                        const unsigned char *tag, int tag_len) {
    const int s = check_one_call(key, iv, iv_len, aad, aad_len, in, len, out, tag, tag_len);
    if (s != 0) return s;
    sm4::Gcm gcm(key, iv, static_cast<std::size_t>(iv_len), most_blocks(iv_len, aad_len, len));
    gcm.aad(aad, aad_len);
    gcm.hash_ciphertext(in, len);
    // Returning here leaves out untouched, since hash_ciphertext was not given it. Moving
    // decrypt_text above this check would hand unverified plaintext to the caller.
    if (gcm.check(tag, static_cast<std::size_t>(tag_len)) != Status::ok) return fail(Failure::sm4_auth);
    gcm.decrypt_text(in, out, len);
    return 0;
}

int mvt_sm4_ctr_xor(const unsigned char key[16], const unsigned char iv[16], const unsigned char *in, size_t len,
                    unsigned char *out) {
    if (key == nullptr || iv == nullptr || !data_ok(in, len) || !data_ok(out, len)) return fail(Failure::sm4_null);
    // Past this point in and out are both non-null, since data_ok lets a null through only with a
    // zero length.
    if (len == 0) return 0;
    sm4::sm4_context ks{};
    // Declared before the key schedule is filled, so the round keys are wiped however the function
    // is left.
    mvt::WipeOnExit<sm4::sm4_context> wipe(ks);
    sm4::sm4_setkey_enc(ks, key);
    unsigned char ctr[16];
    for (int i = 0; i < 16; ++i) ctr[i] = iv[i];
    // The counter is the whole 16-byte block, so a carry can run through all of it, whereas GCM
    // steps only the last 32 bits.
    sm4::ctr_xor(ks, sm4::CounterWidth::bits128, ctr, in, out, len);
    return 0;
}

// Any nonzero encrypt selects encryption. *ctx is written only on success, and the caller then
// owns the state until mvt_sm4_gcm_free.
int mvt_sm4_gcm_new(mvt_sm4_gcm **ctx, const unsigned char key[16], const unsigned char *iv, int iv_len, int encrypt) {
    if (ctx == nullptr || key == nullptr || iv == nullptr) return fail(Failure::sm4_null);
    if (iv_len < 1) return fail(Failure::sm4_iv_len);
    // Raw memory from the library's heap, with the object built in it by placement new, so plain
    // delete must not be used on it.
    void *p = mvt::heap_calloc(sizeof(mvt_sm4_gcm));
    if (p == nullptr) return fail(Failure::no_memory);
    *ctx = new (p) mvt_sm4_gcm(key, iv, iv_len, encrypt != 0);
    return 0;
}

int mvt_sm4_gcm_aad(mvt_sm4_gcm *ctx, const unsigned char *aad, size_t aad_len) {
    if (ctx == nullptr || !data_ok(aad, aad_len)) return fail(Failure::sm4_null);
    // No flag is set by this function, so these checks allow AAD to be given in several calls
    // before the text.
    if (ctx->in_text || ctx->finished) return fail(Failure::sm4_gcm_state);
    return status_of(ctx->gcm.aad(aad, aad_len));
}

int mvt_sm4_gcm_update(mvt_sm4_gcm *ctx, const unsigned char *in, size_t len, unsigned char *out) {
    if (ctx == nullptr || !data_ok(in, len) || !data_ok(out, len)) return fail(Failure::sm4_null);
    if (ctx->finished) return fail(Failure::sm4_gcm_state);
    const Status s = ctx->encrypt ? ctx->gcm.encrypt(in, out, len) : ctx->gcm.decrypt(in, out, len);
    // A refused update leaves the flag as it was, so a failed first update does not close the AAD
    // phase.
    if (s == Status::ok) ctx->in_text = true;
    return status_of(s);
}

int mvt_sm4_gcm_finish_encrypt(mvt_sm4_gcm *ctx, unsigned char *tag, int tag_len) {
    if (ctx == nullptr || tag == nullptr) return fail(Failure::sm4_null);
    if (ctx->finished || !ctx->encrypt) return fail(Failure::sm4_gcm_state);
    // A bad tag length returns before finished is set, so the caller can call again with a valid
    // one.
    if (tag_len < 0 || !sm4::gcm_tag_len_ok(static_cast<std::size_t>(tag_len))) return fail(Failure::sm4_tag_len);
    unsigned char full[sm4::kGcmMaxTag];
    ctx->gcm.tag(full);
    for (int i = 0; i < tag_len; ++i) tag[i] = full[i];
    mvt::secure_wipe(full, sizeof full);
    ctx->finished = true;
    return 0;
}

int mvt_sm4_gcm_finish_decrypt(mvt_sm4_gcm *ctx, const unsigned char *tag, int tag_len) {
    if (ctx == nullptr || tag == nullptr) return fail(Failure::sm4_null);
    if (ctx->finished || ctx->encrypt) return fail(Failure::sm4_gcm_state);
    if (tag_len < 0 || !sm4::gcm_tag_len_ok(static_cast<std::size_t>(tag_len))) return fail(Failure::sm4_tag_len);
    // Set before the check, so a handle gets a single tag comparison: after a mismatch another try
    // gives sm4_gcm_state. Plaintext already written by update counts as authentic only if this
    // call returns 0.
    ctx->finished = true;
    return status_of(ctx->gcm.check(tag, static_cast<std::size_t>(tag_len)));
}

void mvt_sm4_gcm_free(mvt_sm4_gcm *ctx) {
    if (ctx == nullptr) return;
    // Placement new needs this explicit destructor call, and it must come before the memory is
    // given back. No finish call is required first.
    ctx->~mvt_sm4_gcm();
    mvt::heap_free(ctx);
}

}  // extern "C"
