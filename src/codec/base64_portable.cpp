// Base64 in portable code: SIMD within a register for the bulk of a text,
// one group or character at a time for the tails. Branch-free in the data.
#include <cstring>

#include "codec/base64_kernels.h"

namespace mvt::codec::base64 {

// ---------------------------------------------------------------------------
// One character or group at a time: the tails of the word-wide loops.

// 3 * ngroups bytes -> 4 * ngroups characters.
void encode_groups_scalar(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    for (std::size_t g = 0; g < ngroups; ++g, in += 3, out += 4) {
        const uint32_t w = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
        out[0] = base64_char_of(w >> 18);
        out[1] = base64_char_of(w >> 12);
        out[2] = base64_char_of(w >> 6);
        out[3] = base64_char_of(w);
    }
}

void validate_scalar(ValidationState &st, const uint8_t *in, std::size_t len) noexcept {
    for (std::size_t i = 0; i < len; ++i) validate_char(st, in[i]);
}

// 4 * ngroups characters, all in the alphabet ('=' reads as 0) -> 3 * ngroups bytes.
void decode_groups_scalar(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    for (std::size_t g = 0; g < ngroups; ++g, in += 4, out += 3) {
        const uint32_t x = (classify(in[0]).value << 18) | (classify(in[1]).value << 12) |
                           (classify(in[2]).value << 6) | classify(in[3]).value;
        out[0] = static_cast<uint8_t>(x >> 16);
        out[1] = static_cast<uint8_t>(x >> 8);
        out[2] = static_cast<uint8_t>(x);
    }
}
// ---------------------------------------------------------------------------
// Portable paths: SIMD within a register, sizeof(Word) characters per word.
// Byte lanes hold values < 0x80 wherever a lane sum is formed, so no carry
// crosses a lane; a lane condition is its lane's top bit (0x80).

constexpr Word kLanes = static_cast<Word>(0x0101010101010101ull);  // 0x01 in every lane
constexpr Word kHigh = 0x80 * kLanes;
constexpr Word kLow7 = 0x7F * kLanes;

inline Word load_word(const uint8_t *p) noexcept {
    Word w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = sizeof(Word) == 8 ? static_cast<Word>(__builtin_bswap64(w))
                          : static_cast<Word>(__builtin_bswap32(static_cast<uint32_t>(w)));
#endif
    return w;  // lane i = p[i]
}

inline void store_word(uint8_t *p, Word w) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = sizeof(Word) == 8 ? static_cast<Word>(__builtin_bswap64(w))
                          : static_cast<Word>(__builtin_bswap32(static_cast<uint32_t>(w)));
#endif
    std::memcpy(p, &w, sizeof w);
}

// Lanes x < 0x80: top bit set where x >= t (1 <= t <= 128).
constexpr Word lanes_ge(Word x, unsigned t) noexcept { return (x + (128 - t) * kLanes) & kHigh; }
// Lanes x < 0x80: top bit set where x == t.
constexpr Word lanes_eq(Word x, unsigned t) noexcept { return ~((x ^ (t * kLanes)) + kLow7) & kHigh; }
// Top bits -> whole-lane masks.
inline Word lanes_expand(Word top) noexcept {
    top = value_barrier(top);
    return top | (top - (top >> 7));
}
// Lane-wise sum modulo 256.
constexpr Word lanes_add(Word a, Word b) noexcept { return ((a & kLow7) + (b & kLow7)) ^ ((a ^ b) & kHigh); }
// Top bits of the lanes -> one bit per lane (lane i -> bit i): every lane
// bit is moved to bit 8 * (sizeof(Word) - 1) + i by one product, whose terms
// never share a position.
inline Word lanes_bits(Word top) noexcept {
    constexpr Word gather = sizeof(Word) == 8 ? static_cast<Word>(0x0102040810204080ull) : Word{0x01020408u};
    return ((top >> 7) * gather) >> (kWordBits - 8);
}

// Lanes of 6-bit values -> alphabet characters: 'A' + v, then the offsets
// of 'a'.., '0'.., '+', '/' from 26, 52, 62, 63 on, chosen by XOR (no carry).
inline Word lanes_char_of(Word v) noexcept {
    Word off = 65 * kLanes;
    off ^= lanes_expand(lanes_ge(v, 26)) & ((65 ^ 71) * kLanes);
    off ^= lanes_expand(lanes_ge(v, 52)) & ((71 ^ 252) * kLanes);   // 252 = -4
    off ^= lanes_expand(lanes_ge(v, 62)) & ((252 ^ 237) * kLanes);  // 237 = -19
    off ^= lanes_expand(lanes_ge(v, 63)) & ((237 ^ 240) * kLanes);  // 240 = -16
    return lanes_add(v, off);
}

