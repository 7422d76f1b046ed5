// CBC-MAC beside ECB on the best level (cbc_mac.h): the GFNI and VAES
// levels interleave the two in one kernel, and so does the portable code, a
// MAC block beside a counter block; the AES-NI level and the SM4
// instructions run the MAC through their CBC encryption, then the ECB
// blocks.
#include "sm4/cbc_mac.h"

#include <algorithm>

#include "common/secure_wipe.h"
#include "sm4/kernels.h"

namespace mvt::sm4 {
namespace {

// The MAC through CBC encryption into a scratch buffer, a piece at a time,
// then ECB.
[[maybe_unused]] void mac_then_ecb(const sm4_context &ctx, uint8_t mac[kBlockLen], std::size_t mac_blocks,
                                   const uint8_t *mac_in, std::size_t ecb_blocks, const uint8_t *ecb_in,
                                   uint8_t *ecb_out) noexcept {
    constexpr std::size_t kPiece = 16;
    uint8_t scratch[kPiece * kBlockLen];
    WipeOnExit<uint8_t[kPiece * kBlockLen]> wipe_scratch(scratch);
    while (mac_blocks != 0) {  // public: length
        const std::size_t n = std::min(mac_blocks, kPiece);
        sm4_crypt_cbc(ctx, Direction::encrypt, mac, mac_in, scratch, n);
        mac_blocks -= n;
        mac_in += n * kBlockLen;
    }
    sm4_crypt_ecb(ctx, ecb_in, ecb_out, ecb_blocks);
}

void portable_mac_and_ecb(const uint32_t sk[32], uint8_t mac[kBlockLen], std::size_t mac_blocks, const uint8_t *mac_in,
                          std::size_t ecb_blocks, const uint8_t *ecb_in, uint8_t *ecb_out) noexcept {
    uint8_t block[kBlockLen];
    WipeOnExit<uint8_t[kBlockLen]> wipe_block(block);
    // public: the block counts
    for (; mac_blocks != 0; --mac_blocks, mac_in += kBlockLen) {
        for (std::size_t i = 0; i < kBlockLen; ++i) block[i] = static_cast<uint8_t>(mac[i] ^ mac_in[i]);
        if (ecb_blocks != 0) {
            portable::crypt_two_blocks(sk, block, mac, ecb_in, ecb_out);
            --ecb_blocks, ecb_in += kBlockLen, ecb_out += kBlockLen;
        } else {
            portable::crypt_block(sk, block, mac);
        }
    }
    for (; ecb_blocks != 0; --ecb_blocks, ecb_in += kBlockLen, ecb_out += kBlockLen) {
        portable::crypt_block(sk, ecb_in, ecb_out);
    }
}

}  // namespace

void cbc_mac_and_ecb(const sm4_context &ctx, uint8_t mac[kBlockLen], std::size_t mac_blocks, const uint8_t *mac_in,
                     std::size_t ecb_blocks, const uint8_t *ecb_in, uint8_t *ecb_out) noexcept {
#if defined(MVT_SM4_X86)
    switch (active_level()) {
        case Level::gfni_avx512:
            gfni_avx512::cbc_mac_ecb(ctx.sk, mac, mac_blocks, mac_in, ecb_blocks, ecb_in, ecb_out);
            return;
        case Level::gfni_avx2:
            gfni_avx2::cbc_mac_ecb(ctx.sk, mac, mac_blocks, mac_in, ecb_blocks, ecb_in, ecb_out);
            return;
        case Level::vaes_avx2:
            aesni::cbc_mac_ecb_wide(ctx.sk, mac, mac_blocks, mac_in, ecb_blocks, ecb_in, ecb_out);
            return;
        case Level::aesni:
            mac_then_ecb(ctx, mac, mac_blocks, mac_in, ecb_blocks, ecb_in, ecb_out);
            return;
        case Level::portable:
            break;
    }
#elif defined(MVT_SM4_ARM)
    if (active_level() == Level::armv8_sm4) {
        mac_then_ecb(ctx, mac, mac_blocks, mac_in, ecb_blocks, ecb_in, ecb_out);
        return;
    }
#endif
    portable_mac_and_ecb(ctx.sk, mac, mac_blocks, mac_in, ecb_blocks, ecb_in, ecb_out);
}

}  // namespace mvt::sm4
