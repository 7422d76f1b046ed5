// Base64 (RFC 4648 alphabet, '=' padding, no line breaks), constant time in
// the data: no branch and no memory address depends on a byte being encoded
// or decoded. Symbols are mapped by mask arithmetic instead of table scans:
// on x86 the bulk of the text goes through SSSE3 or AVX2, chosen by CPUID,
// elsewhere (and for the tails) through word-wide lane arithmetic.
// The validation result of the decoder is a public outcome: it is computed
// over the whole text without branches and only then returned.
#include <atomic>
#include <cstring>

#include "base64_internal.h"
#include "common/ct.h"
#include "common/secure_wipe.h"
#include "morvetilcane.h"

#if defined(__x86_64__) || defined(__i386__)
#define MVT_BASE64_X86 1
#include <immintrin.h>
#endif

namespace mvt::codec {

using ct::value_barrier;

const uint8_t base64_enc_map[64] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                                    'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f',
                                    'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
                                    'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '/'};

const uint8_t base64_dec_map[128] = {
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 62,
    127, 127, 127, 63,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  127, 127, 127, 64,  127, 127, 127, 0,
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,
    23,  24,  25,  127, 127, 127, 127, 127, 127, 26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,
    39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  127, 127, 127, 127, 127};

void base64_cond_assign_uchar(uint8_t *dest, const uint8_t *src, uint8_t condition) noexcept {
    // (c | -c) has its top bit set exactly when c != 0.
    const uint8_t c = value_barrier(condition);
    const uint8_t mask = static_cast<uint8_t>(0u - (static_cast<uint8_t>(c | static_cast<uint8_t>(0u - c)) >> 7));
    *dest = static_cast<uint8_t>((*src & mask) | (*dest & static_cast<uint8_t>(~mask)));
}

void base64_cond_assign_uint32(uint32_t *dest, uint32_t src, uint32_t condition) noexcept {
    const uint32_t c = value_barrier(condition);
    const uint32_t mask = 0u - ((c | (0u - c)) >> 31);
    *dest = (src & mask) | (*dest & ~mask);
}

uint8_t base64_eq(uint32_t in_a, uint32_t in_b) noexcept {
    uint32_t d = value_barrier(in_a ^ in_b);
    d |= 0u - d;
    return static_cast<uint8_t>((d >> 31) ^ 1u);
}

uint8_t base64_table_lookup(const uint8_t *table, int32_t table_size, int32_t table_index) noexcept {
    uint8_t result = 0;
    for (int32_t i = 0; i < table_size; ++i)
        base64_cond_assign_uchar(&result, &table[i],
                                 base64_eq(static_cast<uint32_t>(i), static_cast<uint32_t>(table_index)));
    return result;
}

namespace {

// Masks over small unsigned values (< 2^31): all-ones or zero.
inline uint32_t mask_lt(uint32_t a, uint32_t b) noexcept { return 0u - ((a - b) >> 31); }
// All-ones when lo <= c <= hi (c, lo, hi < 2^31).
inline uint32_t mask_in(uint32_t c, uint32_t lo, uint32_t hi) noexcept { return (((c - lo) | (hi - c)) >> 31) - 1u; }

// Per-character decoder classes, as masks.
struct CharClass {
    uint32_t value;  // 0..63 for alphabet characters, 0 for '=' and others
    uint32_t alpha;  // alphabet character
    uint32_t pad;    // '='
};

inline CharClass classify(uint32_t c) noexcept {
    c = value_barrier(c);
    const uint32_t up = mask_in(c, 'A', 'Z');
    const uint32_t lo = mask_in(c, 'a', 'z');
    const uint32_t dg = mask_in(c, '0', '9');
    const uint32_t pl = ct::mask_eq_u32(c, '+');
    const uint32_t sl = ct::mask_eq_u32(c, '/');
    CharClass r;
    r.value = (((c - 'A') & up) | ((c - ('a' - 26)) & lo) | ((c + (52 - '0')) & dg) | (62u & pl) | (63u & sl)) & 0x3Fu;
    r.alpha = up | lo | dg | pl | sl;
    r.pad = ct::mask_eq_u32(c, '=');
    return r;
}

}  // namespace

uint8_t base64_char_of(uint32_t v) noexcept {
    v = value_barrier(v & 0x3Fu);
    // 'A'+v, then shift into 'a'.., '0'.., '+', '/' at 26, 52, 62, 63.
    uint32_t c = v + 'A';
    c += 6u & ~mask_lt(v, 26);
    c -= 75u & ~mask_lt(v, 52);
    c -= 15u & ~mask_lt(v, 62);
    c += 3u & ~mask_lt(v, 63);
    return static_cast<uint8_t>(c);
}

uint8_t base64_value_of(uint32_t c) noexcept {
    const CharClass k = classify(c & 0xFFu);
    const uint32_t other = ~(k.alpha | k.pad);
    return static_cast<uint8_t>((k.value & k.alpha) | (64u & k.pad) | (127u & other));
}

namespace {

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

// Validation state carried across the text: the number of '=' seen so far
// (saturating somewhere >= 3 is fine: a third '=' has set code by then) and
// the code of the first failing character, 0 while there is none.
struct ValidationState {
    uint32_t pads = 0;
    uint32_t code = 0;  // two's complement of -2, -3 or -4, or 0
};

inline void validate_char(ValidationState &st, uint32_t c) noexcept {
    const CharClass k = classify(c);
    st.pads += k.pad & 1u;
    const uint32_t third_pad = k.pad & ct::mask_eq_u32(st.pads, 3);
    const uint32_t bad = ~(k.alpha | k.pad);
    const uint32_t after_pad = k.alpha & ct::mask_nonzero_u32(st.pads);
    // The classes are disjoint, so at most one term is non-zero.
    const uint32_t here = (third_pad & static_cast<uint32_t>(-2)) | (bad & static_cast<uint32_t>(-3)) |
                          (after_pad & static_cast<uint32_t>(-4));
    st.code |= here & ct::mask_zero_u32(st.code);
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
// Validation of a chunk of up to 64 characters given as bit masks (bit i for
// character i): alpha = alphabet characters, pad = '='; every other bit of
// full is a bad character. Finds the first failing character of the chunk,
// given the '=' count carried in, with bit arithmetic only. Saturates the
// count at 3 (a third '=' has set the code by then). Word is the native word
// (32 or 64 bits), so that one chunk is as wide as the machine allows.
#if defined(__x86_64__) || defined(__aarch64__) || (defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8)
using Word = uint64_t;
#else
using Word = uint32_t;
#endif
constexpr unsigned kWordBits = 8 * sizeof(Word);

inline Word mask_nonzero_w(Word x) noexcept {
    x = value_barrier(x);
    return Word{0} - ((x | (Word{0} - x)) >> (kWordBits - 1));
}

inline uint32_t popcount_w(Word x) noexcept {
    // SWAR: libgcc's fallback for __builtin_popcount indexes a table.
    constexpr Word k1 = static_cast<Word>(0x5555555555555555ull);
    constexpr Word k2 = static_cast<Word>(0x3333333333333333ull);
    constexpr Word k4 = static_cast<Word>(0x0F0F0F0F0F0F0F0Full);
    constexpr Word h01 = static_cast<Word>(0x0101010101010101ull);
    x = x - ((x >> 1) & k1);
    x = (x & k2) + ((x >> 2) & k2);
    x = (x + (x >> 4)) & k4;
    return static_cast<uint32_t>((x * h01) >> (kWordBits - 8));
}

inline Word lowest_bit(Word x) noexcept { return x & (Word{0} - x); }

inline void validate_chunk(ValidationState &st, Word alpha, Word pad, Word full) noexcept {
    alpha = value_barrier(alpha);
    pad = value_barrier(pad);
    const Word bad = ~(alpha | pad) & full;
    const Word pads_before = Word{0} - static_cast<Word>(ct::mask_nonzero_u32(st.pads) & 1u);
    const Word pads0 = Word{0} - static_cast<Word>(ct::mask_eq_u32(st.pads, 0) & 1u);
    const Word pads1 = Word{0} - static_cast<Word>(ct::mask_eq_u32(st.pads, 1) & 1u);
    // Alphabet characters after a '=': after the first '=' of the chunk, or
    // all of them when one came before the chunk.
    const Word first_pad = lowest_bit(pad);
    const Word after_first_pad = (Word{0} - first_pad) ^ first_pad;
    const Word after_pad = alpha & (after_first_pad | pads_before);
    // The third '=' overall: the (3 - pads)-th '=' of the chunk.
    const Word pad1 = pad & (pad - 1u);    // without the first
    const Word pad2 = pad1 & (pad1 - 1u);  // without the first two
    const Word rest = (pad2 & pads0) | (pad1 & pads1) | (pad & ~(pads0 | pads1));
    const Word third_pad = lowest_bit(rest);
    const Word first_fail = lowest_bit(bad | after_pad | third_pad);
    const uint32_t here = (static_cast<uint32_t>(mask_nonzero_w(first_fail & bad)) & static_cast<uint32_t>(-3)) |
                          (static_cast<uint32_t>(mask_nonzero_w(first_fail & after_pad)) & static_cast<uint32_t>(-4)) |
                          (static_cast<uint32_t>(mask_nonzero_w(first_fail & third_pad)) & static_cast<uint32_t>(-2));
    st.code |= here & ct::mask_zero_u32(st.code);
    const uint32_t pads = st.pads + popcount_w(pad);
    st.pads = ct::select_u32(mask_lt(pads, 3), pads, 3);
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

#if defined(MVT_BASE64_X86)

// ---------------------------------------------------------------------------
// SSSE3: 12 bytes <-> 16 characters per step. Lookups are PSHUFB on
// registers, so no address depends on the data.

#define MVT_SSSE3 __attribute__((target("ssse3")))
#define MVT_AVX2 __attribute__((target("avx2")))

// 6-bit indices (one per byte) -> alphabet characters: classify into
// 0 ('a'..), 1..10 ('0'..), 11 ('+'), 12 ('/'), 13 ('A'..) and add the offset
// of the class.
MVT_SSSE3 inline __m128i enc_translate_128(__m128i idx) noexcept {
    __m128i cls = _mm_subs_epu8(idx, _mm_set1_epi8(51));
    const __m128i below26 = _mm_cmpgt_epi8(_mm_set1_epi8(26), idx);
    cls = _mm_or_si128(cls, _mm_and_si128(below26, _mm_set1_epi8(13)));
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(_mm_shuffle_epi8(offsets, cls), idx);
}

// Bytes a b c of each group, spread as b a c b in a 32-bit lane, -> the four
// 6-bit indices in the lane's bytes: a >> 2 and (b << 8 | c) >> 6 & 63 via a
// high multiply, the other two via a low multiply.
MVT_SSSE3 inline __m128i enc_split_128(__m128i in) noexcept {
    in = _mm_shuffle_epi8(in, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00));
    const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
    const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003f03f0));
    const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
    return _mm_or_si128(t1, t3);
}

MVT_SSSE3 std::size_t encode_groups_ssse3(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    std::size_t g = 0;
    // Each step reads 16 bytes and uses 12: keep 6 groups (18 bytes) ahead.
    for (; g + 6 <= ngroups; g += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * g));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * g), enc_translate_128(enc_split_128(v)));
    }
    return g;
}

