// MULX/ADCX/ADOX Montgomery products modulo p and modulo n as inline
// assembly, so that a point formula pays no call, no saved registers and no
// result reload per product (BMI2 + ADX, x86_64; chosen at run time by
// field_inline.h and scalar.cpp through the CPU-feature module). The same
// functions as the portable code of limb.h and field_inline.h; straight-line
// code, no branch, no secret address. Inline assembly binds its registers
// through the compiler, so it is the same on every x86_64 ABI. Included by
// field_inline.h only.
//
// Registers: a in rsi, b in rcx; t0..t7 (the 512-bit product) in r8..r15;
// rax, rbx, rdx, rdi scratch (rdi: the zero register of the rows modulo n,
// the carry of a round modulo p). The result is left in r12..r15.
//
// Modulo p the reduction needs no product: p == -1 mod 2^64, so a round's
// multiplier is the low limb m itself, and m (p + 1) / 2^64 =
// m (2^192 - 2^160 - 2^32 + 1) = [m, 0, 0, m] - [v, u, v, u] (v = m << 32,
// u = m >> 32, limbs low first) comes from two shifts and one borrow chain.
// Measured on AMD Zen 4, a MULX takes the issue slots of about three
// additions, and the product is bound by the sum of its operations rather
// than by its latency: the code below is written for few operations.
#pragma once

#include <cstdint>

#include "sm2/curve/domain.h"

// clang-format off
// t_i..t_(i+4) += a * b_i (i >= 1): low words on the OF chain, high words on
// the CF chain; t_(i+4) is fresh and takes both chains' carries and c, and
// a * b_i + t + c < 2^(64(i+5)) (c 0 or 1, owed to t_(i+4)), so it never
// overflows. z is zeroed first (which clears both flags).
#define MVT_FE_ROWC(bi, z, c, t0, t1, t2, t3, t4)     \
    "movq " bi "(%%rcx), %%rdx\n\t"                  \
    "xorq " z ", " z "\n\t"                         \
    "mulxq 0(%%rsi), %%rax, %%rbx\n\t"                \
    "adoxq %%rax, " t0 "\n\t"                       \
    "adcxq %%rbx, " t1 "\n\t"                       \
    "mulxq 8(%%rsi), %%rax, %%rbx\n\t"                \
    "adoxq %%rax, " t1 "\n\t"                       \
    "adcxq %%rbx, " t2 "\n\t"                       \
    "mulxq 16(%%rsi), %%rax, %%rbx\n\t"               \
    "adoxq %%rax, " t2 "\n\t"                       \
    "adcxq %%rbx, " t3 "\n\t"                       \
    "mulxq 24(%%rsi), %%rax, " t4 "\n\t"             \
    "adoxq %%rax, " t3 "\n\t"                       \
    "adcxq " c ", " t4 "\n\t"                       \
    "adoxq " z ", " t4 "\n\t"
// The same with nothing owed: rdi the zero register.
#define MVT_FE_ROW(bi, t0, t1, t2, t3, t4) MVT_FE_ROWC(bi, "%%rdi", "%%rdi", t0, t1, t2, t3, t4)

// r8..r12 = a * b_0.
#define MVT_FE_ROW0                                   \
    "movq 0(%%rcx), %%rdx\n\t"                       \
    "mulxq 0(%%rsi), %%r8, %%r9\n\t"                  \
    "mulxq 8(%%rsi), %%rax, %%r10\n\t"                \
    "addq %%rax, %%r9\n\t"                           \
    "mulxq 16(%%rsi), %%rax, %%r11\n\t"               \
    "adcq %%rax, %%r10\n\t"                          \
    "mulxq 24(%%rsi), %%rax, %%r12\n\t"               \
    "adcq %%rax, %%r11\n\t"                          \
    "adcq $0, %%r12\n\t"

