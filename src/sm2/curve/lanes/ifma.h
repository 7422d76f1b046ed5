// The AVX-512 IFMA lane backend: the handful of vector operations the lane
// arithmetic (lane_field.h and the headers beside it) is written in, eight
// 64-bit lanes to a register. Every operation is a register operation of
// fixed latency whatever the data: additions, shifts, logic, the 52-bit
// multiply-adds vpmadd52luq/huq, compares into mask registers, masked
// blends, and a two-register permutation whose index selects a register
// lane, never a memory address.
//
// Include this header, and the templates that are instantiated with it, only
// inside a region compiled for AVX-512 F and IFMA (MVT_LANES_IFMA_BEGIN /
// MVT_LANES_IFMA_END around the includes, after every other include), and
// call what they compile only where cpu::has(kAvx512f | kAvx512ifma).
#pragma once

#if !defined(__x86_64__) && !defined(__i386__)
#error "the IFMA lanes are x86 code"
#endif

#include <immintrin.h>

#include <cstdint>

namespace mvt::curve::lanes {

struct Ifma {
    static constexpr int kLanes = 8;
    using V = __m512i;      // eight signed 64-bit elements
    using Mask = __mmask8;  // bit l for lane l
    using U = unsigned long long __attribute__((vector_size(64)));

    static V zero() noexcept { return _mm512_setzero_si512(); }
    static V set1(uint64_t x) noexcept { return _mm512_set1_epi64(static_cast<long long>(x)); }
    static V add(V a, V b) noexcept { return _mm512_add_epi64(a, b); }
    static V sub(V a, V b) noexcept { return _mm512_sub_epi64(a, b); }
    static V band(V a, V b) noexcept { return _mm512_and_si512(a, b); }
    static V bor(V a, V b) noexcept { return _mm512_or_si512(a, b); }
    static V bxor(V a, V b) noexcept { return _mm512_xor_si512(a, b); }
    // Shifts as vector operations of the compiler (vpsrlq, vpsraq, vpsllq):
    // GCC 12's shift intrinsics take an undefined source that -Wuninitialized
    // reports.
    template <int kBits>
    static V srl(V a) noexcept {
        return reinterpret_cast<V>(reinterpret_cast<U>(a) >> kBits);
    }
    template <int kBits>
    static V sra(V a) noexcept {
        return a >> kBits;  // the elements are signed: an arithmetic shift
    }
    template <int kBits>
    static V sll(V a) noexcept {
        return reinterpret_cast<V>(reinterpret_cast<U>(a) << kBits);
    }
    // Shifts by a public count below 64.
    static V srl_n(V a, unsigned n) noexcept { return reinterpret_cast<V>(reinterpret_cast<U>(a) >> n); }
    static V sll_n(V a, unsigned n) noexcept { return reinterpret_cast<V>(reinterpret_cast<U>(a) << n); }
    // acc + the low (madd_lo) or high (madd_hi) 52 bits of the 104-bit
    // product of the low 52 bits of a and b.
    static V madd_lo(V acc, V a, V b) noexcept { return _mm512_madd52lo_epu64(acc, a, b); }
    static V madd_hi(V acc, V a, V b) noexcept { return _mm512_madd52hi_epu64(acc, a, b); }
    // Lanes of b where m is set, of a elsewhere.
    static V blend(Mask m, V a, V b) noexcept { return _mm512_mask_blend_epi64(m, a, b); }
    static Mask eq(V a, V b) noexcept { return _mm512_cmpeq_epu64_mask(a, b); }
    static Mask any_bit(V a, V bits) noexcept { return _mm512_test_epi64_mask(a, bits); }
    static Mask mand(Mask a, Mask b) noexcept { return static_cast<Mask>(a & b); }
    static Mask mor(Mask a, Mask b) noexcept { return static_cast<Mask>(a | b); }
    static Mask mnot(Mask a) noexcept { return static_cast<Mask>(~a); }
    static Mask mall() noexcept { return static_cast<Mask>(0xff); }
    // Lane l of the result is entry idx_l (bits 0..3) of the 16 words lo, hi.
    static V permute16(V idx, V lo, V hi) noexcept { return _mm512_permutex2var_epi64(lo, idx, hi); }
    // Lane l of the result is lane idx[l] of a: a public rearrangement.
    static V move_lanes(V a, const uint64_t idx[kLanes]) noexcept {
        return _mm512_permutex2var_epi64(a, _mm512_loadu_si512(idx),
                                         a);  // (one source twice: GCC 12 warns of the other form)
    }
    static V load(const uint64_t *p) noexcept { return _mm512_loadu_si512(p); }
    // Eight words for every group of eight lanes (a table row's entries).
    static V load_shared(const uint64_t *p) noexcept { return _mm512_loadu_si512(p); }
    static void store(uint64_t *p, V a) noexcept { _mm512_storeu_si512(p, a); }
    // Which lanes are set, as bits (public results only).
    static unsigned mask_bits(Mask m) noexcept { return m; }
    static Mask mask_from_bits(unsigned bits) noexcept { return static_cast<Mask>(bits); }
};

}  // namespace mvt::curve::lanes

