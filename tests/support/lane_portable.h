// A portable lane backend for the lane templates of src/sm2/curve/lanes/:
// the operations of the IFMA backend (ifma.h) in the compiler's vector
// extensions, eight 64-bit lanes, for any x86 or other processor. The tests
// run the lane code through it on machines without IFMA, and the
// constant-time check runs it under Valgrind, which executes no AVX-512: the
// lane code's structure (every branch and address it takes) is the same
// with either backend. Masks are vectors of all-ones or zero lanes; the
// 52 x 52-bit products are built from 26-bit halves; the permutation scans
// its sixteen entries with compare masks. No operation branches on a lane
// or indexes memory by one. A file that instantiates the lane templates
// with it is compiled with -Wno-psabi (GCC notes that 64-byte vectors would
// pass differently with AVX-512; they are all inline here).
#pragma once

#include <cstdint>
#include <cstring>

namespace mvt::curve::lanes {

struct Portable {
    static constexpr int kLanes = 8;
    using V = uint64_t __attribute__((vector_size(64)));
    using S = int64_t __attribute__((vector_size(64)));
    using Mask = V;  // lanes all-ones or zero

    static V zero() noexcept { return V{}; }
    static V set1(uint64_t x) noexcept { return V{} + x; }
    static V add(V a, V b) noexcept { return a + b; }
    static V sub(V a, V b) noexcept { return a - b; }
    static V band(V a, V b) noexcept { return a & b; }
    static V bor(V a, V b) noexcept { return a | b; }
    static V bxor(V a, V b) noexcept { return a ^ b; }
    template <int kBits>
    static V srl(V a) noexcept {
        return a >> kBits;
    }
    template <int kBits>
    static V sra(V a) noexcept {
        return reinterpret_cast<V>(reinterpret_cast<S>(a) >> kBits);
    }
    template <int kBits>
    static V sll(V a) noexcept {
        return a << kBits;
    }
    static V srl_n(V a, unsigned n) noexcept { return a >> n; }
    static V sll_n(V a, unsigned n) noexcept { return a << n; }

    // The low and high 52 bits of the product of the low 52 bits of a and
    // b: with the 128-bit product where the compiler has one, else from
    // 26-bit halves, x y = hh 2^52 + mid 2^26 + ll. Out of line: inlined in
    // every product the 32-bit build's code grows beyond what the compiler
    // digests in reasonable time.
    __attribute__((noinline)) static void product52(V &lo, V &hi, V a, V b) noexcept {
        const uint64_t m52 = (uint64_t{1} << 52) - 1;
#if defined(__SIZEOF_INT128__)
        for (int l = 0; l < kLanes; ++l) {
            const unsigned __int128 t = static_cast<unsigned __int128>(a[l] & m52) * (b[l] & m52);
            lo[l] = static_cast<uint64_t>(t) & m52;
            hi[l] = static_cast<uint64_t>(t >> 52);
        }
#else
        const V m26 = set1((uint64_t{1} << 26) - 1);
        const V x = a & m52, y = b & m52;
        const V x0 = x & m26, x1 = x >> 26, y0 = y & m26, y1 = y >> 26;
        const V mid = x0 * y1 + x1 * y0;              // < 2^53
        const V low = x0 * y0 + ((mid & m26) << 26);  // < 2^53
        lo = low & m52;
        hi = x1 * y1 + (mid >> 26) + (low >> 52);
#endif
    }
    static V madd_lo(V acc, V a, V b) noexcept {
        V lo, hi;
        product52(lo, hi, a, b);
        return acc + lo;
    }
    static V madd_hi(V acc, V a, V b) noexcept {
        V lo, hi;
        product52(lo, hi, a, b);
        return acc + hi;
    }

    static V blend(Mask m, V a, V b) noexcept { return (a & ~m) | (b & m); }
    static Mask eq(V a, V b) noexcept { return reinterpret_cast<V>(a == b); }
    static Mask any_bit(V a, V bits) noexcept { return reinterpret_cast<V>((a & bits) != 0); }
    static Mask mand(Mask a, Mask b) noexcept { return a & b; }
    static Mask mor(Mask a, Mask b) noexcept { return a | b; }
    static Mask mnot(Mask a) noexcept { return ~a; }
    static Mask mall() noexcept { return ~V{}; }
    // Entry idx_l & 15 of lo[0..7], hi[0..7]: every entry is taken under
    // its own compare mask.
    static V permute16(V idx, V lo, V hi) noexcept {
        const V want = idx & 15;
        V r = V{};
        for (int j = 0; j < 16; ++j) {
            const uint64_t entry = j < 8 ? lo[j] : hi[j - 8];
            r = blend(eq(want, set1(static_cast<uint64_t>(j))), r, set1(entry));
        }
        return r;
    }
    static V move_lanes(V a, const uint64_t idx[kLanes]) noexcept {  // public indices
        V r;
        for (int l = 0; l < kLanes; ++l) r[l] = a[idx[l] & (kLanes - 1)];
        return r;
    }
    static V load(const uint64_t *p) noexcept {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(uint64_t *p, V a) noexcept { std::memcpy(p, &a, sizeof a); }
    static V load_shared(const uint64_t *p) noexcept { return load(p); }
    // Public results and debug checks only.
    static unsigned mask_bits(Mask m) noexcept {
        unsigned bits = 0;
        for (int l = 0; l < kLanes; ++l) bits |= static_cast<unsigned>(m[l] & 1) << l;
        return bits;
    }
    static Mask mask_from_bits(unsigned bits) noexcept {
        V m = V{};
        for (int l = 0; l < kLanes; ++l) m[l] = 0 - static_cast<uint64_t>((bits >> l) & 1);
        return m;
    }
};

}  // namespace mvt::curve::lanes
