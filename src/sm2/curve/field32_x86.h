// The Montgomery products modulo p with 32-bit limbs as x86 inline
// assembly: the compiler's code for limb32.h and redc spills its carries
// through setb/movzbl and takes more instructions. Column by column (product
// scanning) with mull, so that the three-word column sum and the two
// multiply registers fit the six general registers of 32-bit x86 left
// beside the stack and frame pointers; every word read or written is an
// operand of its own, addressed by the compiler (which may use a register
// or the stack pointer, so the templates do no address arithmetic). Only 32-bit instructions on 32-bit
// registers: the same code runs on x86-64, where the 32-bit limb build
// (MVT_FORCE_32BIT_LIMBS) tests it natively. Straight-line code, no branch,
// no secret address. MULX/ADX gains nothing here: a column sum is one
// carry chain, and two chains would need registers 32-bit x86 does not have.
// Included by field32_inline.h only.
#pragma once

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#define MVT_CURVE_X86_32 1

// clang-format off
// c2:c1:c0 += a_i * b_j.
#define MVT_P32_(i, j, c0, c1, c2)                   \
    "movl %[a" #i "], %%eax\n\t"                    \
    "mull %[b" #j "]\n\t"                           \
    "addl %%eax, " c0 "\n\t"                        \
    "adcl %%edx, " c1 "\n\t"                        \
    "adcl $0, " c2 "\n\t"
// c2:c1:c0 += 2 a_i a_j.
#define MVT_P32X2_(i, j, c0, c1, c2)                 \
    "movl %[a" #i "], %%eax\n\t"                    \
    "mull %[a" #j "]\n\t"                           \
    "addl %%eax, " c0 "\n\t"                        \
    "adcl %%edx, " c1 "\n\t"                        \
    "adcl $0, " c2 "\n\t"                           \
    "addl %%eax, " c0 "\n\t"                        \
    "adcl %%edx, " c1 "\n\t"                        \
    "adcl $0, " c2 "\n\t"
// c2:c1:c0 += a_i^2.
#define MVT_S32_(i, c0, c1, c2)                      \
    "movl %[a" #i "], %%eax\n\t"                    \
    "mull %%eax\n\t"                                \
    "addl %%eax, " c0 "\n\t"                        \
    "adcl %%edx, " c1 "\n\t"                        \
    "adcl $0, " c2 "\n\t"
// The register lists below expand before these pick their arguments.
#define MVT_P32(i, j, regs) MVT_P32_(i, j, regs)
#define MVT_P32X2(i, j, regs) MVT_P32X2_(i, j, regs)
#define MVT_S32(i, regs) MVT_S32_(i, regs)

#define MVT_R0 "%%ebx"
#define MVT_R1 "%%ecx"
#define MVT_R2 "%%esi"
// Column k's registers: c0 = R(k mod 3), c1 = R(k + 1 mod 3), c2 = R(k + 2 mod 3).
#define MVT_C0 MVT_R0, MVT_R1, MVT_R2
#define MVT_C1 MVT_R1, MVT_R2, MVT_R0
#define MVT_C2 MVT_R2, MVT_R0, MVT_R1
// clang-format on

