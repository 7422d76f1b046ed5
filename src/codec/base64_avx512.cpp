// Base64 with AVX-512 VBMI: 48 bytes <-> 64 characters per register. Every
// lookup is a byte permutation of registers (VPERMB, VPERMI2B) indexed by
// the data, so no memory address and no branch depends on it; loads and
// stores are masked by the length alone.
//
// Valgrind (3.19) does not run AVX-512, so the secret-marking check cannot
// see this code (its CPUID hides the features); it is constant time by the
// construction above.
#include "codec/base64_kernels.h"

#if defined(MVT_BASE64_AVX512)

// GCC 12's AVX-512 headers pass _mm512_undefined_epi32() as the unused source
// of the unmasked forms, which its own uninitialised-use warnings then report.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace mvt::codec::base64 {

#define MVT_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

namespace {

constexpr __mmask64 kLow48 = (__mmask64{1} << 48) - 1;

// The alphabet: VPERMB reads the low 6 bits of each index.
MVT_AVX512 inline __m512i alphabet() noexcept { return _mm512_loadu_si512(base64_enc_map); }

// Character (low 7 bits) -> its value 0..63; 0x40 for '=', 0x80 for the
// rest. Codes >= 128 are told apart by their own bit 7.
struct DecodeTable {
    uint8_t v[128];
};
constexpr DecodeTable make_decode_table() noexcept {
    DecodeTable t{};
    for (int c = 0; c < 128; ++c) t.v[c] = 0x80;
    for (int v = 0; v < 26; ++v) {
        t.v['A' + v] = static_cast<uint8_t>(v);
        t.v['a' + v] = static_cast<uint8_t>(26 + v);
    }
    for (int v = 0; v < 10; ++v) t.v['0' + v] = static_cast<uint8_t>(52 + v);
    t.v[int{'+'}] = 62;
    t.v[int{'/'}] = 63;
    t.v[int{'='}] = 0x40;
    return t;
}
alignas(64) constexpr DecodeTable kDecode = make_decode_table();

MVT_AVX512 inline __m512i values_of(__m512i c) noexcept {
    return _mm512_permutex2var_epi8(_mm512_load_si512(kDecode.v), c, _mm512_load_si512(kDecode.v + 64));
}

// Output byte 3i + r is byte 2 - r of lane i.
struct Gather {
    uint8_t v[64];
};
constexpr Gather make_gather() noexcept {
    Gather t{};
    for (int k = 0; k < 48; ++k) t.v[k] = static_cast<uint8_t>(4 * (k / 3) + 2 - k % 3);
    return t;
}
alignas(64) constexpr Gather kGather = make_gather();

}  // namespace

// Each 32-bit lane takes its group's bytes a b c as b a c b; VPMULTISHIFTQB
// then picks the four 6-bit indices at bit offsets 10, 4, 22, 16 of each
// lane (the upper two bits of each result byte are ignored by VPERMB).
MVT_AVX512 std::size_t encode_groups_avx512(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    const __m512i spread = _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                                             0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                                             0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
    const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);
    const __m512i abc = alphabet();
    std::size_t g = 0;
    for (; g + 16 <= ngroups; g += 16) {
        const __m512i v = _mm512_maskz_loadu_epi8(kLow48, in + 3 * g);
        const __m512i idx = _mm512_multishift_epi64_epi8(shifts, _mm512_permutexvar_epi8(spread, v));
        _mm512_storeu_si512(out + 4 * g, _mm512_permutexvar_epi8(idx, abc));
    }
    return g;
}

// Four 6-bit values per lane -> 24 bits per lane (v0 * 64 + v1, then
// p0 * 4096 + p1) -> bytes 2, 1, 0 of each lane, 48 bytes in all.
MVT_AVX512 std::size_t decode_groups_avx512(uint8_t *out, const uint8_t *in, std::size_t ngroups) noexcept {
    const __m512i gather = _mm512_load_si512(kGather.v);
    std::size_t g = 0;
    for (; g + 16 <= ngroups; g += 16) {
        const __m512i v = values_of(_mm512_loadu_si512(in + 4 * g));
        const __m512i pairs = _mm512_maddubs_epi16(v, _mm512_set1_epi32(0x01400140));
        const __m512i words = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
        _mm512_mask_storeu_epi8(out + 3 * g, kLow48, _mm512_permutexvar_epi8(gather, words));
    }
    return g;
}

