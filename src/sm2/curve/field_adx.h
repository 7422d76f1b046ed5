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
// rdi is the zero register of the product rows and a temporary in the
// reductions, rax, rbx, rdx scratch. The result is left in r12..r15.
#pragma once

#include <cstdint>

#include "sm2/curve/domain.h"

// clang-format off
// t_i..t_(i+4) += a * b_i (i >= 1): low words on the OF chain, high words on
// the CF chain; t_(i+4) is fresh, and a * b_i + t < 2^(64(i+5)) so the two
// carries into it never overflow.
#define MVT_FE_ROW(bi, t0, t1, t2, t3, t4)            \
    "movq " bi "(%%rcx), %%rdx\n\t"                  \
    "xorl %%edi, %%edi\n\t"                          \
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
    "adcxq %%rdi, " t4 "\n\t"                       \
    "adoxq %%rdi, " t4 "\n\t"

#define MVT_FE_PRODUCT                                \
    "movq 0(%%rcx), %%rdx\n\t"                       \
    "mulxq 0(%%rsi), %%r8, %%r9\n\t"                  \
    "mulxq 8(%%rsi), %%rax, %%r10\n\t"                \
    "addq %%rax, %%r9\n\t"                           \
    "mulxq 16(%%rsi), %%rax, %%r11\n\t"               \
    "adcq %%rax, %%r10\n\t"                          \
    "mulxq 24(%%rsi), %%rax, %%r12\n\t"               \
    "adcq %%rax, %%r11\n\t"                          \
    "adcq $0, %%r12\n\t"                            \
    MVT_FE_ROW("8", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13")   \
    MVT_FE_ROW("16", "%%r10", "%%r11", "%%r12", "%%r13", "%%r14") \
    MVT_FE_ROW("24", "%%r11", "%%r12", "%%r13", "%%r14", "%%r15")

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

// One Montgomery round modulo p on t_i..t_(i+4), m = t_i: p == -1 mod 2^64,
// so t + m p clears t_i, and (t + m p) / 2^64 adds m (p + 1) / 2^64 =
// [m - u, -v, -u, m - v] (u:v = m * 2^32 split at 2^64, limbs low first; the
// borrows chain and the value is positive, its top limb m - v - bw < 2^64 - 1)
// to t_(i+1)..t_(i+4). Its top limb also takes the carry rcx (<= 1) owed to
// t_(i+4) by the round before, which cannot overflow it; the new carry out
// of t_(i+4) is left in rcx for the next round.
#define MVT_FE_PRED(t0, t1, t2, t3, t4)               \
    "movq " t0 ", %%rax\n\t"                        \
    "shlq $32, %%rax\n\t"                           \
    "movq " t0 ", %%rbx\n\t"                        \
    "shrq $32, %%rbx\n\t"                           \
    "movq " t0 ", %%rdx\n\t"                        \
    "subq %%rax, %%rdx\n\t"                          \
    "movl $0, %%esi\n\t"                            \
    "sbbq %%rbx, %%rsi\n\t"                          \
    "movl $0, %%edi\n\t"                            \
    "sbbq %%rax, %%rdi\n\t"                          \
    "sbbq %%rbx, " t0 "\n\t"                        \
    "addq %%rcx, " t0 "\n\t"                        \
    "addq %%rdx, " t1 "\n\t"                        \
    "adcq %%rsi, " t2 "\n\t"                        \
    "adcq %%rdi, " t3 "\n\t"                        \
    "adcq " t0 ", " t4 "\n\t"                      \
    "movl $0, %%ecx\n\t"                            \
    "adcq $0, %%rcx\n\t"

// Reduce r8..r15 (< p 2^256) to r12..r15 < p (left in r12..r15). rcx is the
// carry between rounds; after the last it is the bit above r15.
#define MVT_FE_REDUCE_P                     \
    "xorl %%ecx, %%ecx\n\t"                          \
    MVT_FE_PRED("%%r8", "%%r9", "%%r10", "%%r11", "%%r12")   \
    MVT_FE_PRED("%%r9", "%%r10", "%%r11", "%%r12", "%%r13")  \
    MVT_FE_PRED("%%r10", "%%r11", "%%r12", "%%r13", "%%r14") \
    MVT_FE_PRED("%%r11", "%%r12", "%%r13", "%%r14", "%%r15") \
    /* rcx:r15..r12 < 2p: subtract p, keep the difference unless it borrows */ \
    "movq %%r12, %%rax\n\t"                          \
    "subq $-1, %%rax\n\t"                           \
    "movq %%r13, %%rbx\n\t"                          \
    "movabsq %[p1], %%rdx\n\t"           \
    "sbbq %%rdx, %%rbx\n\t"                          \
    "movq %%r14, %%rsi\n\t"                          \
    "sbbq $-1, %%rsi\n\t"                           \
    "movq %%r15, %%rdi\n\t"                          \
    "movabsq %[p3], %%rdx\n\t"           \
    "sbbq %%rdx, %%rdi\n\t"                          \
    "sbbq $0, %%rcx\n\t"                            \
    "cmovncq %%rax, %%r12\n\t"                       \
    "cmovncq %%rbx, %%r13\n\t"                       \
    "cmovncq %%rsi, %%r14\n\t"                       \
    "cmovncq %%rdi, %%r15\n\t"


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
    __asm__(MVT_FE_PRODUCT MVT_FE_REDUCE_P
            : "=&r"(r0), "=&r"(r1), "=&r"(r2), "=&r"(r3), "+S"(ap), "+c"(bp)
            : [p1] "i"(kPLimb1), [p3] "i"(kPLimb3)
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
            : [p1] "i"(kPLimb1), [p3] "i"(kPLimb3)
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

// r = a^2/2^256 mod n for a < n; r < n. r may alias a.
inline void ord_sqr_adx(uint64_t r[4], const uint64_t a[4]) noexcept {
    register uint64_t r0 __asm__("r12");
    register uint64_t r1 __asm__("r13");
    register uint64_t r2 __asm__("r14");
    register uint64_t r3 __asm__("r15");
    const uint64_t *ap = a;
    __asm__(MVT_FE_SQUARE MVT_FE_REDUCE_N
            : "=&r"(r0), "=&r"(r1), "=&r"(r2), "=&r"(r3), "+S"(ap)
            : MVT_FE_N_OPERANDS
            : "rax", "rbx", "rcx", "rdx", "rdi", "r8", "r9", "r10", "r11", "cc", "memory");
    r[0] = r0;
    r[1] = r1;
    r[2] = r2;
    r[3] = r3;
}

}  // namespace mvt::curve::field_detail

namespace mvt::curve::field_detail {

// r = a + b mod p for a, b < p: the sum c:t < 2p, t - p kept unless c:t - p
// borrows. Plain x86_64 (no ADX needed); no branch.
inline void fe_add_asm(uint64_t r[4], const uint64_t a[4], const uint64_t b[4]) noexcept {
    uint64_t t0 = a[0], t1 = a[1], t2 = a[2], t3 = a[3], s0, s1, s2, s3, c;
    __asm__(
        "addq %[b0], %[t0]\n\t"
        "adcq %[b1], %[t1]\n\t"
        "adcq %[b2], %[t2]\n\t"
        "adcq %[b3], %[t3]\n\t"
        "movl $0, %k[c]\n\t"
        "adcq $0, %[c]\n\t"
        "movq %[t0], %[s0]\n\t"
        "subq $-1, %[s0]\n\t"
        "movq %[t1], %[s1]\n\t"
        "sbbq %[p1], %[s1]\n\t"
        "movq %[t2], %[s2]\n\t"
        "sbbq $-1, %[s2]\n\t"
        "movq %[t3], %[s3]\n\t"
        "sbbq %[p3], %[s3]\n\t"
        "sbbq $0, %[c]\n\t"  // CF: c:t < p
        "cmovncq %[s0], %[t0]\n\t"
        "cmovncq %[s1], %[t1]\n\t"
        "cmovncq %[s2], %[t2]\n\t"
        "cmovncq %[s3], %[t3]\n\t"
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