#define MVT_FE_PRODUCT                                \
    MVT_FE_ROW0                                       \
    MVT_FE_ROW("8", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13")   \
    MVT_FE_ROW("16", "%%r10", "%%r11", "%%r12", "%%r13", "%%r14") \
    MVT_FE_ROW("24", "%%r11", "%%r12", "%%r13", "%%r14", "%%r15")

// The product modulo p with its reduction interleaved: row i (t_i..t_(i+4) +=
// a * b_i), then round i, which clears t_i into t_(i+1)..t_(i+4) and leaves
// the carry c_i (0 or 1) owed to t_(i+5) in rdi; row i + 1 takes it on its
// CF chain into its fresh top limb, with t_i's register (free by then) as
// its zero register. After round i the window c_i:t_(i+1)..
// t_(i+4) is (a (b mod 2^(64(i+1))) + M_i p) / 2^(64(i+1)) < a + p < 2p, so
// after row i + 1 it is below 2p + p 2^64 < 2^320 and the top limb never
// overflows.
//
// One round, m = t_i: t + m p clears t_i, and (t + m p) / 2^64 adds
// w = m (p + 1) / 2^64 to t_(i+1)..t_(i+4). Its limbs come from one borrow
// chain, x0 = m - v, x1 = -u - b, x2 = -v - b, x3 = m - u - b (x1, x2 from
// zeroed registers, x3 in m's register), then one carry chain adds them; its
// carry out is c_i, caught in rdi (zeroed first; the zero idiom breaks the
// flags, which hold nothing yet). cnt holds the shift count 32.
#define MVT_FE_PROUND(cnt, x1, x2, t0, t1, t2, t3, t4) \
    "xorl %%edi, %%edi\n\t"                         \
    "xorq " x1 ", " x1 "\n\t"                       \
    "xorq " x2 ", " x2 "\n\t"                       \
    "shlxq " cnt ", " t0 ", %%rax\n\t"              \
    "shrxq " cnt ", " t0 ", %%rbx\n\t"              \
    "movq " t0 ", %%rdx\n\t"                        \
    "subq %%rax, %%rdx\n\t"                          \
    "sbbq %%rbx, " x1 "\n\t"                        \
    "sbbq %%rax, " x2 "\n\t"                        \
    "sbbq %%rbx, " t0 "\n\t"                        \
    "addq %%rdx, " t1 "\n\t"                        \
    "adcq " x1 ", " t2 "\n\t"                       \
    "adcq " x2 ", " t3 "\n\t"                       \
    "adcq " t0 ", " t4 "\n\t"                       \
    "adcq $0, %%rdi\n\t"

// r12..r15 = a * b / 2^256 mod p from rsi = a, rcx = b.
#define MVT_FE_MUL_P                                  \
    MVT_FE_ROW0                                       \
    "movl $32, %%r15d\n\t"                           \
    MVT_FE_PROUND("%%r15", "%%r13", "%%r14", "%%r8", "%%r9", "%%r10", "%%r11", "%%r12") \
    MVT_FE_ROWC("8", "%%r8", "%%rdi", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13")  \
    MVT_FE_PROUND("%%r15", "%%r8", "%%r14", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13") \
    MVT_FE_ROWC("16", "%%r9", "%%rdi", "%%r10", "%%r11", "%%r12", "%%r13", "%%r14") \
    MVT_FE_PROUND("%%r15", "%%r8", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13", "%%r14") \
    MVT_FE_ROWC("24", "%%r10", "%%rdi", "%%r11", "%%r12", "%%r13", "%%r14", "%%r15") \
    "movl $32, %%ecx\n\t"                            \
    MVT_FE_PROUND("%%rcx", "%%r8", "%%r9", "%%r11", "%%r12", "%%r13", "%%r14", "%%r15") \
    /* c:r15..r12 < 2p (c in rdi): subtract p, keep the difference unless \
       c:r15..r12 - p borrows */                                         \
    "movq %%r12, %%rax\n\t"                          \
    "subq $-1, %%rax\n\t"                           \
    "movq %%r13, %%rbx\n\t"                          \
    "sbbq %[p1], %%rbx\n\t"                          \
    "movq %%r14, %%rdx\n\t"                          \
    "sbbq $-1, %%rdx\n\t"                           \
    "movq %%r15, %%rsi\n\t"                          \
    "sbbq %[p3], %%rsi\n\t"                          \
    "sbbq $0, %%rdi\n\t"                            \
    "cmovncq %%rax, %%r12\n\t"                       \
    "cmovncq %%rbx, %%r13\n\t"                       \
    "cmovncq %%rdx, %%r14\n\t"                       \
    "cmovncq %%rsi, %%r15\n\t"

// a^2 from rsi = a: six cross products, doubled on the CF chain while the
// squares go in on the OF chain.
#define MVT_FE_SQUARE                                 \
    "movq 0(%%rsi), %%rdx\n\t"                       \
    "mulxq 8(%%rsi), %%r9, %%r10\n\t"                 \
    "mulxq 16(%%rsi), %%rax, %%r11\n\t"               \
    "addq %%rax, %%r10\n\t"                          \
    "mulxq 24(%%rsi), %%rax, %%r12\n\t"               \
    "adcq %%rax, %%r11\n\t"                          \
    "adcq $0, %%r12\n\t"                            \
    "movq 8(%%rsi), %%rdx\n\t"                       \
    "xorl %%edi, %%edi\n\t"                          \
    "mulxq 16(%%rsi), %%rax, %%rbx\n\t"               \
    "adoxq %%rax, %%r11\n\t"                         \
    "adcxq %%rbx, %%r12\n\t"                         \
    "mulxq 24(%%rsi), %%rax, %%r13\n\t"               \
    "adoxq %%rax, %%r12\n\t"                         \
    "adcxq %%rdi, %%r13\n\t"                         \
    "adoxq %%rdi, %%r13\n\t"                         \
    "movq 16(%%rsi), %%rdx\n\t"                      \
    "mulxq 24(%%rsi), %%rax, %%r14\n\t"               \
    "addq %%rax, %%r13\n\t"                          \
    "adcq $0, %%r14\n\t"                            \
    "xorl %%r15d, %%r15d\n\t"                        \
    "movq 0(%%rsi), %%rdx\n\t"                       \
    "mulxq %%rdx, %%r8, %%rbx\n\t"                    \
    "adcxq %%r9, %%r9\n\t"                           \
    "adoxq %%rbx, %%r9\n\t"                          \
    "movq 8(%%rsi), %%rdx\n\t"                       \
    "mulxq %%rdx, %%rax, %%rbx\n\t"                   \
    "adcxq %%r10, %%r10\n\t"                         \
    "adoxq %%rax, %%r10\n\t"                         \
    "adcxq %%r11, %%r11\n\t"                         \
    "adoxq %%rbx, %%r11\n\t"                         \
    "movq 16(%%rsi), %%rdx\n\t"                      \
    "mulxq %%rdx, %%rax, %%rbx\n\t"                   \
    "adcxq %%r12, %%r12\n\t"                         \
    "adoxq %%rax, %%r12\n\t"                         \
    "adcxq %%r13, %%r13\n\t"                         \
    "adoxq %%rbx, %%r13\n\t"                         \
    "movq 24(%%rsi), %%rdx\n\t"                      \
    "mulxq %%rdx, %%rax, %%rbx\n\t"                   \
    "adcxq %%r14, %%r14\n\t"                         \
    "adoxq %%rax, %%r14\n\t"                         \
    "adcxq %%r15, %%r15\n\t"                         \
    "adoxq %%rbx, %%r15\n\t"

// The reduction of a full 512-bit t < p 2^256 (after the squaring): the
// rounds of the product above, one after the other. The carry c_i (0 or
// 1) of round i is owed to t_(i+5), the top limb of round i + 1, and stays
// in CF across the shifts (which leave the flags alone): x3 + c_i is taken
// as m + c_i - u - b, which may wrap in between but not in the end, since
// x3 = m - u - b <= 2^64 - 2 (the borrow b is 1 whenever m != 0). rcx holds
// the shift count 32; x1, x2 are zeroed once the carry is in.
#define MVT_FE_SRED_X(t0)                             \
    "shlxq %%rcx, " t0 ", %%rax\n\t"                 \
    "shrxq %%rcx, " t0 ", %%rbx\n\t"                 \
    "movq " t0 ", %%rdx\n\t"
#define MVT_FE_SRED_ADD(t0, t1, t2, t3, t4)           \
    "xorl %%esi, %%esi\n\t"                         \
    "xorl %%edi, %%edi\n\t"                         \
    "subq %%rax, %%rdx\n\t"                          \
    "sbbq %%rbx, %%rsi\n\t"                          \
    "sbbq %%rax, %%rdi\n\t"                          \
    "sbbq %%rbx, " t0 "\n\t"                        \
    "addq %%rdx, " t1 "\n\t"                        \
    "adcq %%rsi, " t2 "\n\t"                        \
    "adcq %%rdi, " t3 "\n\t"                        \
    "adcq " t0 ", " t4 "\n\t"
#define MVT_FE_SRED(t0, t1, t2, t3, t4)               \
    MVT_FE_SRED_X(t0)                                 \
    "adcq $0, " t0 "\n\t"                           \
    MVT_FE_SRED_ADD(t0, t1, t2, t3, t4)

// Reduce r8..r15 (< p 2^256) to r12..r15 < p (left in r12..r15); the bit c
// above r15 ends as -c in r11.
#define MVT_FE_REDUCE_P                     \
    "movl $32, %%ecx\n\t"                            \
    MVT_FE_SRED_X("%%r8")                              \
    MVT_FE_SRED_ADD("%%r8", "%%r9", "%%r10", "%%r11", "%%r12") \
    MVT_FE_SRED("%%r9", "%%r10", "%%r11", "%%r12", "%%r13")  \
    MVT_FE_SRED("%%r10", "%%r11", "%%r12", "%%r13", "%%r14") \
    MVT_FE_SRED("%%r11", "%%r12", "%%r13", "%%r14", "%%r15") \
    "sbbq %%r11, %%r11\n\t"                          \
    /* c:r15..r12 < 2p: subtract p (borrow b); r11 + b = b - c is zero    \
       exactly when the difference is the result (c = 1 and b = 0 cannot \
       happen, as the value is below 2^256 + p) */                        \
    "movq %%r12, %%rax\n\t"                          \
    "subq $-1, %%rax\n\t"                           \
    "movq %%r13, %%rbx\n\t"                          \
    "sbbq %[p1], %%rbx\n\t"                          \
    "movq %%r14, %%rsi\n\t"                          \
    "sbbq $-1, %%rsi\n\t"                           \
    "movq %%r15, %%rdi\n\t"                          \
    "sbbq %[p3], %%rdi\n\t"                          \
    "adcq $0, %%r11\n\t"                            \
    "cmovzq %%rax, %%r12\n\t"                        \
    "cmovzq %%rbx, %%r13\n\t"                        \
    "cmovzq %%rsi, %%r14\n\t"                        \
    "cmovzq %%rdi, %%r15\n\t"


// One Montgomery round modulo n on t_i..t_(i+4): q = t_i * n0 (n0 = -n^-1
// mod 2^64), t += q n 2^(64i) clears t_i. The carry rcx (<= 2) owed to
// t_(i+4) by the round before joins the OF chain there; the carries out of
// t_(i+4) of both chains (<= 2 in all) become the new rcx, owed to t_(i+5).
// n's limbs and n0 are the memory operands n0..n3 and nn0.
#define MVT_FE_NRED(t0, t1, t2, t3, t4)               \
    "movq " t0 ", %%rdx\n\t"                        \
    "imulq %[nn0], %%rdx\n\t"                        \
    "xorl %%edi, %%edi\n\t"                          \
    "mulxq %[n0], %%rax, %%rbx\n\t"                   \
    "adoxq %%rax, " t0 "\n\t"                       \
    "adcxq %%rbx, " t1 "\n\t"                       \
    "mulxq %[n1], %%rax, %%rbx\n\t"                   \
    "adoxq %%rax, " t1 "\n\t"                       \
    "adcxq %%rbx, " t2 "\n\t"                       \
    "mulxq %[n2], %%rax, %%rbx\n\t"                   \
    "adoxq %%rax, " t2 "\n\t"                       \
    "adcxq %%rbx, " t3 "\n\t"                       \
    "mulxq %[n3], %%rax, %%rbx\n\t"                   \
    "adoxq %%rax, " t3 "\n\t"                       \
    "adcxq %%rbx, " t4 "\n\t"                       \
    "adoxq %%rcx, " t4 "\n\t"                       \
    "movl $0, %%ecx\n\t"                            \
    "adcxq %%rdi, %%rcx\n\t"                         \
    "adoxq %%rdi, %%rcx\n\t"

// Reduce r8..r15 (< n 2^256) to r12..r15 < n.
#define MVT_FE_REDUCE_N                     \
    "xorl %%ecx, %%ecx\n\t"                          \
    MVT_FE_NRED("%%r8", "%%r9", "%%r10", "%%r11", "%%r12")   \
    MVT_FE_NRED("%%r9", "%%r10", "%%r11", "%%r12", "%%r13")  \
    MVT_FE_NRED("%%r10", "%%r11", "%%r12", "%%r13", "%%r14") \
    MVT_FE_NRED("%%r11", "%%r12", "%%r13", "%%r14", "%%r15") \
    /* rcx:r15..r12 < 2n: subtract n, keep the difference unless it borrows */ \
    "movq %%r12, %%rax\n\t"                          \
    "subq %[n0], %%rax\n\t"                          \
    "movq %%r13, %%rbx\n\t"                          \
    "sbbq %[n1], %%rbx\n\t"                          \
    "movq %%r14, %%rsi\n\t"                          \
    "sbbq %[n2], %%rsi\n\t"                          \
    "movq %%r15, %%rdi\n\t"                          \
    "sbbq %[n3], %%rdi\n\t"                          \
    "sbbq $0, %%rcx\n\t"                            \
    "cmovncq %%rax, %%r12\n\t"                       \
    "cmovncq %%rbx, %%r13\n\t"                       \
    "cmovncq %%rsi, %%r14\n\t"                       \
    "cmovncq %%rdi, %%r15\n\t"

// clang-format on

namespace mvt::curve::field_detail {

// p's limbs 1 and 3 (0 and 2 are all-ones, immediates -1).
inline constexpr uint64_t kPLimb1 = constants::kP.v[1], kPLimb3 = constants::kP.v[3];
static_assert(constants::kP.v[0] == ~uint64_t{0} && constants::kP.v[2] == ~uint64_t{0});

// r = a*b/2^256 mod p for a, b < p; r < p. r may alias a or b.
inline void fe_mul_adx(uint64_t r[4], const uint64_t a[4], const uint64_t b[4]) noexcept {
    register uint64_t r0 __asm__("r12");
    register uint64_t r1 __asm__("r13");
    register uint64_t r2 __asm__("r14");
    register uint64_t r3 __asm__("r15");
    const uint64_t *ap = a, *bp = b;
    __asm__(MVT_FE_MUL_P
            : "=&r"(r0), "=&r"(r1), "=&r"(r2), "=&r"(r3), "+S"(ap), "+c"(bp)
            : [p1] "m"(kPLimb1), [p3] "m"(kPLimb3)
            : "rax", "rbx", "rdx", "rdi", "r8", "r9", "r10", "r11", "cc", "memory");
    r[0] = r0;
    r[1] = r1;
    r[2] = r2;
    r[3] = r3;
}

// r = a^2/2^256 mod p for a < p; r < p. r may alias a.
inline void fe_sqr_adx(uint64_t r[4], const uint64_t a[4]) noexcept {
    register uint64_t r0 __asm__("r12");
    register uint64_t r1 __asm__("r13");
    register uint64_t r2 __asm__("r14");
    register uint64_t r3 __asm__("r15");
    const uint64_t *ap = a;
    __asm__(MVT_FE_SQUARE MVT_FE_REDUCE_P
            : "=&r"(r0), "=&r"(r1), "=&r"(r2), "=&r"(r3), "+S"(ap)
            : [p1] "m"(kPLimb1), [p3] "m"(kPLimb3)
            : "rax", "rbx", "rcx", "rdx", "rdi", "r8", "r9", "r10", "r11", "cc", "memory");
    r[0] = r0;
    r[1] = r1;
    r[2] = r2;
    r[3] = r3;
}

// n's limbs and -n^-1 mod 2^64 as memory operands of the n reduction.
inline constexpr uint64_t kNLimbsAsm[5] = {constants::kN.v[0], constants::kN.v[1], constants::kN.v[2],
                                           constants::kN.v[3], constants::kNN0};
// clang-format off
#define MVT_FE_N_OPERANDS                                                                            \
    [n0] "m"(kNLimbsAsm[0]), [n1] "m"(kNLimbsAsm[1]), [n2] "m"(kNLimbsAsm[2]), [n3] "m"(kNLimbsAsm[3]), \
        [nn0] "m"(kNLimbsAsm[4])
// clang-format on

// r = a*b/2^256 mod n for a, b < n; r < n. r may alias a or b.
inline void ord_mul_adx(uint64_t r[4], const uint64_t a[4], const uint64_t b[4]) noexcept {
    register uint64_t r0 __asm__("r12");
    register uint64_t r1 __asm__("r13");
    register uint64_t r2 __asm__("r14");
    register uint64_t r3 __asm__("r15");
    const uint64_t *ap = a, *bp = b;
    __asm__(MVT_FE_PRODUCT MVT_FE_REDUCE_N
            : "=&r"(r0), "=&r"(r1), "=&r"(r2), "=&r"(r3), "+S"(ap), "+c"(bp)
            : MVT_FE_N_OPERANDS
            : "rax", "rbx", "rdx", "rdi", "r8", "r9", "r10", "r11", "cc", "memory");
    r[0] = r0;
    r[1] = r1;
    r[2] = r2;
    r[3] = r3;
}

}  // namespace mvt::curve::field_detail

namespace mvt::curve::field_detail {

// r = a + b mod p for a, b < p: the sum c:t < 2p, t - p kept unless c:t - p
// borrows, that is unless the borrow b of t - p comes without the carry c
// (c = 1 comes with b = 1, as c:t < 2^256 + p). Plain x86_64 (no ADX
// needed); no branch.
inline void fe_add_asm(uint64_t r[4], const uint64_t a[4], const uint64_t b[4]) noexcept {
    uint64_t t0 = a[0], t1 = a[1], t2 = a[2], t3 = a[3], s0, s1, s2, s3, c;
    __asm__(
        "addq %[b0], %[t0]\n\t"
        "adcq %[b1], %[t1]\n\t"
        "adcq %[b2], %[t2]\n\t"
        "adcq %[b3], %[t3]\n\t"
        "sbbq %[c], %[c]\n\t"  // -carry
        "movq %[t0], %[s0]\n\t"
        "subq $-1, %[s0]\n\t"
        "movq %[t1], %[s1]\n\t"
        "sbbq %[p1], %[s1]\n\t"
        "movq %[t2], %[s2]\n\t"
        "sbbq $-1, %[s2]\n\t"
        "movq %[t3], %[s3]\n\t"
        "sbbq %[p3], %[s3]\n\t"
        "adcq $0, %[c]\n\t"  // borrow - carry: zero unless c:t < p
        "cmovzq %[s0], %[t0]\n\t"
        "cmovzq %[s1], %[t1]\n\t"
        "cmovzq %[s2], %[t2]\n\t"
        "cmovzq %[s3], %[t3]\n\t"
        : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [s0] "=&r"(s0), [s1] "=&r"(s1),
          [s2] "=&r"(s2), [s3] "=&r"(s3), [c] "=&r"(c)
        : [b0] "m"(b[0]), [b1] "m"(b[1]), [b2] "m"(b[2]), [b3] "m"(b[3]), [p1] "m"(kPLimb1), [p3] "m"(kPLimb3)
        : "cc");
    r[0] = t0;
    r[1] = t1;
    r[2] = t2;
    r[3] = t3;
}

// r = a - b mod p for a, b < p: on a borrow add p back, p & mask built from
// the mask m (limbs m, m << 32, m, m with bit 32 clear). No branch.
inline void fe_sub_asm(uint64_t r[4], const uint64_t a[4], const uint64_t b[4]) noexcept {
    uint64_t t0 = a[0], t1 = a[1], t2 = a[2], t3 = a[3], m, m1, m3;
    __asm__(
        "subq %[b0], %[t0]\n\t"
        "sbbq %[b1], %[t1]\n\t"
        "sbbq %[b2], %[t2]\n\t"
        "sbbq %[b3], %[t3]\n\t"
        "sbbq %[m], %[m]\n\t"
        "movq %[m], %[m1]\n\t"
        "shlq $32, %[m1]\n\t"
        "movq %[m], %[m3]\n\t"
        "btrq $32, %[m3]\n\t"
        "addq %[m], %[t0]\n\t"
        "adcq %[m1], %[t1]\n\t"
        "adcq %[m], %[t2]\n\t"
        "adcq %[m3], %[t3]\n\t"
        : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [m] "=&r"(m), [m1] "=&r"(m1), [m3] "=&r"(m3)
        : [b0] "m"(b[0]), [b1] "m"(b[1]), [b2] "m"(b[2]), [b3] "m"(b[3])
        : "cc");
    r[0] = t0;
    r[1] = t1;
    r[2] = t2;
    r[3] = t3;
}

}  // namespace mvt::curve::field_detail
