// Hex text <-> bytes. Key texts are secrets, so both directions are
// branch-free in the characters: the case mapping and the digit rule are mask
// arithmetic (ASCII only, independent of any locale).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/ct.h"
#include "morvetilcane.h"

namespace mvt::codec {
namespace {

// Value of one hex character by the fixed rule: ASCII a..z to upper case,
// s = (u - 0x30) mod 256, and s - 7 when s, read as a signed byte, exceeds 9.
// '0'..'9' -> 0..9, 'A'..'F' and 'a'..'f' -> 10..15; other characters give
// defined values ("z" -> 0x23, "G" -> 0x10, " " -> 0xF0).
inline uint32_t hex_nibble(uint32_t c) noexcept {
    c = ct::value_barrier(c);
    const uint32_t lower = (((c - 'a') | ('z' - c)) >> 31) - 1u;  // all-ones for a..z
    const uint32_t u = c - (0x20u & lower);
    const uint32_t s = (u - 0x30u) & 0xFFu;
    // s as a signed byte > 9  <=>  10 <= s <= 127.
    const uint32_t gt9 = (((s - 10u) | (127u - s)) >> 31) - 1u;
    return (s - (7u & gt9)) & 0xFFu;
}

// '0'..'9', 'A'..'F' for v in 0..15.
inline uint8_t hex_digit(uint32_t v) noexcept {
    v = ct::value_barrier(v);
    const uint32_t above9 = 0u - ((9u - v) >> 31);
    return static_cast<uint8_t>('0' + v + (7u & above9));
}

}  // namespace
}  // namespace mvt::codec

extern "C" {

void StrToHex(unsigned char *pbDest, unsigned char *pbSrc, int nLen) {
    if (pbDest == nullptr || pbSrc == nullptr) return;  // public: arguments
    for (int i = 0; i < nLen; ++i) {
        const uint32_t s1 = mvt::codec::hex_nibble(pbSrc[2 * static_cast<std::size_t>(i)]);
        const uint32_t s2 = mvt::codec::hex_nibble(pbSrc[2 * static_cast<std::size_t>(i) + 1]);
        pbDest[i] = static_cast<unsigned char>((16u * s1 + s2) & 0xFFu);
    }
}

void HexToStr(unsigned char *pbDest, unsigned char *pbSrc, int nLen) {
    // A negative count writes nothing: there is no place for the terminator.
    if (pbDest == nullptr || pbSrc == nullptr || nLen < 0) return;  // public: arguments
    const std::size_t n = static_cast<std::size_t>(nLen);
    for (std::size_t i = 0; i < n; ++i) {
        pbDest[2 * i] = mvt::codec::hex_digit(pbSrc[i] >> 4);
        pbDest[2 * i + 1] = mvt::codec::hex_digit(pbSrc[i] & 0x0Fu);
    }
    pbDest[2 * n] = 0;
}

void test12(void) { std::printf("test12222/n---------------------/n"); }

}  // extern "C"