// Alphabet characters -> 6-bit values: the offset is chosen by the high
// nibble, with '/' (same nibble as '+') moved to its own slot.
MVT_SSSE3 inline __m128i dec_translate_128(__m128i c) noexcept {
    const __m128i hi = _mm_and_si128(_mm_srli_epi32(c, 4), _mm_set1_epi8(0x0F));
    const __m128i slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
    const __m128i roll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    return _mm_add_epi8(c, _mm_shuffle_epi8(roll, _mm_add_epi8(slash, hi)));
}

// Four 6-bit values per lane -> three bytes per lane, in the low 12 bytes.
MVT_SSSE3 inline __m128i dec_pack_128(__m128i v) noexcept {
    const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));   // v0 * 64 + v1
    const __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));  // p0 * 4096 + p1
    return _mm_shuffle_epi8(words, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

MVT_SSSE3 std::size_t decode_groups_ssse3(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    std::size_t g = 0;
    for (; g + 4 <= ngroups; g += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4 * g));
        const __m128i b = dec_pack_128(dec_translate_128(c));
        uint8_t *o = out + 3 * g;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o), b);
        const uint32_t w = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(b, 8)));
        std::memcpy(o + 8, &w, 4);
    }
    return g;
}

// Alphabet and '=' masks of 16 characters: letters by folding case (c | 0x20
// is in 'a'..'z' exactly for the letters; codes >= 128 stay negative and
// fail every signed range test).
struct Masks {
    uint32_t alpha, pad;
};

