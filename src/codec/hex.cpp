// Hex text <-> bytes. Key texts are secrets, so both directions are
// branch-free in the characters: the case mapping and the digit rule are mask
// arithmetic (ASCII only, independent of any locale).
#include "codec/codec.h"
#include "common/ct.h"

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

void hex_decode(uint8_t *out, std::size_t out_len, const uint8_t *text) noexcept {
    for (std::size_t i = 0; i < out_len; ++i) {
        const uint32_t s1 = hex_nibble(text[2 * i]);
        const uint32_t s2 = hex_nibble(text[2 * i + 1]);
        out[i] = static_cast<uint8_t>((16u * s1 + s2) & 0xFFu);
    }
}

bool hex_is_valid(const uint8_t *text, std::size_t len) noexcept {
    uint32_t bad = 0;  // all-ones once a character is no digit
    for (std::size_t i = 0; i < len; ++i) {
        const uint32_t c = ct::value_barrier(static_cast<uint32_t>(text[i]));
        const uint32_t u = c & ~0x20u;                          // a..f to A..F (and other letters alike)
        const uint32_t digit = ((c - '0') | ('9' - c)) >> 31;   // 0 for '0'..'9'
        const uint32_t letter = ((u - 'A') | ('F' - u)) >> 31;  // 0 for A..F, a..f
        bad |= 0u - (digit & letter);
    }
    return (bad & 1u) == 0;
}

// From the last byte back, so that text may start where in does: byte i is
// read before characters 2i and 2i + 1 (at or after it) are written.
void hex_encode(uint8_t *text, std::span<const uint8_t> in) noexcept {
    text[2 * in.size()] = 0;
    for (std::size_t i = in.size(); i-- > 0;) {
        const uint8_t b = in[i];
        text[2 * i] = hex_digit(b >> 4);
        text[2 * i + 1] = hex_digit(b & 0x0Fu);
    }
}

}  // namespace mvt::codec
