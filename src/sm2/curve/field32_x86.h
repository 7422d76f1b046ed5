// The 32-bit limb products and the reduction modulo p as x86 inline
// assembly: the compiler's code for limb32.h spills its carries through
// setb/movzbl and takes twice the instructions. Column by column (product
// scanning) with mull, so that the three-word column sum and the two
// multiply registers fit the six general registers of 32-bit x86 left
// beside the stack and frame pointers; operands and results are stack
// arrays addressed by the compiler. Only 32-bit instructions on 32-bit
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
    "movl " #i "*4+%[a], %%eax\n\t"                 \
    "mull " #j "*4+%[b]\n\t"                        \
    "addl %%eax, " c0 "\n\t"                        \
    "adcl %%edx, " c1 "\n\t"                        \
    "adcl $0, " c2 "\n\t"
// c2:c1:c0 += 2 a_i a_j.
#define MVT_P32X2_(i, j, c0, c1, c2)                 \
    "movl " #i "*4+%[a], %%eax\n\t"                 \
    "mull " #j "*4+%[a]\n\t"                        \
    "addl %%eax, " c0 "\n\t"                        \
    "adcl %%edx, " c1 "\n\t"                        \
    "adcl $0, " c2 "\n\t"                           \
    "addl %%eax, " c0 "\n\t"                        \
    "adcl %%edx, " c1 "\n\t"                        \
    "adcl $0, " c2 "\n\t"
// c2:c1:c0 += a_i^2.
#define MVT_S32_(i, c0, c1, c2)                      \
    "movl " #i "*4+%[a], %%eax\n\t"                 \
    "mull %%eax\n\t"                                \
    "addl %%eax, " c0 "\n\t"                        \
    "adcl %%edx, " c1 "\n\t"                        \
    "adcl $0, " c2 "\n\t"
// End of column k: t_k = c0, which then starts again from zero as the top
// word of the next column but one.
#define MVT_COL_END(k, c0)                          \
    "movl " c0 ", " #k "*4+%[t]\n\t"                \
    "xorl " c0 ", " c0 "\n\t"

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

// t = a * b, 512 bits. Always inlined, so that a, b and t are stack arrays
// the compiler addresses from the stack pointer: no register is left to hold
// their addresses.
__attribute__((always_inline)) inline void mul_wide_x86(uint32_t t[16], const uint32_t a[8],
                                                        const uint32_t b[8]) noexcept {
    // clang-format off
    __asm__(
        "xorl %%ebx, %%ebx\n\t"
        "xorl %%ecx, %%ecx\n\t"
        "xorl %%esi, %%esi\n\t"
        MVT_P32(0, 0, MVT_C0) MVT_COL_END(0, MVT_R0)
        MVT_P32(0, 1, MVT_C1) MVT_P32(1, 0, MVT_C1) MVT_COL_END(1, MVT_R1)
        MVT_P32(0, 2, MVT_C2) MVT_P32(1, 1, MVT_C2) MVT_P32(2, 0, MVT_C2) MVT_COL_END(2, MVT_R2)
        MVT_P32(0, 3, MVT_C0) MVT_P32(1, 2, MVT_C0) MVT_P32(2, 1, MVT_C0) MVT_P32(3, 0, MVT_C0)
        MVT_COL_END(3, MVT_R0)
        MVT_P32(0, 4, MVT_C1) MVT_P32(1, 3, MVT_C1) MVT_P32(2, 2, MVT_C1) MVT_P32(3, 1, MVT_C1)
        MVT_P32(4, 0, MVT_C1) MVT_COL_END(4, MVT_R1)
        MVT_P32(0, 5, MVT_C2) MVT_P32(1, 4, MVT_C2) MVT_P32(2, 3, MVT_C2) MVT_P32(3, 2, MVT_C2)
        MVT_P32(4, 1, MVT_C2) MVT_P32(5, 0, MVT_C2) MVT_COL_END(5, MVT_R2)
        MVT_P32(0, 6, MVT_C0) MVT_P32(1, 5, MVT_C0) MVT_P32(2, 4, MVT_C0) MVT_P32(3, 3, MVT_C0)
        MVT_P32(4, 2, MVT_C0) MVT_P32(5, 1, MVT_C0) MVT_P32(6, 0, MVT_C0) MVT_COL_END(6, MVT_R0)
        MVT_P32(0, 7, MVT_C1) MVT_P32(1, 6, MVT_C1) MVT_P32(2, 5, MVT_C1) MVT_P32(3, 4, MVT_C1)
        MVT_P32(4, 3, MVT_C1) MVT_P32(5, 2, MVT_C1) MVT_P32(6, 1, MVT_C1) MVT_P32(7, 0, MVT_C1)
        MVT_COL_END(7, MVT_R1)
        MVT_P32(1, 7, MVT_C2) MVT_P32(2, 6, MVT_C2) MVT_P32(3, 5, MVT_C2) MVT_P32(4, 4, MVT_C2)
        MVT_P32(5, 3, MVT_C2) MVT_P32(6, 2, MVT_C2) MVT_P32(7, 1, MVT_C2) MVT_COL_END(8, MVT_R2)
        MVT_P32(2, 7, MVT_C0) MVT_P32(3, 6, MVT_C0) MVT_P32(4, 5, MVT_C0) MVT_P32(5, 4, MVT_C0)
        MVT_P32(6, 3, MVT_C0) MVT_P32(7, 2, MVT_C0) MVT_COL_END(9, MVT_R0)
        MVT_P32(3, 7, MVT_C1) MVT_P32(4, 6, MVT_C1) MVT_P32(5, 5, MVT_C1) MVT_P32(6, 4, MVT_C1)
        MVT_P32(7, 3, MVT_C1) MVT_COL_END(10, MVT_R1)
        MVT_P32(4, 7, MVT_C2) MVT_P32(5, 6, MVT_C2) MVT_P32(6, 5, MVT_C2) MVT_P32(7, 4, MVT_C2)
        MVT_COL_END(11, MVT_R2)
        MVT_P32(5, 7, MVT_C0) MVT_P32(6, 6, MVT_C0) MVT_P32(7, 5, MVT_C0) MVT_COL_END(12, MVT_R0)
        MVT_P32(6, 7, MVT_C1) MVT_P32(7, 6, MVT_C1) MVT_COL_END(13, MVT_R1)
        MVT_P32(7, 7, MVT_C2) MVT_COL_END(14, MVT_R2)
        "movl %%ebx, 15*4+%[t]\n\t"
        : [t] "=m"(*reinterpret_cast<uint32_t(*)[16]>(t))
        : [a] "m"(*reinterpret_cast<const uint32_t(*)[8]>(a)), [b] "m"(*reinterpret_cast<const uint32_t(*)[8]>(b))
        : "eax", "edx", "ebx", "ecx", "esi", "cc");
    // clang-format on
}