MVT_SSSE3 inline Masks classify_128(__m128i c) noexcept {
    const __m128i folded = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), folded));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), c));
    const __m128i sym = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('+')), _mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
    const __m128i alpha = _mm_or_si128(_mm_or_si128(letter, digit), sym);
    const __m128i pad = _mm_cmpeq_epi8(c, _mm_set1_epi8('='));
    return {static_cast<uint32_t>(_mm_movemask_epi8(alpha)), static_cast<uint32_t>(_mm_movemask_epi8(pad))};
}

MVT_SSSE3 std::size_t validate_ssse3(ValidationState &st, const uint8_t *in, std::size_t len) noexcept {
    std::size_t i = 0;
    for (; i + kWordBits <= len; i += kWordBits) {
        Word alpha = 0, pad = 0;
        for (unsigned k = 0; k < kWordBits; k += 16) {
            const Masks m = classify_128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + k)));
            alpha |= Word{m.alpha} << k;
            pad |= Word{m.pad} << k;
        }
        validate_chunk(st, alpha, pad, ~Word{0});
    }
    for (; i + 16 <= len; i += 16) {
        const Masks m = classify_128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
        validate_chunk(st, m.alpha, m.pad, 0xFFFFu);
    }
    return i;
}

// ---------------------------------------------------------------------------
// AVX2: 24 bytes <-> 32 characters per step, the same steps per 128-bit lane.

