// Constant-time table lookup for the scalar multiplications: every entry is
// read and masked, so the addresses read do not depend on the (secret)
// index. Three ways to do it, chosen through the CPU-feature module: AVX2
// (four words per instruction), SSE2 (two) and word by word.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "common/ct.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MVT_CURVE_X86_SELECT 1
#endif

namespace mvt::curve {

// out = entry index - 1 of table (entries of kWords words each), or all
// zeros for index 0; index <= entries. Word by word, any processor.
template <int kWords>
inline void table_select_words(uint64_t out[kWords], const uint64_t *table, int entries, uint64_t index) noexcept {
    uint64_t acc[kWords] = {};
    for (int j = 0; j < entries; ++j) {
        const uint64_t m = ct::mask_zero_u64(index ^ static_cast<uint64_t>(j + 1));
        for (int w = 0; w < kWords; ++w) acc[w] |= table[j * kWords + w] & m;
    }
    for (int w = 0; w < kWords; ++w) out[w] = acc[w];
}

#if defined(MVT_CURVE_X86_SELECT)
// The same with SSE2, the mask from a vector compare.
template <int kWords>
__attribute__((target("sse2"))) inline void table_select_sse2(uint64_t out[kWords], const uint64_t *table, int entries,
                                                              uint64_t index) noexcept {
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
}

// The same with AVX2.
template <int kWords>
__attribute__((target("avx2"))) inline void table_select_avx2(uint64_t out[kWords], const uint64_t *table, int entries,
                                                              uint64_t index) noexcept {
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
#endif

// The lookup the scalar multiplications use.
template <int kWords>
inline void table_select(uint64_t out[kWords], const uint64_t *table, int entries, uint64_t index) noexcept {
#if defined(MVT_CURVE_X86_SELECT)
    const uint32_t features = cpu::features();
    if (features & cpu::kAvx2) {  // public: processor feature
        table_select_avx2<kWords>(out, table, entries, index);
        return;
    }
    if (features & cpu::kSse2) {  // public: processor feature
        table_select_sse2<kWords>(out, table, entries, index);
        return;
    }
#endif
    table_select_words<kWords>(out, table, entries, index);
}

}  // namespace mvt::curve