// t = a^2, 512 bits: each cross product once, added twice.
__attribute__((always_inline)) inline void sqr_wide_x86(uint32_t t[16], const uint32_t a[8]) noexcept {
    // clang-format off
    __asm__(
        "xorl %%ebx, %%ebx\n\t"
        "xorl %%ecx, %%ecx\n\t"
        "xorl %%esi, %%esi\n\t"
        MVT_S32(0, MVT_C0) MVT_COL_END(0, MVT_R0)
        MVT_P32X2(0, 1, MVT_C1) MVT_COL_END(1, MVT_R1)
        MVT_P32X2(0, 2, MVT_C2) MVT_S32(1, MVT_C2) MVT_COL_END(2, MVT_R2)
        MVT_P32X2(0, 3, MVT_C0) MVT_P32X2(1, 2, MVT_C0) MVT_COL_END(3, MVT_R0)
        MVT_P32X2(0, 4, MVT_C1) MVT_P32X2(1, 3, MVT_C1) MVT_S32(2, MVT_C1) MVT_COL_END(4, MVT_R1)
        MVT_P32X2(0, 5, MVT_C2) MVT_P32X2(1, 4, MVT_C2) MVT_P32X2(2, 3, MVT_C2) MVT_COL_END(5, MVT_R2)
        MVT_P32X2(0, 6, MVT_C0) MVT_P32X2(1, 5, MVT_C0) MVT_P32X2(2, 4, MVT_C0) MVT_S32(3, MVT_C0)
        MVT_COL_END(6, MVT_R0)
        MVT_P32X2(0, 7, MVT_C1) MVT_P32X2(1, 6, MVT_C1) MVT_P32X2(2, 5, MVT_C1) MVT_P32X2(3, 4, MVT_C1)
        MVT_COL_END(7, MVT_R1)
        MVT_P32X2(1, 7, MVT_C2) MVT_P32X2(2, 6, MVT_C2) MVT_P32X2(3, 5, MVT_C2) MVT_S32(4, MVT_C2)
        MVT_COL_END(8, MVT_R2)
        MVT_P32X2(2, 7, MVT_C0) MVT_P32X2(3, 6, MVT_C0) MVT_P32X2(4, 5, MVT_C0) MVT_COL_END(9, MVT_R0)
        MVT_P32X2(3, 7, MVT_C1) MVT_P32X2(4, 6, MVT_C1) MVT_S32(5, MVT_C1) MVT_COL_END(10, MVT_R1)
        MVT_P32X2(4, 7, MVT_C2) MVT_P32X2(5, 6, MVT_C2) MVT_COL_END(11, MVT_R2)
        MVT_P32X2(5, 7, MVT_C0) MVT_S32(6, MVT_C0) MVT_COL_END(12, MVT_R0)
        MVT_P32X2(6, 7, MVT_C1) MVT_COL_END(13, MVT_R1)
        MVT_S32(7, MVT_C2) MVT_COL_END(14, MVT_R2)
        "movl %%ebx, 15*4+%[t]\n\t"
        : [t] "=m"(*reinterpret_cast<uint32_t(*)[16]>(t))
        : [a] "m"(*reinterpret_cast<const uint32_t(*)[8]>(a))
        : "eax", "edx", "ebx", "ecx", "esi", "cc");
    // clang-format on
}