void encode_groups_portable(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    constexpr std::size_t per_word = sizeof(Word) / 4;  // groups per word
    std::size_t g = 0;
    for (; g + per_word <= ngroups; g += per_word) {
        Word v = 0;
        for (std::size_t k = 0; k < per_word; ++k) {
            const uint8_t *p = in + 3 * (g + k);
            const uint32_t w = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            const uint32_t idx = (w >> 18) | (((w >> 12) & 63) << 8) | (((w >> 6) & 63) << 16) | ((w & 63) << 24);
            v |= Word{idx} << (32 * k);
        }
        store_word(out + 4 * g, lanes_char_of(v));
    }
    encode_groups_scalar(out + 4 * g, in + 3 * g, ngroups - g);
}

// Alphabet and '=' lanes of one word of characters (top bits): letters by
// folding case (x | 0x20 is in 'a'..'z' exactly for the letters), codes
// >= 128 in neither class.
struct LaneClasses {
    Word alpha, pad;
};

inline LaneClasses lanes_classify(Word c) noexcept {
    c = value_barrier(c);
    const Word high = c & kHigh;
    const Word x = c & kLow7;
    const Word f = x | (0x20 * kLanes);
    const Word letter = lanes_ge(f, 'a') & ~lanes_ge(f, 'z' + 1);
    const Word digit = lanes_ge(x, '0') & ~lanes_ge(x, '9' + 1);
    const Word sym = lanes_eq(x, '+') | lanes_eq(x, '/');
    return {(letter | digit | sym) & ~high, lanes_eq(x, '=') & ~high};
}

void validate_portable(ValidationState &st, const uint8_t *in, std::size_t len) noexcept {
    // kWordBits characters per chunk: sizeof(Word) per word, bits gathered.
    std::size_t i = 0;
    for (; i + kWordBits <= len; i += kWordBits) {
        Word alpha = 0, pad = 0;
        for (unsigned k = 0; k < kWordBits; k += sizeof(Word)) {
            const LaneClasses m = lanes_classify(load_word(in + i + k));
            alpha |= lanes_bits(m.alpha) << k;
            pad |= lanes_bits(m.pad) << k;
        }
        validate_chunk(st, alpha, pad, ~Word{0});
    }
    validate_scalar(st, in + i, len - i);
}

// Lanes of alphabet characters -> their values: the offset by range, the
// ranges told apart by lower bounds ('a', 'A', '0'; below '0' only '+' and
// '/'), chosen by XOR.
inline Word lanes_value_of(Word c) noexcept {
    c = value_barrier(c);
    Word off = 19 * kLanes;                                          // '+' -> 62
    off ^= lanes_expand(lanes_eq(c, '/')) & ((19 ^ 16) * kLanes);    // '/' -> 63
    off ^= lanes_expand(lanes_ge(c, '0')) & ((19 ^ 4) * kLanes);     // '0' -> 52
    off ^= lanes_expand(lanes_ge(c, 'A')) & ((4 ^ 191) * kLanes);    // 'A' -> 0 (191 = -65)
    off ^= lanes_expand(lanes_ge(c, 'a')) & ((191 ^ 185) * kLanes);  // 'a' -> 26 (185 = -71)
    return lanes_add(c, off);
}

void decode_groups_portable(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    constexpr std::size_t per_word = sizeof(Word) / 4;
    std::size_t g = 0;
    for (; g + per_word <= ngroups; g += per_word) {
        const Word v = lanes_value_of(load_word(in + 4 * g));
        for (std::size_t k = 0; k < per_word; ++k) {
            const uint32_t q = static_cast<uint32_t>(v >> (32 * k));
            const uint32_t x = ((q & 63) << 18) | (((q >> 8) & 63) << 12) | (((q >> 16) & 63) << 6) | (q >> 24);
            uint8_t *o = out + 3 * (g + k);
            o[0] = static_cast<uint8_t>(x >> 16);
            o[1] = static_cast<uint8_t>(x >> 8);
            o[2] = static_cast<uint8_t>(x);
        }
    }
    decode_groups_scalar(out + 3 * g, in + 4 * g, ngroups - g);
}

}  // namespace mvt::codec::base64
