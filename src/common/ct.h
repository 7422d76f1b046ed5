// Constant-time helpers. Masks are all-ones or all-zero words; value_barrier
// hides a value from the optimiser so that mask arithmetic is not turned back
// into a branch.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(MVT_CONSTTIME_CHECK)
#include <valgrind/memcheck.h>
// Secret bytes are marked undefined: memcheck then reports every branch and
// every address computed from them.
#define CONSTTIME_SECRET(p, len) VALGRIND_MAKE_MEM_UNDEFINED((p), (len))
#define CONSTTIME_DECLASSIFY(p, len) VALGRIND_MAKE_MEM_DEFINED((p), (len))
#else
#define CONSTTIME_SECRET(p, len) ((void)(p), (void)(len))
#define CONSTTIME_DECLASSIFY(p, len) ((void)(p), (void)(len))
#endif

namespace mvt::ct {

template <typename T>
inline T value_barrier(T v) noexcept {
    __asm__("" : "+r"(v));
    return v;
}

// v, now public: for a value computed from secrets whose outcome the caller
// may learn (a retry, the call's result). One expression, so that the
// value's use stands where it is declassified:
// `if (ct::declassify(scalar_is_zero(r))) continue;`.
template <typename T>
inline T declassify(T v) noexcept {
    CONSTTIME_DECLASSIFY(&v, sizeof v);
    return v;
}

// All-ones when x != 0, else 0.
inline uint64_t mask_nonzero_u64(uint64_t x) noexcept {
    x = value_barrier(x);
    return 0 - ((x | (0 - x)) >> 63);
}
inline uint64_t mask_zero_u64(uint64_t x) noexcept { return ~mask_nonzero_u64(x); }
inline uint32_t mask_nonzero_u32(uint32_t x) noexcept {
    x = value_barrier(x);
    return 0u - ((x | (0u - x)) >> 31);
}
inline uint32_t mask_zero_u32(uint32_t x) noexcept { return ~mask_nonzero_u32(x); }
inline uint32_t mask_eq_u32(uint32_t a, uint32_t b) noexcept { return mask_zero_u32(a ^ b); }

// mask ? a : b
inline uint32_t select_u32(uint32_t mask, uint32_t a, uint32_t b) noexcept {
    mask = value_barrier(mask);
    return (a & mask) | (b & ~mask);
}

// 1 when the len bytes at a and b are equal, else 0; reads every byte.
inline int memeq(const void *a, const void *b, std::size_t len) noexcept {
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    uint32_t d = 0;
    for (std::size_t i = 0; i < len; ++i) d |= static_cast<uint32_t>(x[i] ^ y[i]);
    return static_cast<int>(mask_zero_u32(d) & 1u);
}

// 1 when every byte is zero, else 0; reads every byte.
inline int is_all_zero(const void *p, std::size_t len) noexcept {
    const unsigned char *x = static_cast<const unsigned char *>(p);
    uint32_t d = 0;
    for (std::size_t i = 0; i < len; ++i) d |= x[i];
    return static_cast<int>(mask_zero_u32(d) & 1u);
}

}  // namespace mvt::ct
