/*
 * Zeroes memory by a platform call the compiler must keep, or by volatile writes elsewhere.
 */
#include "common/secure_wipe.h"

#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace mvt {

void secure_wipe(void *p, std::size_t len) noexcept {
    if (p == nullptr || len == 0) return;
#if defined(_WIN32)
    SecureZeroMemory(p, len);
#elif defined(__GLIBC__)
    explicit_bzero(p, len);
#else
    volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
    while (len--) *v++ = 0;
    // Makes the compiler assume that the memory at p is read here.
    __asm__ __volatile__("" : : "r"(p) : "memory");
#endif
}

}  // namespace mvt