MVT_AVX2 inline __m256i enc_translate_256(__m256i idx) noexcept {
    __m256i cls = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
    const __m256i below26 = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx);
    cls = _mm256_or_si256(cls, _mm256_and_si256(below26, _mm256_set1_epi8(13)));
    const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                             'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, cls), idx);
}

MVT_AVX2 inline __m256i enc_split_256(__m256i in) noexcept {
    in = _mm256_shuffle_epi8(in, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3,
                                                  5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(t1, t3);
}

MVT_AVX2 std::size_t encode_groups_avx2(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    std::size_t g = 0;
    // Each step reads bytes 0..15 and 12..27 and uses 0..23: keep 10 groups
    // (30 bytes) ahead.
    for (; g + 10 <= ngroups; g += 8) {
        const uint8_t *p = in + 3 * g;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * g), enc_translate_256(enc_split_256(v)));
    }
    return g;
}

MVT_AVX2 std::size_t decode_groups_avx2(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    const __m256i roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                          -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                            10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t g = 0;
    for (; g + 8 <= ngroups; g += 8) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * g));
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(c, 4), _mm256_set1_epi8(0x0F));
        const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
        const __m256i v = _mm256_add_epi8(c, _mm256_shuffle_epi8(roll, _mm256_add_epi8(slash, hi)));
        const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        // 12 bytes at the bottom of each lane; close the gap between lanes.
        const __m256i b =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, gather), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        uint8_t *o = out + 3 * g;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(b));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 16), _mm256_extracti128_si256(b, 1));
    }
    return g;
}