namespace mvt::curve::field_detail {

// Montgomery products modulo p, the product and the reduction in one pass
// over the columns (redc of field32_inline.h folded into the product
// scanning). Always inlined, so that a, b and the results are mostly stack
// arrays the compiler addresses from the stack pointer. Column k takes its
// products, then +m_(k-2) + m_(k-8) - m_(k-3) - m_(k-7), the m_j kept in m;
// its low word is m_k (k < 8) or result word k - 8. The column sum is a
// signed three-word value (the subtractions), its high words the carry.
// Returns the top word (0 or 1) of the result low + 2^256 top < 2p.
// clang-format off
#define MVT_RADD_(j, c0, c1, c2)                    \
    "addl %[m" #j "], " c0 "\n\t"                   \
    "adcl $0, " c1 "\n\t"                          \
    "adcl $0, " c2 "\n\t"
#define MVT_RSUB_(j, c0, c1, c2)                    \
    "subl %[m" #j "], " c0 "\n\t"                   \
    "sbbl $0, " c1 "\n\t"                          \
    "sbbl $0, " c2 "\n\t"
// Column end: the low word to m_k or result word k; c0 then takes the sign
// of c2, the top word of the next column.
#define MVT_MEND_(k, c0, c1, c2)                    \
    "movl " c0 ", %[m" #k "]\n\t"                   \
    "movl " c2 ", " c0 "\n\t"                       \
    "sarl $31, " c0 "\n\t"
#define MVT_REND_(k, c0, c1, c2)                    \
    "movl " c0 ", %[r" #k "]\n\t"                   \
    "movl " c2 ", " c0 "\n\t"                       \
    "sarl $31, " c0 "\n\t"
#define MVT_RADD(j, regs) MVT_RADD_(j, regs)
#define MVT_RSUB(j, regs) MVT_RSUB_(j, regs)
#define MVT_MEND(k, regs) MVT_MEND_(k, regs)
#define MVT_REND(k, regs) MVT_REND_(k, regs)
// clang-format on

// One operand per word: [a3] "m"(a[3]) and so on. An asm statement takes at
// most 30 operands (an in-out operand counts twice), so the product runs as
// four statements (columns 0-7, 8-9, 10-11, 12-15) and the square as two;
// the column registers pass from one to the next as operands.
#define MVT_W(n, x, i) [n##i] "m"(x[i])
#define MVT_WOUT(n, x, i) [n##i] "=m"(x[i])
#define MVT_W1_7(n, x) \
    MVT_W(n, x, 1), MVT_W(n, x, 2), MVT_W(n, x, 3), MVT_W(n, x, 4), MVT_W(n, x, 5), MVT_W(n, x, 6), MVT_W(n, x, 7)
#define MVT_W0_7(n, x) MVT_W(n, x, 0), MVT_W1_7(n, x)
#define MVT_WOUT0_7(n, x)                                                                                             \
    MVT_WOUT(n, x, 0), MVT_WOUT(n, x, 1), MVT_WOUT(n, x, 2), MVT_WOUT(n, x, 3), MVT_WOUT(n, x, 4), MVT_WOUT(n, x, 5), \
        MVT_WOUT(n, x, 6), MVT_WOUT(n, x, 7)
#define MVT_COLUMN_REGS "+b"(c0), "+c"(c1), "+S"(c2)

__attribute__((always_inline)) inline uint32_t mont_mul_p_x86(uint32_t r[8], const uint32_t a[8],
                                                              const uint32_t b[8]) noexcept {
    uint32_t m[8], c0 = 0, c1 = 0, c2 = 0;
    // clang-format off
    __asm__(
        MVT_P32(0, 0, MVT_C0) MVT_MEND(0, MVT_C0)
        MVT_P32(0, 1, MVT_C1) MVT_P32(1, 0, MVT_C1) MVT_MEND(1, MVT_C1)
        MVT_P32(0, 2, MVT_C2) MVT_P32(1, 1, MVT_C2) MVT_P32(2, 0, MVT_C2) MVT_RADD(0, MVT_C2) MVT_MEND(2, MVT_C2)
        MVT_P32(0, 3, MVT_C0) MVT_P32(1, 2, MVT_C0) MVT_P32(2, 1, MVT_C0) MVT_P32(3, 0, MVT_C0) MVT_RADD(1, MVT_C0)
        MVT_RSUB(0, MVT_C0) MVT_MEND(3, MVT_C0)
        MVT_P32(0, 4, MVT_C1) MVT_P32(1, 3, MVT_C1) MVT_P32(2, 2, MVT_C1) MVT_P32(3, 1, MVT_C1) MVT_P32(4, 0, MVT_C1)
        MVT_RADD(2, MVT_C1) MVT_RSUB(1, MVT_C1) MVT_MEND(4, MVT_C1)
        MVT_P32(0, 5, MVT_C2) MVT_P32(1, 4, MVT_C2) MVT_P32(2, 3, MVT_C2) MVT_P32(3, 2, MVT_C2) MVT_P32(4, 1, MVT_C2)
        MVT_P32(5, 0, MVT_C2) MVT_RADD(3, MVT_C2) MVT_RSUB(2, MVT_C2) MVT_MEND(5, MVT_C2)
        MVT_P32(0, 6, MVT_C0) MVT_P32(1, 5, MVT_C0) MVT_P32(2, 4, MVT_C0) MVT_P32(3, 3, MVT_C0) MVT_P32(4, 2, MVT_C0)
        MVT_P32(5, 1, MVT_C0) MVT_P32(6, 0, MVT_C0) MVT_RADD(4, MVT_C0) MVT_RSUB(3, MVT_C0) MVT_MEND(6, MVT_C0)
        MVT_P32(0, 7, MVT_C1) MVT_P32(1, 6, MVT_C1) MVT_P32(2, 5, MVT_C1) MVT_P32(3, 4, MVT_C1) MVT_P32(4, 3, MVT_C1)
        MVT_P32(5, 2, MVT_C1) MVT_P32(6, 1, MVT_C1) MVT_P32(7, 0, MVT_C1) MVT_RADD(5, MVT_C1) MVT_RSUB(4, MVT_C1)
        MVT_RSUB(0, MVT_C1) MVT_MEND(7, MVT_C1)
        : MVT_WOUT0_7(m, m), MVT_COLUMN_REGS
        : MVT_W0_7(a, a), MVT_W0_7(b, b)
        : "eax", "edx", "cc");
    __asm__(
        MVT_P32(1, 7, MVT_C2) MVT_P32(2, 6, MVT_C2) MVT_P32(3, 5, MVT_C2) MVT_P32(4, 4, MVT_C2) MVT_P32(5, 3, MVT_C2)
        MVT_P32(6, 2, MVT_C2) MVT_P32(7, 1, MVT_C2) MVT_RADD(6, MVT_C2) MVT_RADD(0, MVT_C2) MVT_RSUB(5, MVT_C2)
        MVT_RSUB(1, MVT_C2) MVT_REND(0, MVT_C2)
        MVT_P32(2, 7, MVT_C0) MVT_P32(3, 6, MVT_C0) MVT_P32(4, 5, MVT_C0) MVT_P32(5, 4, MVT_C0) MVT_P32(6, 3, MVT_C0)
        MVT_P32(7, 2, MVT_C0) MVT_RADD(7, MVT_C0) MVT_RADD(1, MVT_C0) MVT_RSUB(6, MVT_C0) MVT_RSUB(2, MVT_C0)
        MVT_REND(1, MVT_C0)
        : MVT_WOUT(r, r, 0), MVT_WOUT(r, r, 1), MVT_COLUMN_REGS
        : MVT_W1_7(a, a), MVT_W1_7(b, b), MVT_W(m, m, 0), MVT_W(m, m, 1), MVT_W(m, m, 2), MVT_W(m, m, 5),
          MVT_W(m, m, 6), MVT_W(m, m, 7)
        : "eax", "edx", "cc");
    __asm__(
        MVT_P32(3, 7, MVT_C1) MVT_P32(4, 6, MVT_C1) MVT_P32(5, 5, MVT_C1) MVT_P32(6, 4, MVT_C1) MVT_P32(7, 3, MVT_C1)
        MVT_RADD(2, MVT_C1) MVT_RSUB(7, MVT_C1) MVT_RSUB(3, MVT_C1) MVT_REND(2, MVT_C1)
        MVT_P32(4, 7, MVT_C2) MVT_P32(5, 6, MVT_C2) MVT_P32(6, 5, MVT_C2) MVT_P32(7, 4, MVT_C2) MVT_RADD(3, MVT_C2)
        MVT_RSUB(4, MVT_C2) MVT_REND(3, MVT_C2)
        : MVT_WOUT(r, r, 2), MVT_WOUT(r, r, 3), MVT_COLUMN_REGS
        : MVT_W(a, a, 3), MVT_W(a, a, 4), MVT_W(a, a, 5), MVT_W(a, a, 6), MVT_W(a, a, 7), MVT_W(b, b, 3),
          MVT_W(b, b, 4), MVT_W(b, b, 5), MVT_W(b, b, 6), MVT_W(b, b, 7), MVT_W(m, m, 2), MVT_W(m, m, 3),
          MVT_W(m, m, 4), MVT_W(m, m, 7)
        : "eax", "edx", "cc");
    __asm__(
        MVT_P32(5, 7, MVT_C0) MVT_P32(6, 6, MVT_C0) MVT_P32(7, 5, MVT_C0) MVT_RADD(4, MVT_C0) MVT_RSUB(5, MVT_C0)
        MVT_REND(4, MVT_C0)
        MVT_P32(6, 7, MVT_C1) MVT_P32(7, 6, MVT_C1) MVT_RADD(5, MVT_C1) MVT_RSUB(6, MVT_C1) MVT_REND(5, MVT_C1)
        MVT_P32(7, 7, MVT_C2) MVT_RADD(6, MVT_C2) MVT_RSUB(7, MVT_C2) MVT_REND(6, MVT_C2)
        MVT_RADD(7, MVT_C0) MVT_REND(7, MVT_C0)
        : MVT_WOUT(r, r, 4), MVT_WOUT(r, r, 5), MVT_WOUT(r, r, 6), MVT_WOUT(r, r, 7), MVT_COLUMN_REGS
        : MVT_W(a, a, 5), MVT_W(a, a, 6), MVT_W(a, a, 7), MVT_W(b, b, 5), MVT_W(b, b, 6), MVT_W(b, b, 7),
          MVT_W(m, m, 4), MVT_W(m, m, 5), MVT_W(m, m, 6), MVT_W(m, m, 7)
        : "eax", "edx", "cc");
    // clang-format on
    return c1;  // the top word, left in ecx by the last column
}

// The same for a^2.
__attribute__((always_inline)) inline uint32_t mont_sqr_p_x86(uint32_t r[8], const uint32_t a[8]) noexcept {
    uint32_t m[8], c0 = 0, c1 = 0, c2 = 0;
    // clang-format off
    __asm__(
        MVT_S32(0, MVT_C0) MVT_MEND(0, MVT_C0)
        MVT_P32X2(0, 1, MVT_C1) MVT_MEND(1, MVT_C1)
        MVT_P32X2(0, 2, MVT_C2) MVT_S32(1, MVT_C2) MVT_RADD(0, MVT_C2) MVT_MEND(2, MVT_C2)
        MVT_P32X2(0, 3, MVT_C0) MVT_P32X2(1, 2, MVT_C0) MVT_RADD(1, MVT_C0) MVT_RSUB(0, MVT_C0) MVT_MEND(3, MVT_C0)
        MVT_P32X2(0, 4, MVT_C1) MVT_P32X2(1, 3, MVT_C1) MVT_S32(2, MVT_C1) MVT_RADD(2, MVT_C1) MVT_RSUB(1, MVT_C1)
        MVT_MEND(4, MVT_C1)
        MVT_P32X2(0, 5, MVT_C2) MVT_P32X2(1, 4, MVT_C2) MVT_P32X2(2, 3, MVT_C2) MVT_RADD(3, MVT_C2)
        MVT_RSUB(2, MVT_C2) MVT_MEND(5, MVT_C2)
        MVT_P32X2(0, 6, MVT_C0) MVT_P32X2(1, 5, MVT_C0) MVT_P32X2(2, 4, MVT_C0) MVT_S32(3, MVT_C0)
        MVT_RADD(4, MVT_C0) MVT_RSUB(3, MVT_C0) MVT_MEND(6, MVT_C0)
        MVT_P32X2(0, 7, MVT_C1) MVT_P32X2(1, 6, MVT_C1) MVT_P32X2(2, 5, MVT_C1) MVT_P32X2(3, 4, MVT_C1)
        MVT_RADD(5, MVT_C1) MVT_RSUB(4, MVT_C1) MVT_RSUB(0, MVT_C1) MVT_MEND(7, MVT_C1)
        : MVT_WOUT0_7(m, m), MVT_COLUMN_REGS
        : MVT_W0_7(a, a)
        : "eax", "edx", "cc");
    __asm__(
        MVT_P32X2(1, 7, MVT_C2) MVT_P32X2(2, 6, MVT_C2) MVT_P32X2(3, 5, MVT_C2) MVT_S32(4, MVT_C2)
        MVT_RADD(6, MVT_C2) MVT_RADD(0, MVT_C2) MVT_RSUB(5, MVT_C2) MVT_RSUB(1, MVT_C2) MVT_REND(0, MVT_C2)
        MVT_P32X2(2, 7, MVT_C0) MVT_P32X2(3, 6, MVT_C0) MVT_P32X2(4, 5, MVT_C0) MVT_RADD(7, MVT_C0)
        MVT_RADD(1, MVT_C0) MVT_RSUB(6, MVT_C0) MVT_RSUB(2, MVT_C0) MVT_REND(1, MVT_C0)
        MVT_P32X2(3, 7, MVT_C1) MVT_P32X2(4, 6, MVT_C1) MVT_S32(5, MVT_C1) MVT_RADD(2, MVT_C1) MVT_RSUB(7, MVT_C1)
        MVT_RSUB(3, MVT_C1) MVT_REND(2, MVT_C1)
        MVT_P32X2(4, 7, MVT_C2) MVT_P32X2(5, 6, MVT_C2) MVT_RADD(3, MVT_C2) MVT_RSUB(4, MVT_C2) MVT_REND(3, MVT_C2)
        MVT_P32X2(5, 7, MVT_C0) MVT_S32(6, MVT_C0) MVT_RADD(4, MVT_C0) MVT_RSUB(5, MVT_C0) MVT_REND(4, MVT_C0)
        MVT_P32X2(6, 7, MVT_C1) MVT_RADD(5, MVT_C1) MVT_RSUB(6, MVT_C1) MVT_REND(5, MVT_C1)
        MVT_S32(7, MVT_C2) MVT_RADD(6, MVT_C2) MVT_RSUB(7, MVT_C2) MVT_REND(6, MVT_C2)
        MVT_RADD(7, MVT_C0) MVT_REND(7, MVT_C0)
        : MVT_WOUT0_7(r, r), MVT_COLUMN_REGS
        : MVT_W1_7(a, a), MVT_W0_7(m, m)
        : "eax", "edx", "cc");
    // clang-format on
    return c1;
}

}  // namespace mvt::curve::field_detail

#undef MVT_P32
#undef MVT_P32X2
#undef MVT_S32
#undef MVT_P32_
#undef MVT_RADD
#undef MVT_RSUB
#undef MVT_MEND
#undef MVT_REND
#undef MVT_RADD_
#undef MVT_RSUB_
#undef MVT_MEND_
#undef MVT_REND_
#undef MVT_P32X2_
#undef MVT_S32_
#undef MVT_W
#undef MVT_WOUT
#undef MVT_W1_7
#undef MVT_W0_7
#undef MVT_WOUT0_7
#undef MVT_COLUMN_REGS
#undef MVT_R0
#undef MVT_R1
#undef MVT_R2
#undef MVT_C0
#undef MVT_C1
#undef MVT_C2

#endif  // __i386__ || __x86_64__