// The column pass of redc (field32_inline.h) on t in place, with the
// subtractions made directly: the column sum is a signed two-word value,
// its high word the signed carry into the next column (so no bias). m_j
// replaces t_j (j < 8), the low words of the result replace t_8..t_15, and
// the top word (0 or 1) is returned.
__attribute__((always_inline)) inline uint32_t redc_columns_x86(uint32_t t[16]) noexcept {
    uint32_t top;
    // clang-format off
// c1:c0 += t_k (also m_k, stored in t_k), c1:c0 -= m_k.
#define MVT_ADD(k, c0, c1) "addl " #k "*4+%[t], " c0 "\n\tadcl $0, " c1 "\n\t"
#define MVT_SUB(k, c0, c1) "subl " #k "*4+%[t], " c0 "\n\tsbbl $0, " c1 "\n\t"
// t_k = c0; c0 then holds the sign of c1, the high word of the next column.
#define MVT_END(k, c0, c1) "movl " c0 ", " #k "*4+%[t]\n\tmovl " c1 ", " c0 "\n\tsarl $31, " c0 "\n\t"
#define MVT_A "%%ebx", "%%ecx"
#define MVT_B "%%ecx", "%%ebx"
#define MVT_ADD_(...) MVT_ADD(__VA_ARGS__)
#define MVT_SUB_(...) MVT_SUB(__VA_ARGS__)
#define MVT_END_(...) MVT_END(__VA_ARGS__)
    __asm__(
        "movl %[t], %%ebx\n\t"
        "xorl %%ecx, %%ecx\n\t"
        MVT_END_(0, MVT_A)
        MVT_ADD_(1, MVT_B) MVT_END_(1, MVT_B)
        MVT_ADD_(2, MVT_A) MVT_ADD_(0, MVT_A) MVT_END_(2, MVT_A)
        MVT_ADD_(3, MVT_B) MVT_ADD_(1, MVT_B) MVT_SUB_(0, MVT_B) MVT_END_(3, MVT_B)
        MVT_ADD_(4, MVT_A) MVT_ADD_(2, MVT_A) MVT_SUB_(1, MVT_A) MVT_END_(4, MVT_A)
        MVT_ADD_(5, MVT_B) MVT_ADD_(3, MVT_B) MVT_SUB_(2, MVT_B) MVT_END_(5, MVT_B)
        MVT_ADD_(6, MVT_A) MVT_ADD_(4, MVT_A) MVT_SUB_(3, MVT_A) MVT_END_(6, MVT_A)
        MVT_ADD_(7, MVT_B) MVT_ADD_(5, MVT_B) MVT_SUB_(4, MVT_B) MVT_SUB_(0, MVT_B) MVT_END_(7, MVT_B)
        MVT_ADD_(8, MVT_A) MVT_ADD_(6, MVT_A) MVT_ADD_(0, MVT_A) MVT_SUB_(5, MVT_A) MVT_SUB_(1, MVT_A)
        MVT_END_(8, MVT_A)
        MVT_ADD_(9, MVT_B) MVT_ADD_(7, MVT_B) MVT_ADD_(1, MVT_B) MVT_SUB_(6, MVT_B) MVT_SUB_(2, MVT_B)
        MVT_END_(9, MVT_B)
        MVT_ADD_(10, MVT_A) MVT_ADD_(2, MVT_A) MVT_SUB_(7, MVT_A) MVT_SUB_(3, MVT_A) MVT_END_(10, MVT_A)
        MVT_ADD_(11, MVT_B) MVT_ADD_(3, MVT_B) MVT_SUB_(4, MVT_B) MVT_END_(11, MVT_B)
        MVT_ADD_(12, MVT_A) MVT_ADD_(4, MVT_A) MVT_SUB_(5, MVT_A) MVT_END_(12, MVT_A)
        MVT_ADD_(13, MVT_B) MVT_ADD_(5, MVT_B) MVT_SUB_(6, MVT_B) MVT_END_(13, MVT_B)
        MVT_ADD_(14, MVT_A) MVT_ADD_(6, MVT_A) MVT_SUB_(7, MVT_A) MVT_END_(14, MVT_A)
        MVT_ADD_(15, MVT_B) MVT_ADD_(7, MVT_B)
        "movl %%ecx, 15*4+%[t]\n\t"
        "movl %%ebx, %[top]\n\t"
        : [t] "+m"(*reinterpret_cast<uint32_t(*)[16]>(t)), [top] "=r"(top)
        :
        : "ebx", "ecx", "cc");
#undef MVT_ADD
#undef MVT_SUB
#undef MVT_END
#undef MVT_A
#undef MVT_B
#undef MVT_ADD_
#undef MVT_SUB_
#undef MVT_END_
    // clang-format on
    return top;
}

}  // namespace mvt::curve::field_detail

#undef MVT_P32
#undef MVT_P32X2
#undef MVT_S32
#undef MVT_P32_
#undef MVT_P32X2_
#undef MVT_S32_
#undef MVT_COL_END
#undef MVT_R0
#undef MVT_R1
#undef MVT_R2
#undef MVT_C0
#undef MVT_C1
#undef MVT_C2

#endif  // __i386__ || __x86_64__
