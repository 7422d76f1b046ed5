// Whether two byte ranges share storage: the codecs and the forms refuse an
// output that overlaps an input, which they would read after writing over it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt {

// public: addresses and lengths only
inline bool ranges_overlap(const void *a, std::size_t a_len, const void *b, std::size_t b_len) noexcept {
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    return a_len != 0 && b_len != 0 && x < y + b_len && y < x + a_len;
}

}  // namespace mvt
