// The key schedule and the block modes over whole blocks, each call on the
// best implementation that the CPU-feature module allows.
#include <cstring>
#include <iterator>

#include "common/cpu.h"
#include "common/secure_wipe.h"
#include "sm4/kernels.h"
#include "sm4/sm4.h"

namespace mvt::sm4 {

namespace {

// What each level needs, indexed by Level.
#if defined(MVT_SM4_X86)
constexpr uint32_t kNeeds[] = {
    0,
    cpu::kAesni | cpu::kSsse3,
    cpu::kAesni | cpu::kSsse3 | cpu::kAvx2 | cpu::kVaes,
    cpu::kGfni | cpu::kSsse3 | cpu::kAvx2,
    cpu::kGfni | cpu::kSsse3 | cpu::kAvx2 | cpu::kAvx512f | cpu::kAvx512vl | cpu::kAvx512bw,
};
#elif defined(MVT_SM4_ARM)
// Row 0 asks for no feature, so the portable code qualifies on every processor. Row 1 must stay at
// the position of Level::armv8_sm4, since a row's index is its Level.
constexpr uint32_t kNeeds[] = {0, cpu::kArmSm4};
#else
constexpr uint32_t kNeeds[] = {0};
#endif
static_assert(std::size(kNeeds) == kLevelCount, "one row per level");

}  // namespace

// The row index found in kNeeds is cast straight to Level, so reordering either the rows or the
// enumerators alone would pick the wrong kernels. The static_assert catches a differing count, not
// a differing order.
Level best_level(uint32_t features) noexcept { return static_cast<Level>(cpu::best_level(kNeeds, features)); }

// Asked again by each schedule and block call rather than stored in the context. The round keys
// therefore carry no record of the level that made them, and every key_schedule has to leave the
// same words in sk.
Level active_level() noexcept { return best_level(cpu::features()); }

uint32_t test_seam::features_above(Level level) noexcept {
    return cpu::features_above(kNeeds, static_cast<int>(level));
}

namespace {

// The schedule uses the table-free S-box whenever the block code does, so
// that the key never indexes memory on that path.
void sm4_setkey(uint32_t sk[32], const uint8_t key[16]) noexcept {
#if defined(MVT_SM4_X86)
    switch (active_level()) {
        case Level::gfni_avx512:
            gfni_avx512::key_schedule(sk, key);
            return;
        case Level::gfni_avx2:
            gfni_avx2::key_schedule(sk, key);
            return;
        case Level::aesni:
        case Level::vaes_avx2:
            aesni::key_schedule(sk, key);
            return;
        // Leaves the switch for the portable call after the #endif, which also serves builds with
        // neither x86 nor ARM support.
        case Level::portable:
            break;
    }
#elif defined(MVT_SM4_ARM)
    if (active_level() == Level::armv8_sm4) {
        armv8::key_schedule(sk, key);
        return;
    }
#endif
    portable::key_schedule(sk, key);
}

}  // namespace

void sm4_setkey_enc(sm4_context &ctx, const uint8_t key[kKeyLen]) noexcept {
    ctx.mode = 1;
    sm4_setkey(ctx.sk, key);
}

// SM4 decrypts with the same rounds as encryption and the round keys in reverse order, so the
// block code needs no direction of its own.
void sm4_setkey_dec(sm4_context &ctx, const uint8_t key[kKeyLen]) noexcept {
    ctx.mode = 1;
    sm4_setkey(ctx.sk, key);
    // Stops at 16 because each step swaps a pair: i = 0 exchanges sk[0] and sk[31], i = 15
    // exchanges sk[15] and sk[16]. Going on to 32 would swap everything back.
    for (unsigned i = 0; i < 16; ++i) {
        const uint32_t t = ctx.sk[i];
        ctx.sk[i] = ctx.sk[31 - i];
        ctx.sk[31 - i] = t;
    }
}

void sm4_crypt_ecb(const sm4_context &ctx, const uint8_t *in, uint8_t *out, std::size_t blocks) noexcept {
    // A normal case: encrypt_padded passes 0 direct blocks for any input below 256 bytes, and an
    // empty input may come with a null pointer.
    if (blocks == 0) return;  // public: length
#if defined(MVT_SM4_X86)
    switch (const Level level = active_level()) {
        case Level::gfni_avx512:
            gfni_avx512::ecb(ctx.sk, blocks, in, out);
            return;
        case Level::gfni_avx2:
            gfni_avx2::ecb(ctx.sk, blocks, in, out);
            return;
        case Level::aesni:
        case Level::vaes_avx2:
            // One entry point serves two levels, so level goes along to tell them apart.
            aesni::ecb(level, ctx.sk, blocks, in, out);
            return;
        case Level::portable:
            break;
    }
#elif defined(MVT_SM4_ARM)
    if (active_level() == Level::armv8_sm4) {
        armv8::ecb(ctx.sk, blocks, in, out);
        return;
    }
#endif
    for (std::size_t b = 0; b < blocks; ++b) portable::crypt_block(ctx.sk, in + 16 * b, out + 16 * b);
}

void sm4_crypt_cbc(const sm4_context &ctx, Direction dir, uint8_t iv[kBlockLen], const uint8_t *in, uint8_t *out,
                   std::size_t blocks) noexcept {
    if (blocks == 0) return;  // public: length
#if defined(MVT_SM4_X86)
    const bool enc = dir == Direction::encrypt;
    switch (const Level level = active_level()) {
        case Level::gfni_avx512:
            enc ? gfni_avx512::cbc_encrypt(ctx.sk, blocks, iv, in, out)
                : gfni_avx512::cbc_decrypt(ctx.sk, blocks, iv, in, out);
            return;
        case Level::gfni_avx2:
            enc ? gfni_avx2::cbc_encrypt(ctx.sk, blocks, iv, in, out)
                : gfni_avx2::cbc_decrypt(ctx.sk, blocks, iv, in, out);
            return;
        case Level::aesni:
        case Level::vaes_avx2:
            enc ? aesni::cbc_encrypt(level, ctx.sk, blocks, iv, in, out)
                : aesni::cbc_decrypt(level, ctx.sk, blocks, iv, in, out);
            return;
        case Level::portable:
            break;
    }
#elif defined(MVT_SM4_ARM)
    if (active_level() == Level::armv8_sm4) {
        if (dir == Direction::encrypt) {
            armv8::cbc_encrypt(ctx.sk, blocks, iv, in, out);
        } else {
            armv8::cbc_decrypt(ctx.sk, blocks, iv, in, out);
        }
        return;
    }
#endif
    // Holds plaintext XOR iv when encrypting and the saved ciphertext when decrypting; the first
    // would give away plaintext if left on the stack.
    uint8_t block[16];
    WipeOnExit<uint8_t[16]> wipe_block(block);
    for (std::size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        if (dir == Direction::encrypt) {
            for (unsigned i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(in[i] ^ iv[i]);
            portable::crypt_block(ctx.sk, block, out);
            // The next block chains on this ciphertext. After the last one it stays in iv, which
            // lets encrypt_padded continue the chain with its tail in a second call.
            std::memcpy(iv, out, 16);
        } else {
            // The ciphertext block is saved first: out may be in.
            std::memcpy(block, in, 16);
            portable::crypt_block(ctx.sk, block, out);
            // iv still holds the previous ciphertext block here, so it may be replaced only after
            // this XOR.
            for (unsigned i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(out[i] ^ iv[i]);
            // Taken from block, not in: when out == in, the input already holds plaintext by now.
            std::memcpy(iv, block, 16);
        }
    }
}

}  // namespace mvt::sm4
