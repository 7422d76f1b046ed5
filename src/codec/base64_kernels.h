// Internals of the Base64 codec shared by its implementations (portable
// lane arithmetic, SSSE3/AVX2) and visible to its tests: the character
// classes, the validation state carried across a text, and the chunk
// validation over bit masks. All of it is branch-free in the characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"
#include "common/ct.h"

namespace mvt::codec {

// The RFC 4648 alphabet; value v encodes as base64_enc_map[v].
extern const uint8_t base64_enc_map[64];
// v in 0..63 -> alphabet character, by mask arithmetic (no table).
uint8_t base64_char_of(uint32_t v) noexcept;

namespace base64 {

using ct::value_barrier;

#if defined(__x86_64__) || defined(__i386__)
#define MVT_BASE64_X86 1
#if defined(__x86_64__)
// AVX-512 VBMI code, 64-bit builds only: one chunk of validation is a 64-bit
// mask.
#define MVT_BASE64_AVX512 1
#endif
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define MVT_BASE64_NEON 1
#endif

// The implementations of this architecture, slowest first, numbered from 0
// without gaps; each handles what it can of a text and leaves the rest to
// the one below it.
enum class Level : int {
    portable = 0,
#if defined(MVT_BASE64_X86)
    ssse3 = 1,
    avx2 = 2,
#if defined(MVT_BASE64_AVX512)
    avx512vbmi = 3,
#endif
#elif defined(MVT_BASE64_NEON)
    neon = 1,
#endif
};
// How many levels this architecture has (tests and fuzzing walk them all).
#if defined(MVT_BASE64_AVX512)
constexpr int kLevelCount = static_cast<int>(Level::avx512vbmi) + 1;
#elif defined(MVT_BASE64_X86)
constexpr int kLevelCount = static_cast<int>(Level::avx2) + 1;
#elif defined(MVT_BASE64_NEON)
constexpr int kLevelCount = static_cast<int>(Level::neon) + 1;
#else
constexpr int kLevelCount = 1;
#endif
// The best level that the CPU features in `features` allow.
Level best_level(uint32_t features) noexcept;
// The best level the enabled CPU features allow: best_level(cpu::features()).
Level active_level() noexcept;
namespace test_seam {
// Tests: the features to switch off (cpu::test_seam::disable) so that a
// processor with a higher level runs `level`.
uint32_t features_above(Level level) noexcept;
}  // namespace test_seam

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

// Portable code (base64_portable.cpp), any processor: every text, any length.
void encode_groups_portable(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;
void validate_portable(ValidationState &st, const uint8_t *in, std::size_t len) noexcept;
void decode_groups_portable(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;
// One character or group at a time.
void encode_groups_scalar(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;
void decode_groups_scalar(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;

#if defined(MVT_BASE64_X86)
// SSSE3 and AVX2 code (base64_x86.cpp). Each handles a prefix of the groups
// (or characters) and returns its length.
std::size_t encode_groups_ssse3(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;
std::size_t decode_groups_ssse3(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;
std::size_t validate_ssse3(ValidationState &st, const uint8_t *in, std::size_t len) noexcept;
std::size_t encode_groups_avx2(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;
std::size_t decode_groups_avx2(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;
std::size_t validate_avx2(ValidationState &st, const uint8_t *in, std::size_t len) noexcept;
// The length of the prefix of in, whole 32-byte blocks, that is all alphabet
// characters, or 0 when one of them is not. Only that verdict is public: a
// '=' or any other character outside the alphabet before a text's last two
// characters makes it invalid (validation then runs in full).
std::size_t alphabet_prefix_avx2(const uint8_t *in, std::size_t len) noexcept;
#if defined(MVT_BASE64_AVX512)
// AVX-512 VBMI code (base64_avx512.cpp); validation takes the whole text.
std::size_t encode_groups_avx512(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;
std::size_t decode_groups_avx512(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;
std::size_t validate_avx512(ValidationState &st, const uint8_t *in, std::size_t len) noexcept;
// As alphabet_prefix_avx2, in whole 64-byte chunks.
std::size_t alphabet_prefix_avx512(const uint8_t *in, std::size_t len) noexcept;
#endif
#endif

#if defined(MVT_BASE64_NEON)
// Advanced SIMD code (base64_neon.cpp), the same contract: 16 groups or 64
// characters per step.
std::size_t encode_groups_neon(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;
std::size_t decode_groups_neon(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept;
std::size_t validate_neon(ValidationState &st, const uint8_t *in, std::size_t len) noexcept;
#endif

}  // namespace base64
}  // namespace mvt::codec
