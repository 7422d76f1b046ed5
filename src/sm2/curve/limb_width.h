// The limb width of the curve arithmetic, a build choice: four 64-bit limbs
// where the compiler has a 128-bit product (x86-64, aarch64), eight 32-bit
// limbs otherwise (i686 and any other 32-bit target). MVT_LIMBS32 (CMake
// MVT_FORCE_32BIT_LIMBS) builds the 32-bit arithmetic on a 64-bit host, so
// that it gets native tests and sanitizers. Either way a field element or a
// scalar is stored as its 256-bit value in uint64_t v[4] (little-endian
// limbs): the point code, the tables and the tests see one representation.
#pragma once

#if defined(__SIZEOF_INT128__) && !defined(MVT_LIMBS32)
#define MVT_CURVE_LIMB64 1
#else
#define MVT_CURVE_LIMB32 1
#endif
