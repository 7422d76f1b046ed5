// Constant-time table lookup for the scalar multiplications: every entry is
// read and masked, so the addresses read do not depend on the (secret)
// index. With SSE2 (every x86-64) two words go per instruction and the mask
// comes from a vector compare.
#pragma once

#include <cstdint>

#include "common/ct.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mvt::curve {

// out = entry index - 1 of table (entries of kWords words each), or all
// zeros for index 0; index <= entries. SSE2 where the compiler has it, else
// word by word.
template <int kWords>
inline void table_select_base(uint64_t out[kWords], const uint64_t *table, int entries, uint64_t index) noexcept {
#if defined(__SSE2__)
    static_assert(kWords % 2 == 0);
    __m128i acc[kWords / 2];
    for (int w = 0; w < kWords / 2; ++w) acc[w] = _mm_setzero_si128();
    __m128i want = _mm_set1_epi32(static_cast<int>(index));
    __asm__("" : "+x"(want));  // keeps the compare a compare
    const __m128i one = _mm_set1_epi32(1);
    __m128i at = one;
    for (int j = 0; j < entries; ++j) {
        const __m128i m = _mm_cmpeq_epi32(at, want);
        const __m128i *e = reinterpret_cast<const __m128i *>(table + j * kWords);
        for (int w = 0; w < kWords / 2; ++w) acc[w] = _mm_or_si128(acc[w], _mm_and_si128(_mm_loadu_si128(e + w), m));
        at = _mm_add_epi32(at, one);
    }
    for (int w = 0; w < kWords / 2; ++w) _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + w, acc[w]);
#else
    uint64_t acc[kWords] = {};
    for (int j = 0; j < entries; ++j) {
        const uint64_t m = ct::mask_zero_u64(index ^ static_cast<uint64_t>(j + 1));
        for (int w = 0; w < kWords; ++w) acc[w] |= table[j * kWords + w] & m;
    }
    for (int w = 0; w < kWords; ++w) out[w] = acc[w];
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MVT_CURVE_AVX2_SELECT 1
// The same with AVX2, four words per instruction, for processors that have it.
template <int kWords>
__attribute__((target("avx2"))) inline void table_select_avx2(uint64_t out[kWords], const uint64_t *table,
                                                               int entries, uint64_t index) noexcept {
    static_assert(kWords % 4 == 0);
    __m256i acc[kWords / 4];
    for (int w = 0; w < kWords / 4; ++w) acc[w] = _mm256_setzero_si256();
    __m256i want = _mm256_set1_epi32(static_cast<int>(index));
    __asm__("" : "+x"(want));  // keeps the compare a compare
    const __m256i one = _mm256_set1_epi32(1);
    __m256i at = one;
    for (int j = 0; j < entries; ++j) {
        const __m256i m = _mm256_cmpeq_epi32(at, want);
        const __m256i *e = reinterpret_cast<const __m256i *>(table + j * kWords);
        for (int w = 0; w < kWords / 4; ++w)
            acc[w] = _mm256_or_si256(acc[w], _mm256_and_si256(_mm256_loadu_si256(e + w), m));
        at = _mm256_add_epi32(at, one);
    }
    for (int w = 0; w < kWords / 4; ++w) _mm256_storeu_si256(reinterpret_cast<__m256i *>(out) + w, acc[w]);
}
// Read once at start-up (libgcc fills the flags before constructors run).
inline bool have_avx2_select() noexcept {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// The lookup the scalar multiplications use: AVX2 when the processor has it.
template <int kWords>
inline void table_select(uint64_t out[kWords], const uint64_t *table, int entries, uint64_t index) noexcept {
#if defined(MVT_CURVE_AVX2_SELECT)
    if (have_avx2_select()) {  // public: processor feature
        table_select_avx2<kWords>(out, table, entries, index);
        return;
    }
#endif
    table_select_base<kWords>(out, table, entries, index);
}

}  // namespace mvt::curve