MVT_AVX2 inline Masks classify_256(__m256i c) noexcept {
    const __m256i folded = _mm256_or_si256(c, _mm256_set1_epi8(0x20));
    const __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi8(folded, _mm256_set1_epi8('a' - 1)),
                                            _mm256_cmpgt_epi8(_mm256_set1_epi8('z' + 1), folded));
    const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('0' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), c));
    const __m256i sym =
        _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('+')), _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')));
    const __m256i alpha = _mm256_or_si256(_mm256_or_si256(letter, digit), sym);
    const __m256i pad = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('='));
    return {static_cast<uint32_t>(_mm256_movemask_epi8(alpha)), static_cast<uint32_t>(_mm256_movemask_epi8(pad))};
}

MVT_AVX2 std::size_t validate_avx2(ValidationState &st, const uint8_t *in, std::size_t len) noexcept {
    std::size_t i = 0;
    for (; i + kWordBits <= len; i += kWordBits) {
        Word alpha = 0, pad = 0;
        for (unsigned k = 0; k < kWordBits; k += 32) {
            const Masks m = classify_256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + k)));
            alpha |= Word{m.alpha} << k;
            pad |= Word{m.pad} << k;
        }
        validate_chunk(st, alpha, pad, ~Word{0});
    }
    return i;
}

#endif  // MVT_BASE64_X86

// ---------------------------------------------------------------------------
// Dispatch.

enum Path : int { kPortable = 0, kSsse3 = 1, kAvx2 = 2 };

// Highest path the tests allow; production never lowers it.
std::atomic<int> g_path_cap{kAvx2};

int detect_path() noexcept {
#if defined(MVT_BASE64_X86)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return kAvx2;
    if (__builtin_cpu_supports("ssse3")) return kSsse3;
#endif
    return kPortable;
}

// Each accelerated routine handles a prefix and returns its length; the
// portable code finishes the rest (AVX2 -> SSSE3 -> portable).
void encode_groups(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    std::size_t g = 0;
#if defined(MVT_BASE64_X86)
    const int path = active_path();
    if (path >= kAvx2) g = encode_groups_avx2(out, in, ngroups);
    if (path >= kSsse3) g += encode_groups_ssse3(out + 4 * g, in + 3 * g, ngroups - g);
#endif
    encode_groups_portable(out + 4 * g, in + 3 * g, ngroups - g);
}

void validate(ValidationState &st, const uint8_t *in, std::size_t len) noexcept {
    std::size_t i = 0;
#if defined(MVT_BASE64_X86)
    const int path = active_path();
    if (path >= kAvx2) i = validate_avx2(st, in, len);
    if (path >= kSsse3) i += validate_ssse3(st, in + i, len - i);
#endif
    validate_portable(st, in + i, len - i);
}

void decode_groups(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    std::size_t g = 0;
#if defined(MVT_BASE64_X86)
    const int path = active_path();
    if (path >= kAvx2) g = decode_groups_avx2(out, in, ngroups);
    if (path >= kSsse3) g += decode_groups_ssse3(out + 3 * g, in + 4 * g, ngroups - g);
#endif
    decode_groups_portable(out + 3 * g, in + 4 * g, ngroups - g);
}

// Largest n with 4 * ceil(n / 3) <= INT32_MAX.
constexpr int32_t kMaxEncodeInput = 1610612733;

}  // namespace

void force_portable(bool on) noexcept { cap_path(on ? kPortable : kAvx2); }

