// Counter blocks for the multi-block kernels (counter_blocks.h). The count
// sits in the block's last 8 bytes, read once as a big-endian word; each
// block is its first 8 bytes and that word plus the block's index within
// the width's mask.
#include "sm4/counter_blocks.h"

#include <cstring>

namespace mvt::sm4 {
namespace {

uint64_t load_be64(const uint8_t *p) noexcept {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

void store_be64(uint8_t *p, uint64_t v) noexcept {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

}  // namespace

void fill_counter_blocks(uint8_t *out, std::size_t blocks, uint8_t counter[16], unsigned width) noexcept {
    const uint64_t mask = width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
    const uint64_t low = load_be64(counter + 8), fixed = low & ~mask;
    for (std::size_t b = 0; b < blocks; ++b, out += 16) {
        std::memcpy(out, counter, 8);
        store_be64(out + 8, fixed | ((low + b) & mask));
    }
    store_be64(counter + 8, fixed | ((low + blocks) & mask));
}

}  // namespace mvt::sm4
