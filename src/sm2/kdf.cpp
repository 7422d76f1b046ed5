// The SM2 key-derivation function, streaming: Z is absorbed once, and each
// 32-byte block SM3(Z || ct) costs one more compression (two when Z leaves
// fewer than nine bytes of its last block free). No heap.
#include <algorithm>
#include <cstring>

#include "common/ct.h"
#include "common/secure_wipe.h"
#include "sm2/sm2.h"

namespace mvt::sm2 {

Kdf::Kdf(std::initializer_list<std::span<const uint8_t>> z) noexcept {
    for (const auto &piece : z) prefix_.update(piece);
}

Kdf::~Kdf() {
    secure_wipe(block_, sizeof block_);
    secure_wipe(&seen_, sizeof seen_);
}

// ct counts the blocks from 1; a length below 2^31 needs fewer than 2^26 of
// them, far below its range.
void Kdf::next_block() noexcept {
    const uint8_t counter[4] = {static_cast<uint8_t>(counter_ >> 24), static_cast<uint8_t>(counter_ >> 16),
                                static_cast<uint8_t>(counter_ >> 8), static_cast<uint8_t>(counter_)};
    sm3::SecureContext ctx = prefix_;
    ctx.update(counter);
    ctx.finish(block_);
    ++counter_;
    used_ = 0;
}

void Kdf::generate(std::span<uint8_t> out) noexcept {
    for (std::size_t off = 0; off < out.size();) {
        if (used_ == sizeof block_) next_block();
        const std::size_t take = std::min(out.size() - off, sizeof block_ - used_);
        for (std::size_t i = 0; i < take; ++i) seen_ |= block_[used_ + i];
        std::memcpy(out.data() + off, block_ + used_, take);
        used_ += take;
        off += take;
    }
}

void Kdf::xor_into(uint8_t *out, const uint8_t *in, std::size_t len) noexcept {
    for (std::size_t off = 0; off < len;) {
        if (used_ == sizeof block_) next_block();
        const std::size_t take = std::min(len - off, sizeof block_ - used_);
        for (std::size_t i = 0; i < take; ++i) {
            const uint8_t k = block_[used_ + i];
            seen_ |= k;
            out[off + i] = static_cast<uint8_t>(in[off + i] ^ k);
        }
        used_ += take;
        off += take;
    }
}

bool Kdf::nonzero() const noexcept { return (ct::mask_nonzero_u32(seen_) & 1u) != 0; }

}  // namespace mvt::sm2
