// Counter blocks for the multi-block kernels (counter_blocks.h).
#include "sm4/counter_blocks.h"

#include <cstring>

namespace mvt::sm4 {

void fill_counter_blocks(uint8_t *out, std::size_t blocks, uint8_t counter[16], unsigned width) noexcept {
    for (std::size_t b = 0; b < blocks; ++b, out += 16) {
        std::memcpy(out, counter, 16);
        // public: the counter. Big-endian increment of the last width bytes.
        for (unsigned k = 0; k < width; ++k) {
            if (++counter[15 - k] != 0) break;
        }
    }
}

}  // namespace mvt::sm4
