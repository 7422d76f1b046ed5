// Constant-time table lookup for the scalar multiplications: every entry is
// read and masked, so the addresses read do not depend on the (secret)
// index. Four ways to do it, chosen through the CPU-feature module: AVX-512
// (eight words per instruction, a mask register picking the entry; x86-64
// only), AVX2 (four), SSE2 (two) and word by word.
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

// Four lookups in one table (the nonce pool's batch reads one comb row for
// every scalar): each entry is loaded once for the four, and each of them
// keeps it under its own compare mask.
template <int kWords>
__attribute__((target("avx2"))) inline void table_select_x4_avx2(uint64_t *const out[4], const uint64_t *table,
                                                                 int entries, const uint64_t index[4]) noexcept {
    static_assert(kWords == 8);
    __m256i lo[4], hi[4], want[4];
    for (int l = 0; l < 4; ++l) {
        lo[l] = _mm256_setzero_si256();
        hi[l] = _mm256_setzero_si256();
        want[l] = _mm256_set1_epi32(static_cast<int>(index[l]));
        __asm__("" : "+x"(want[l]));  // keeps the compares compares
    }
    const __m256i one = _mm256_set1_epi32(1);
    __m256i at = one;
    for (int j = 0; j < entries; ++j) {
        const __m256i *e = reinterpret_cast<const __m256i *>(table + j * kWords);
        const __m256i a = _mm256_loadu_si256(e), b = _mm256_loadu_si256(e + 1);
        for (int l = 0; l < 4; ++l) {
            const __m256i m = _mm256_cmpeq_epi32(at, want[l]);
            lo[l] = _mm256_or_si256(lo[l], _mm256_and_si256(a, m));
            hi[l] = _mm256_or_si256(hi[l], _mm256_and_si256(b, m));
        }
        at = _mm256_add_epi32(at, one);
    }
    for (int l = 0; l < 4; ++l) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out[l]), lo[l]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out[l]) + 1, hi[l]);
    }
}
#endif

#if defined(__x86_64__)
#define MVT_CURVE_AVX512_SELECT 1
// The same with AVX-512 F and VL: per entry one compare into a mask register
// and one masked move of the whole entry, so half the instructions of AVX2.
// Every entry is loaded in full, unmasked, before the move picks it (the
// empty asm keeps the compiler from turning load and move into a masked
// load, whose memory access could depend on the mask).
template <int kWords>
__attribute__((target("avx512f,avx512vl"))) inline void table_select_avx512(uint64_t out[kWords], const uint64_t *table,
                                                                            int entries, uint64_t index) noexcept {
    static_assert(kWords % 4 == 0);
    constexpr int kFull = kWords / 8;        // 512-bit parts of an entry
    constexpr bool kHalf = kWords % 8 == 4;  // and a 256-bit one
    __m512i acc[kFull > 0 ? kFull : 1];
    for (int w = 0; w < kFull; ++w) acc[w] = _mm512_setzero_si512();
    __m256i acc_half = _mm256_setzero_si256();
    __m512i want = _mm512_set1_epi64(static_cast<long long>(index));
    __asm__("" : "+v"(want));  // keeps the compare a compare
    const __m512i one = _mm512_set1_epi64(1);
    __m512i at = one;
    for (int j = 0; j < entries; ++j) {
        const __mmask8 m = _mm512_cmpeq_epi64_mask(at, want);
        const uint64_t *e = table + j * kWords;
        for (int w = 0; w < kFull; ++w) {
            __m512i v = _mm512_loadu_si512(e + 8 * w);
            __asm__("" : "+v"(v));
            acc[w] = _mm512_mask_mov_epi64(acc[w], m, v);
        }
        if constexpr (kHalf) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(e + 8 * kFull));
            __asm__("" : "+v"(v));
            acc_half = _mm256_mask_mov_epi64(acc_half, m, v);
        }
        at = _mm512_add_epi64(at, one);
    }
    for (int w = 0; w < kFull; ++w) _mm512_storeu_si512(out + 8 * w, acc[w]);
    if constexpr (kHalf) _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8 * kFull), acc_half);
}

// Four lookups in one table of 8-word entries with AVX-512: each entry is
// loaded once, in full, and each of the four takes it by its own compare
// and masked move.
template <int kWords>
__attribute__((target("avx512f,avx512vl"))) inline void table_select_x4_avx512(uint64_t *const out[4],
                                                                               const uint64_t *table, int entries,
                                                                               const uint64_t index[4]) noexcept {
    static_assert(kWords == 8);
    __m512i acc[4], want[4];
    for (int l = 0; l < 4; ++l) {
        acc[l] = _mm512_setzero_si512();
        want[l] = _mm512_set1_epi64(static_cast<long long>(index[l]));
        __asm__("" : "+v"(want[l]));  // keeps the compares compares
    }
    const __m512i one = _mm512_set1_epi64(1);
    __m512i at = one;
    for (int j = 0; j < entries; ++j) {
        __m512i v = _mm512_loadu_si512(table + j * kWords);
        __asm__("" : "+v"(v));  // a full load, never a masked one
        for (int l = 0; l < 4; ++l) acc[l] = _mm512_mask_mov_epi64(acc[l], _mm512_cmpeq_epi64_mask(at, want[l]), v);
        at = _mm512_add_epi64(at, one);
    }
    for (int l = 0; l < 4; ++l) _mm512_storeu_si512(out[l], acc[l]);
}
#endif

// The lookup the scalar multiplications use.
template <int kWords>
inline void table_select(uint64_t out[kWords], const uint64_t *table, int entries, uint64_t index) noexcept {
#if defined(MVT_CURVE_X86_SELECT)
    const uint32_t features = cpu::features();
#if defined(MVT_CURVE_AVX512_SELECT)
    constexpr uint32_t kAvx512 = cpu::kAvx512f | cpu::kAvx512vl;
    if ((features & kAvx512) == kAvx512) {  // public: processor feature
        table_select_avx512<kWords>(out, table, entries, index);
        return;
    }
#endif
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

// Four lookups in one table of 8-word entries, each as table_select.
template <int kWords>
inline void table_select_x4(uint64_t *const out[4], const uint64_t *table, int entries,
                            const uint64_t index[4]) noexcept {
#if defined(MVT_CURVE_X86_SELECT)
    const uint32_t features = cpu::features();
#if defined(MVT_CURVE_AVX512_SELECT)
    constexpr uint32_t kAvx512 = cpu::kAvx512f | cpu::kAvx512vl;
    if ((features & kAvx512) == kAvx512) {  // public: processor feature
        table_select_x4_avx512<kWords>(out, table, entries, index);
        return;
    }
#endif
    if (features & cpu::kAvx2) {  // public: processor feature
        table_select_x4_avx2<kWords>(out, table, entries, index);
        return;
    }
#endif
    for (int l = 0; l < 4; ++l) table_select<kWords>(out[l], table, entries, index[l]);
}

}  // namespace mvt::curve