namespace {

// Alphabet and '=' masks of the 64 characters at p, those outside `full`
// (a short last chunk, read through a masked load) cleared.
struct ChunkMasks {
    Word alpha, pad;
};
MVT_AVX512 inline ChunkMasks chunk_masks(const uint8_t *p, __mmask64 full) noexcept {
    const __m512i c = _mm512_maskz_loadu_epi8(full, p);
    const __mmask64 alpha =
        _mm512_testn_epi8_mask(values_of(c), _mm512_set1_epi8(static_cast<char>(0xC0))) & ~_mm512_movepi8_mask(c);
    return {alpha & full, _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('=')) & full};
}

}  // namespace

// Characters outside the alphabet have bit 7 set in themselves or bit 6 or 7
// in their looked-up value; ORs over whole 64-byte chunks collect them.
MVT_AVX512 std::size_t alphabet_prefix_avx512(const uint8_t *in, std::size_t len) noexcept {
    const std::size_t whole = len - len % 64;
    __m512i chars = _mm512_setzero_si512(), values = _mm512_setzero_si512();
    for (std::size_t i = 0; i < whole; i += 64) {
        const __m512i c = _mm512_loadu_si512(in + i);
        chars = _mm512_or_si512(chars, c);
        values = _mm512_or_si512(values, values_of(c));
    }
    Word other = mask_nonzero_w(_mm512_test_epi8_mask(chars, _mm512_set1_epi8(static_cast<char>(0x80))) |
                                _mm512_test_epi8_mask(values, _mm512_set1_epi8(static_cast<char>(0xC0))));
    // public: a character outside the alphabet this far from the end makes the text invalid
    CONSTTIME_DECLASSIFY(&other, sizeof other);
    return other != 0 ? 0 : whole;
}

// The whole text in chunks of 64 characters, with validate_chunk run on two
// chunks only: the first that holds a character outside the alphabet (c0)
// and the one after it. The result is the same as validate_chunk over every
// chunk in turn: before c0 every character is in the alphabet with no '='
// before it, so the state reaches c0 unchanged; and if c0 ends without a
// failure it has left one or two '=' counted, so that c0 + 1 fails at one of
// its first two characters unless the text ends before. (A count carried in
// makes the first chunk c0 + 1.) The two chunks are chosen with masks, the
// same work for every text.
MVT_AVX512 std::size_t validate_avx512(ValidationState &st, const uint8_t *in, std::size_t len) noexcept {
    static_assert(kWordBits == 64, "one chunk is one 64-bit mask");
    Word a0 = 0, p0 = 0, f0 = 0, a1 = 0, p1 = 0, f1 = 0;
    Word next = mask_nonzero_w(st.pads);  // all-ones: this chunk is c0 + 1
    Word found = next;                    // all-ones once c0 is chosen
    for (std::size_t i = 0; i < len; i += 64) {
        const Word full = len - i >= 64 ? ~Word{0} : (Word{1} << (len - i)) - 1;  // public: length
        const ChunkMasks m = chunk_masks(in + i, full);
        const Word first = mask_nonzero_w(~m.alpha & full) & ~found;
        a0 |= m.alpha & first, p0 |= m.pad & first, f0 |= full & first;
        a1 |= m.alpha & next, p1 |= m.pad & next, f1 |= full & next;
        found |= first;
        next = first;
    }
    validate_chunk(st, a0, p0, f0);
    validate_chunk(st, a1, p1, f1);
    return len;
}

}  // namespace mvt::codec::base64

#endif  // MVT_BASE64_AVX512
