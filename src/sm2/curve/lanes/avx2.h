// The AVX2 lane backend: the vector operations the AVX2 lane field
// (lane_field29.h) and the lane templates beside it are written in, four
// 64-bit lanes to a 256-bit register. Every operation is a register
// operation of fixed latency whatever the data: additions, subtractions,
// logic, shifts by immediates or public counts, VPMULUDQ (32 x 32 -> 64-bit
// products), compares into all-ones or zero lanes, VPBLENDVB blends by such
// lanes, and VPERMD, whose index selects a register element, never a memory
// address.
//
// Include this header, and the templates instantiated with it, only inside
// the AVX2 region of target.h (MVT_LANES_AVX2_BEGIN / _END, after every
// other include), and call what they compile only where cpu::has(kAvx2).
#pragma once

#if !defined(__x86_64__) && !defined(__i386__)
#error "the AVX2 lanes are x86 code"
#endif

#include <immintrin.h>

#include <cstdint>

#define MVT_AVX2_INLINE __attribute__((always_inline)) inline

namespace mvt::curve::lanes {

// The arithmetic is one volatile asm statement per instruction, so that the
// instructions keep the order the field writes them in (a product's rows,
// then each row's round: lane_field29.h): left to itself GCC computes a
// product's 81 multiplications first and parks them on the stack, and the
// loads then bound the product (bench/lane_kernels_avx2.cpp measured both).
// Compares, blends and permutations are intrinsics.
struct Avx2 {
    static constexpr int kLanes = 4;
    using V = __m256i;     // four 64-bit elements
    using Mask = __m256i;  // lanes all-ones or zero
    using U = unsigned long long __attribute__((vector_size(32)));

    static MVT_AVX2_INLINE V zero() noexcept { return _mm256_setzero_si256(); }
    static MVT_AVX2_INLINE V set1(uint64_t x) noexcept { return _mm256_set1_epi64x(static_cast<long long>(x)); }
#define MVT_AVX2_OP(name, insn)                                      \
    static MVT_AVX2_INLINE V name(V a, V b) noexcept {               \
        V r;                                                         \
        asm volatile(insn " %2, %1, %0" : "=x"(r) : "x"(a), "x"(b)); \
        return r;                                                    \
    }                                                                \
    static MVT_AVX2_INLINE V name##_mem(V a, const V &b) noexcept {  \
        V r;                                                         \
        asm volatile(insn " %2, %1, %0" : "=x"(r) : "x"(a), "m"(b)); \
        return r;                                                    \
    }
    MVT_AVX2_OP(mul, "vpmuludq")  // the products of the low 32 bits of each 64
    MVT_AVX2_OP(add, "vpaddq")
    MVT_AVX2_OP(sub, "vpsubq")  // a - b
    MVT_AVX2_OP(band, "vpand")
    MVT_AVX2_OP(bor, "vpor")
    MVT_AVX2_OP(bxor, "vpxor")
#undef MVT_AVX2_OP
    template <int kBits>
    static MVT_AVX2_INLINE V srl(V a) noexcept {
        V r;
        asm volatile("vpsrlq %2, %1, %0" : "=x"(r) : "x"(a), "i"(kBits));
        return r;
    }
    template <int kBits>
    static MVT_AVX2_INLINE V sll(V a) noexcept {
        V r;
        asm volatile("vpsllq %2, %1, %0" : "=x"(r) : "x"(a), "i"(kBits));
        return r;
    }
    // Shifts by a public count below 64.
    static MVT_AVX2_INLINE V srl_n(V a, unsigned n) noexcept {
        return reinterpret_cast<V>(reinterpret_cast<U>(a) >> n);
    }
    static MVT_AVX2_INLINE V sll_n(V a, unsigned n) noexcept {
        return reinterpret_cast<V>(reinterpret_cast<U>(a) << n);
    }

    // Lanes of b where m is set, of a elsewhere.
    static MVT_AVX2_INLINE V blend(Mask m, V a, V b) noexcept { return _mm256_blendv_epi8(a, b, m); }
    static MVT_AVX2_INLINE Mask eq(V a, V b) noexcept { return _mm256_cmpeq_epi64(a, b); }
    static MVT_AVX2_INLINE Mask any_bit(V a, V bits) noexcept {
        return mnot(_mm256_cmpeq_epi64(_mm256_and_si256(a, bits), _mm256_setzero_si256()));
    }
    static MVT_AVX2_INLINE Mask mand(Mask a, Mask b) noexcept { return _mm256_and_si256(a, b); }
    static MVT_AVX2_INLINE Mask mor(Mask a, Mask b) noexcept { return _mm256_or_si256(a, b); }
    static MVT_AVX2_INLINE Mask mnot(Mask a) noexcept { return _mm256_xor_si256(a, _mm256_set1_epi64x(-1)); }
    // Element idx_k & 7 of the eight 32-bit words at p in 32-bit element k
    // of the result: the permutation of a loaded register (VPERMD).
    static MVT_AVX2_INLINE V permute8(V idx, const uint32_t *p) noexcept {
        return _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const V *>(p)), idx);
    }
    static MVT_AVX2_INLINE V load(const uint64_t *p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const V *>(p));
    }
    static MVT_AVX2_INLINE void store(uint64_t *p, V a) noexcept { _mm256_storeu_si256(reinterpret_cast<V *>(p), a); }
    // Which lanes are set, as bits (public results only).
    static MVT_AVX2_INLINE unsigned mask_bits(Mask m) noexcept {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(m)));
    }
};

}  // namespace mvt::curve::lanes
