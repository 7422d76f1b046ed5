// The block padding and the padded one-call operations. Encryption takes the
// whole blocks straight from the input and builds only the padded last block
// on the stack, so no copy of the input is made.
#include <cstring>

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm4/sm4.h"

namespace mvt::sm4 {

void pad_last_block(uint8_t block[kBlockLen], std::span<const uint8_t> data) noexcept {
    const std::size_t tail = data.size() % kBlockLen;
    const auto p = static_cast<uint8_t>(kBlockLen - tail);  // 1..16
    if (tail != 0) std::memcpy(block, data.data() + (data.size() - tail), tail);
    std::memset(block + tail, p, p);
}

Status unpad_tail(std::size_t &tail_len, std::span<const uint8_t> tail, std::size_t before) noexcept {
    if (tail.empty()) return Status::invalid_argument;  // public: length
    // The result is chosen with masks: it becomes the caller's status, but no
    // branch waits on the byte here.
    const uint32_t p = tail.back();
    const uint32_t above_block = 0u - ((16u - p) >> 31);  // p > 16
    // before + tail.size() - p < 1, in 64 bits so that sizes near 2^32 stay exact.
    const uint64_t left = static_cast<uint64_t>(before) + tail.size() - p;
    const auto too_long = static_cast<uint32_t>(0 - ((left - 1) >> 63));
    uint32_t code =
        ct::select_u32(too_long, static_cast<uint32_t>(Status::padding_too_long), static_cast<uint32_t>(Status::ok));
    code = ct::select_u32(above_block, static_cast<uint32_t>(Status::padding_above_block), code);
    const uint64_t failed = 0 - static_cast<uint64_t>((above_block | too_long) & 1u);
    tail_len = static_cast<std::size_t>((left - before) & ~failed);
    return static_cast<Status>(code);
}

Status unpad(std::size_t &plain_len, std::span<const uint8_t> data) noexcept { return unpad_tail(plain_len, data, 0); }

Status encrypt_padded(uint8_t *out, std::size_t &out_len, const uint8_t key[kKeyLen], uint8_t *iv,
                      std::span<const uint8_t> in) noexcept {
    // The last few whole blocks go with the padded block through the stack, so
    // that the end of the data costs one call (a kernel call costs a partial
    // batch) and in == out leaves the tail unread until it has been copied.
    constexpr std::size_t kTailBlocks = 15;
    sm4_context ctx;
    uint8_t tail[(kTailBlocks + 1) * kBlockLen];
    WipeOnExit<sm4_context> wipe_ctx(ctx);
    sm4_setkey_enc(ctx, key);
    const std::size_t whole = in.size() / kBlockLen;
    const std::size_t copied = whole < kTailBlocks ? whole : kTailBlocks;
    const std::size_t direct = whole - copied;
    std::memcpy(tail, in.data() + direct * kBlockLen, copied * kBlockLen);
    pad_last_block(tail + copied * kBlockLen, in);
    uint8_t *const out_tail = out + direct * kBlockLen;
    if (iv != nullptr) {
        sm4_crypt_cbc(ctx, Direction::encrypt, iv, in.data(), out, direct);
        sm4_crypt_cbc(ctx, Direction::encrypt, iv, tail, out_tail, copied + 1);
    } else {
        sm4_crypt_ecb(ctx, in.data(), out, direct);
        sm4_crypt_ecb(ctx, tail, out_tail, copied + 1);
    }
    secure_wipe(tail, (copied + 1) * kBlockLen);
    out_len = (whole + 1) * kBlockLen;
    return Status::ok;
}

Status decrypt_padded(uint8_t *out, std::size_t &plain_len, const uint8_t key[kKeyLen], uint8_t *iv,
                      std::span<const uint8_t> in) noexcept {
    // public: length checks, before any block is transformed.
    if (in.empty()) return Status::invalid_argument;
    if (in.size() % kBlockLen != 0) return Status::not_whole_blocks;
    sm4_context ctx;
    WipeOnExit<sm4_context> wipe_ctx(ctx);
    sm4_setkey_dec(ctx, key);
    const std::size_t blocks = in.size() / kBlockLen;
    if (iv != nullptr) {
        sm4_crypt_cbc(ctx, Direction::decrypt, iv, in.data(), out, blocks);
    } else {
        sm4_crypt_ecb(ctx, in.data(), out, blocks);
    }
    return unpad(plain_len, {out, in.size()});
}

}  // namespace mvt::sm4