namespace mvt::curve::lanes {

// Two independent groups of eight lanes in each operation, the second
// group's instruction beside the first's: a formula's chain of dependent
// products then has a second chain to overlap with, and the multipliers
// stay busy (one group alone waits on the latency of its products).
struct Ifma2 {
    static constexpr int kLanes = 16;
    struct V {
        __m512i a, b;
    };
    struct Mask {
        __mmask8 a, b;
    };
    using I = Ifma;

    static V zero() noexcept { return V{I::zero(), I::zero()}; }
    static V set1(uint64_t x) noexcept {
        const __m512i v = I::set1(x);
        return V{v, v};
    }
    static V add(V x, V y) noexcept { return V{I::add(x.a, y.a), I::add(x.b, y.b)}; }
    static V sub(V x, V y) noexcept { return V{I::sub(x.a, y.a), I::sub(x.b, y.b)}; }
    static V band(V x, V y) noexcept { return V{I::band(x.a, y.a), I::band(x.b, y.b)}; }
    static V bor(V x, V y) noexcept { return V{I::bor(x.a, y.a), I::bor(x.b, y.b)}; }
    static V bxor(V x, V y) noexcept { return V{I::bxor(x.a, y.a), I::bxor(x.b, y.b)}; }
    template <int kBits>
    static V srl(V x) noexcept {
        return V{I::srl<kBits>(x.a), I::srl<kBits>(x.b)};
    }
    template <int kBits>
    static V sra(V x) noexcept {
        return V{I::sra<kBits>(x.a), I::sra<kBits>(x.b)};
    }
    template <int kBits>
    static V sll(V x) noexcept {
        return V{I::sll<kBits>(x.a), I::sll<kBits>(x.b)};
    }
    static V srl_n(V x, unsigned n) noexcept { return V{I::srl_n(x.a, n), I::srl_n(x.b, n)}; }
    static V sll_n(V x, unsigned n) noexcept { return V{I::sll_n(x.a, n), I::sll_n(x.b, n)}; }
    static V madd_lo(V acc, V x, V y) noexcept { return V{I::madd_lo(acc.a, x.a, y.a), I::madd_lo(acc.b, x.b, y.b)}; }
    static V madd_hi(V acc, V x, V y) noexcept { return V{I::madd_hi(acc.a, x.a, y.a), I::madd_hi(acc.b, x.b, y.b)}; }
    static V blend(Mask m, V x, V y) noexcept { return V{I::blend(m.a, x.a, y.a), I::blend(m.b, x.b, y.b)}; }
    static Mask eq(V x, V y) noexcept { return Mask{I::eq(x.a, y.a), I::eq(x.b, y.b)}; }
    static Mask any_bit(V x, V bits) noexcept { return Mask{I::any_bit(x.a, bits.a), I::any_bit(x.b, bits.b)}; }
    static Mask mand(Mask x, Mask y) noexcept { return Mask{I::mand(x.a, y.a), I::mand(x.b, y.b)}; }
    static Mask mor(Mask x, Mask y) noexcept { return Mask{I::mor(x.a, y.a), I::mor(x.b, y.b)}; }
    static Mask mnot(Mask x) noexcept { return Mask{I::mnot(x.a), I::mnot(x.b)}; }
    static Mask mall() noexcept { return Mask{I::mall(), I::mall()}; }
    static V permute16(V idx, V lo, V hi) noexcept {
        return V{I::permute16(idx.a, lo.a, hi.a), I::permute16(idx.b, lo.b, hi.b)};
    }
    // 16 consecutive words: lanes 0..7, then 8..15.
    static V load(const uint64_t *p) noexcept { return V{I::load(p), I::load(p + 8)}; }
    static V load_shared(const uint64_t *p) noexcept {
        const __m512i v = I::load(p);
        return V{v, v};
    }
    static void store(uint64_t *p, V x) noexcept {
        I::store(p, x.a);
        I::store(p + 8, x.b);
    }
    static unsigned mask_bits(Mask m) noexcept { return I::mask_bits(m.a) | (I::mask_bits(m.b) << 8); }
    static Mask mask_from_bits(unsigned bits) noexcept {
        return Mask{I::mask_from_bits(bits & 0xff), I::mask_from_bits(bits >> 8)};
    }
};

}  // namespace mvt::curve::lanes