void cap_path(int highest) noexcept { g_path_cap.store(highest, std::memory_order_relaxed); }

int detected_path() noexcept {
    static const int detected = detect_path();
    return detected;
}

int active_path() noexcept {
    const int cap = g_path_cap.load(std::memory_order_relaxed);
    const int detected = detected_path();
    return cap < detected ? cap : detected;
}

}  // namespace mvt::codec

using namespace mvt::codec;

extern "C" {

int32_t lengthEn64(int32_t iInputLength) {
    // In 64 bits, so that iInputLength + 2 and the product cannot overflow.
    // Inputs outside [-1610612740, 1610612733] have no int32 result and give
    // -1, which no other input gives (every formula value is a multiple of 4).
    const int64_t len = 4 * ((int64_t{iInputLength} + 2) / 3);
    if (len > INT32_MAX || len < INT32_MIN) return -1;  // public: length only
    return static_cast<int32_t>(len);
}

int32_t iBase64Encode(const uint8_t *pcInputData, int32_t iInputLength, uint8_t *pucOutputData) {
    if (pucOutputData == nullptr || pcInputData == nullptr || iInputLength == 0) return -1;  // public
    if (iInputLength < 0) {
        pucOutputData[0] = 0;
        return 0;
    }
    if (iInputLength > kMaxEncodeInput) return -1;  // public: the count would not fit in int32

    const std::size_t n = static_cast<std::size_t>(iInputLength);
    const std::size_t whole = n / 3;
    encode_groups(pucOutputData, pcInputData, whole);
    uint8_t *out = pucOutputData + 4 * whole;
    const uint8_t *in = pcInputData + 3 * whole;
    const std::size_t rest = n - 3 * whole;  // public: length only
    if (rest != 0) {
        const uint32_t c1 = in[0];
        const uint32_t c2 = rest == 2 ? in[1] : 0u;
        out[0] = base64_char_of(c1 >> 2);
        out[1] = base64_char_of(((c1 << 4) & 0x30u) | (c2 >> 4));
        out[2] = rest == 2 ? base64_char_of((c2 << 2) & 0x3Cu) : static_cast<uint8_t>('=');
        out[3] = '=';
        out += 4;
    }
    *out = 0;
    return static_cast<int32_t>(out - pucOutputData);
}

int32_t iBase64Decode(const uint8_t *pcInputData, int32_t iInputLength, uint8_t *pucOutputData) {
    if (pucOutputData == nullptr || pcInputData == nullptr || iInputLength == 0) return -1;  // public
    if (iInputLength < 0) return 0;                                                          // public

    const std::size_t m = static_cast<std::size_t>(iInputLength);
    ValidationState st;
    validate(st, pcInputData, m);
    uint32_t code = value_barrier(st.code);
    CONSTTIME_DECLASSIFY(&code, sizeof code);
    if (code != 0) return static_cast<int32_t>(code);  // public: the decoder's result code

    const std::size_t groups = m / 4;
    if (groups == 0) return 0;  // public: length only
    // A valid text has its '=' (at most two) among its last two characters,
    // so only the last whole group can hold any, at its positions 2 and 3;
    // every group before it is pure alphabet.
    decode_groups(pucOutputData, pcInputData, groups - 1);
    const uint8_t *last = pcInputData + 4 * (groups - 1);
    uint32_t pads = (classify(last[2]).pad & 1u) + (classify(last[3]).pad & 1u);
    CONSTTIME_DECLASSIFY(&pads, sizeof pads);
    uint8_t tail[3];
    decode_groups_scalar(tail, last, 1);  // '=' reads as value 0
    uint8_t *out = pucOutputData + 3 * (groups - 1);
    const std::size_t tail_len = 3 - pads;  // public: it is the result length
    std::memcpy(out, tail, tail_len);
    mvt::secure_wipe(tail, sizeof tail);
    return static_cast<int32_t>(3 * (groups - 1) + tail_len);
}

}  // extern "C"
