// The SM3 digest over the compression function: streaming with the state in
// the caller's storage, the one-shot digest, and HMAC-SM3.
#include "sm3/sm3.h"

#include <cstring>

#include "common/secure_wipe.h"
#include "sm3/compress.h"
#include "sm3/padding.h"

namespace mvt::sm3 {
namespace {

using padding::count;
using padding::kIv;
using padding::store_word_be;

// Messages up to this length (4 padded blocks) are copied whole into the
// tail buffer of the one-shot digest, so that it costs one compress call.
constexpr std::size_t kCopyWhole = 4 * kBlockLen - 9;

}  // namespace

void init(Stream s) noexcept {
    s.total[0] = 0;
    s.total[1] = 0;
    std::memcpy(s.chain.data(), kIv, sizeof kIv);
}

void update(Stream s, std::span<const uint8_t> in) noexcept {
    const uint8_t *p = in.data();
    std::size_t n = in.size();
    if (n == 0) return;  // public: length
    std::size_t left = s.total[0] & 63;
    count(s, n);
    if (left != 0) {
        const std::size_t fill = kBlockLen - left;
        if (n < fill) {
            std::memcpy(s.block.data() + left, p, n);
            return;
        }
        std::memcpy(s.block.data() + left, p, fill);
        compress_blocks(s.chain.data(), s.block.data(), 1);
        p += fill;
        n -= fill;
    }
    // Whole blocks straight from the caller's bytes.
    compress_blocks(s.chain.data(), p, n / kBlockLen);
    p += n & ~std::size_t{63};
    n &= 63;
    if (n > 0) std::memcpy(s.block.data(), p, n);
}

void finish(Stream s, uint8_t out[kDigestLen]) noexcept {
    const uint32_t high = (s.total[1] << 3) | (s.total[0] >> 29);
    const uint32_t low = s.total[0] << 3;
    const std::size_t last = s.total[0] & 63;
    const std::size_t pad_len = last < 56 ? 56 - last : 120 - last;  // 1..64
    // Same end state as absorbing the padding 0x80 0x00 ... and then the 8
    // length bytes, without the staging copies.
    s.block[last] = 0x80;
    if (last >= 56) {
        std::memset(s.block.data() + last + 1, 0, 63 - last);
        compress_blocks(s.chain.data(), s.block.data(), 1);
        std::memset(s.block.data(), 0, 56);
    } else {
        std::memset(s.block.data() + last + 1, 0, 55 - last);
    }
    store_word_be(s.block.data() + 56, high);
    store_word_be(s.block.data() + 60, low);
    compress_blocks(s.chain.data(), s.block.data(), 1);
    count(s, pad_len + 8);
    padding::store_digest(out, s.chain.data());
}

void hmac_init(HmacStream h, std::span<const uint8_t> key) noexcept {
    uint8_t key_digest[kDigestLen];
    if (key.size() > kBlockLen) {
        digest(key_digest, key);
        key = {key_digest, kDigestLen};
    }
    std::memset(h.ipad.data(), 0x36, kBlockLen);
    std::memset(h.opad.data(), 0x5c, kBlockLen);
    for (std::size_t i = 0; i < key.size(); ++i) {
        h.ipad[i] ^= key[i];
        h.opad[i] ^= key[i];
    }
    init(h.inner);
    update(h.inner, h.ipad);
    secure_wipe(key_digest, sizeof key_digest);
}

void hmac_finish(HmacStream h, uint8_t out[kDigestLen]) noexcept {
    uint8_t inner[kDigestLen];
    finish(h.inner, inner);
    init(h.inner);
    update(h.inner, h.opad);
    update(h.inner, {inner, kDigestLen});
    finish(h.inner, out);
    secure_wipe(inner, sizeof inner);
}

SecureContext::~SecureContext() { secure_wipe(&ctx_, sizeof ctx_); }

// Without a context: the padded tail is built on the stack, and only what
// held message-derived data (the chaining value and the used part of the
// tail) is wiped, in one call.
void digest(uint8_t out[kDigestLen], std::span<const uint8_t> in) noexcept {
    struct {
        uint32_t chain[8];
        unsigned char tail[4 * kBlockLen];
    } s;
    std::memcpy(s.chain, kIv, sizeof kIv);
    const uint8_t *p = in.data();
    std::size_t tail_len = in.size();
    if (tail_len > kCopyWhole) {
        compress_blocks(s.chain, p, tail_len / kBlockLen);
        p += tail_len & ~std::size_t{63};
        tail_len &= 63;
    }
    // tail_len <= kCopyWhole, so the padded tail (tail_len + 9 rounded up to
    // a multiple of 64) is at most 4 * 64 bytes.
    if (tail_len > 0) std::memcpy(s.tail, p, tail_len);
    const std::size_t padded = kBlockLen * padding::pad_tail(s.tail, tail_len, in.size());
    compress_blocks(s.chain, s.tail, padded / kBlockLen);
    padding::store_digest(out, s.chain);
    static_assert(offsetof(decltype(s), tail) == sizeof s.chain);
    secure_wipe(&s, sizeof s.chain + padded);
}

void hmac(uint8_t out[kDigestLen], std::span<const uint8_t> key, std::span<const uint8_t> in) noexcept {
    struct {
        Context inner;
        uint8_t ipad[kBlockLen], opad[kBlockLen];
    } h;
    const HmacStream hs{h.inner.stream(), h.ipad, h.opad};
    hmac_init(hs, key);
    hmac_update(hs, in);
    hmac_finish(hs, out);
    secure_wipe(&h, sizeof h);
}

}  // namespace mvt::sm3
