// Montgomery multiplication and squaring modulo the group order n with
// MULX/ADCX/ADOX (BMI2 + ADX), for x86_64 ELF, and the processor check that
// also selects the inline products modulo p of field_adx.h. The portable code
// in limb.h computes the same functions; scalar.cpp chooses these at run time
// when the processor has the instructions. Straight-line code: no branch, no
// secret address.
//
// System V calling convention: rdi = r, rsi = a, rdx = b; every result is
// fully reduced (< modulus) for inputs below the modulus.
#include "sm2/curve/field.h"

#if defined(MVT_CURVE_ADX)

#include <cpuid.h>

namespace mvt::curve::field_detail {

namespace {
bool detect_adx() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return ((b >> 8) & 1) != 0 && ((b >> 19) & 1) != 0;  // BMI2, ADX
}
}  // namespace

// Read before any use: a call made before this initialiser runs takes the
// portable path, which gives the same results.
bool g_use_adx = detect_adx();

}  // namespace mvt::curve::field_detail

// t0..t7 live in r8..r15. PRODUCT leaves a*b (512 bits) there, from rsi = a
// and rcx = b; rbp is the zero register; rax, rbx scratch.
#define MVT_ROW(bi, t0, t1, t2, t3, t4)            \
    "movq " bi "(%rcx), %rdx\n\t"                  \
    "xorl %ebp, %ebp\n\t"                          \
    "mulxq 0(%rsi), %rax, %rbx\n\t"                \
    "adoxq %rax, " t0 "\n\t"                       \
    "adcxq %rbx, " t1 "\n\t"                       \
    "mulxq 8(%rsi), %rax, %rbx\n\t"                \
    "adoxq %rax, " t1 "\n\t"                       \
    "adcxq %rbx, " t2 "\n\t"                       \
    "mulxq 16(%rsi), %rax, %rbx\n\t"               \
    "adoxq %rax, " t2 "\n\t"                       \
    "adcxq %rbx, " t3 "\n\t"                       \
    "mulxq 24(%rsi), %rax, " t4 "\n\t"             \
    "adoxq %rax, " t3 "\n\t"                       \
    "adcxq %rbp, " t4 "\n\t"                       \
    "adoxq %rbp, " t4 "\n\t"

#define MVT_PRODUCT                                \
    "movq 0(%rcx), %rdx\n\t"                       \
    "mulxq 0(%rsi), %r8, %r9\n\t"                  \
    "mulxq 8(%rsi), %rax, %r10\n\t"                \
    "addq %rax, %r9\n\t"                           \
    "mulxq 16(%rsi), %rax, %r11\n\t"               \
    "adcq %rax, %r10\n\t"                          \
    "mulxq 24(%rsi), %rax, %r12\n\t"               \
    "adcq %rax, %r11\n\t"                          \
    "adcq $0, %r12\n\t"                            \
    MVT_ROW("8", "%r9", "%r10", "%r11", "%r12", "%r13")   \
    MVT_ROW("16", "%r10", "%r11", "%r12", "%r13", "%r14") \
    MVT_ROW("24", "%r11", "%r12", "%r13", "%r14", "%r15")

// a^2 from rsi = a: six cross products, doubled on the CF chain while the
// squares go in on the OF chain.
#define MVT_SQUARE                                 \
    "movq 0(%rsi), %rdx\n\t"                       \
    "mulxq 8(%rsi), %r9, %r10\n\t"                 \
    "mulxq 16(%rsi), %rax, %r11\n\t"               \
    "addq %rax, %r10\n\t"                          \
    "mulxq 24(%rsi), %rax, %r12\n\t"               \
    "adcq %rax, %r11\n\t"                          \
    "adcq $0, %r12\n\t"                            \
    "movq 8(%rsi), %rdx\n\t"                       \
    "xorl %ebp, %ebp\n\t"                          \
    "mulxq 16(%rsi), %rax, %rbx\n\t"               \
    "adoxq %rax, %r11\n\t"                         \
    "adcxq %rbx, %r12\n\t"                         \
    "mulxq 24(%rsi), %rax, %r13\n\t"               \
    "adoxq %rax, %r12\n\t"                         \
    "adcxq %rbp, %r13\n\t"                         \
    "adoxq %rbp, %r13\n\t"                         \
    "movq 16(%rsi), %rdx\n\t"                      \
    "mulxq 24(%rsi), %rax, %r14\n\t"               \
    "addq %rax, %r13\n\t"                          \
    "adcq $0, %r14\n\t"                            \
    "xorl %r15d, %r15d\n\t"                        \
    "movq 0(%rsi), %rdx\n\t"                       \
    "mulxq %rdx, %r8, %rbx\n\t"                    \
    "adcxq %r9, %r9\n\t"                           \
    "adoxq %rbx, %r9\n\t"                          \
    "movq 8(%rsi), %rdx\n\t"                       \
    "mulxq %rdx, %rax, %rbx\n\t"                   \
    "adcxq %r10, %r10\n\t"                         \
    "adoxq %rax, %r10\n\t"                         \
    "adcxq %r11, %r11\n\t"                         \
    "adoxq %rbx, %r11\n\t"                         \
    "movq 16(%rsi), %rdx\n\t"                      \
    "mulxq %rdx, %rax, %rbx\n\t"                   \
    "adcxq %r12, %r12\n\t"                         \
    "adoxq %rax, %r12\n\t"                         \
    "adcxq %r13, %r13\n\t"                         \
    "adoxq %rbx, %r13\n\t"                         \
    "movq 24(%rsi), %rdx\n\t"                      \
    "mulxq %rdx, %rax, %rbx\n\t"                   \
    "adcxq %r14, %r14\n\t"                         \
    "adoxq %rax, %r14\n\t"                         \
    "adcxq %r15, %r15\n\t"                         \
    "adoxq %rbx, %r15\n\t"

#define MVT_PUSH1(reg) "pushq " reg "\n\t.cfi_adjust_cfa_offset 8\n\t"
#define MVT_POP1(reg) "popq " reg "\n\t.cfi_adjust_cfa_offset -8\n\t"
#define MVT_PUSH                                   \
    MVT_PUSH1("%rbx") MVT_PUSH1("%rbp") MVT_PUSH1("%r12") MVT_PUSH1("%r13") MVT_PUSH1("%r14") MVT_PUSH1("%r15")
#define MVT_POP_RET                                \
    MVT_POP1("%r15") MVT_POP1("%r14") MVT_POP1("%r13") MVT_POP1("%r12") MVT_POP1("%rbp") MVT_POP1("%rbx") \
    "ret\n\t"

#define MVT_FUNC(name)                             \
    ".p2align 5\n\t"                               \
    ".globl " name "\n\t"                          \
    ".hidden " name "\n\t"                         \
    ".type " name ", @function\n"                  \
    name ":\n\t"                                   \
    ".cfi_startproc\n\t"
#define MVT_END(name)                              \
    ".cfi_endproc\n\t"                             \
    ".size " name ", .-" name "\n\t"

// Round modulo n on t_i..t_(i+4): q = t_i * n0 (n0 = -n^-1 mod 2^64), t += q n
// 2^(64i) clears t_i. The carry rcx (<= 2) owed to t_(i+4) by the round
// before joins the OF chain there; the carries out of t_(i+4) of both chains
// (<= 2 in all) become the new rcx, owed to t_(i+5).
#define MVT_NRED(t0, t1, t2, t3, t4)               \
    "movq " t0 ", %rdx\n\t"                        \
    "imulq mvt_sm2_n_consts+32(%rip), %rdx\n\t"    \
    "xorl %ebp, %ebp\n\t"                          \
    "mulxq mvt_sm2_n_consts+0(%rip), %rax, %rbx\n\t"  \
    "adoxq %rax, " t0 "\n\t"                       \
    "adcxq %rbx, " t1 "\n\t"                       \
    "mulxq mvt_sm2_n_consts+8(%rip), %rax, %rbx\n\t"  \
    "adoxq %rax, " t1 "\n\t"                       \
    "adcxq %rbx, " t2 "\n\t"                       \
    "mulxq mvt_sm2_n_consts+16(%rip), %rax, %rbx\n\t" \
    "adoxq %rax, " t2 "\n\t"                       \
    "adcxq %rbx, " t3 "\n\t"                       \
    "mulxq mvt_sm2_n_consts+24(%rip), %rax, %rbx\n\t" \
    "adoxq %rax, " t3 "\n\t"                       \
    "adcxq %rbx, " t4 "\n\t"                       \
    "adoxq %rcx, " t4 "\n\t"                       \
    "movl $0, %ecx\n\t"                            \
    "adcxq %rbp, %rcx\n\t"                         \
    "adoxq %rbp, %rcx\n\t"

#define MVT_REDUCE_N_AND_STORE                     \
    "xorl %ecx, %ecx\n\t"                          \
    MVT_NRED("%r8", "%r9", "%r10", "%r11", "%r12")   \
    MVT_NRED("%r9", "%r10", "%r11", "%r12", "%r13")  \
    MVT_NRED("%r10", "%r11", "%r12", "%r13", "%r14") \
    MVT_NRED("%r11", "%r12", "%r13", "%r14", "%r15") \
    "movq %r12, %rax\n\t"                          \
    "subq mvt_sm2_n_consts+0(%rip), %rax\n\t"      \
    "movq %r13, %rbx\n\t"                          \
    "sbbq mvt_sm2_n_consts+8(%rip), %rbx\n\t"      \
    "movq %r14, %rsi\n\t"                          \
    "sbbq mvt_sm2_n_consts+16(%rip), %rsi\n\t"     \
    "movq %r15, %rbp\n\t"                          \
    "sbbq mvt_sm2_n_consts+24(%rip), %rbp\n\t"     \
    "sbbq $0, %rcx\n\t"                            \
    "cmovncq %rax, %r12\n\t"                       \
    "cmovncq %rbx, %r13\n\t"                       \
    "cmovncq %rsi, %r14\n\t"                       \
    "cmovncq %rbp, %r15\n\t"                       \
    "movq %r12, 0(%rdi)\n\t"                       \
    "movq %r13, 8(%rdi)\n\t"                       \
    "movq %r14, 16(%rdi)\n\t"                      \
    "movq %r15, 24(%rdi)\n\t"

__asm__(
    ".pushsection .rodata\n\t"
    ".p2align 5\n"
    "mvt_sm2_n_consts:\n\t"
    ".quad 0x53bbf40939d54123, 0x7203df6b21c6052b, 0xffffffffffffffff, 0xfffffffeffffffff\n\t"
    ".quad 0x327f9e8872350975\n\t"  // -n^-1 mod 2^64
    ".popsection\n\t"
    ".pushsection .text\n\t"
    MVT_FUNC("mvt_sm2_ord_mul_adx")
    MVT_PUSH
    "movq %rdx, %rcx\n\t"
    MVT_PRODUCT
    MVT_REDUCE_N_AND_STORE
    MVT_POP_RET
    MVT_END("mvt_sm2_ord_mul_adx")
    MVT_FUNC("mvt_sm2_ord_sqr_adx")
    MVT_PUSH
    MVT_SQUARE
    MVT_REDUCE_N_AND_STORE
    MVT_POP_RET
    MVT_END("mvt_sm2_ord_sqr_adx")
    ".popsection\n\t");

#endif  // MVT_CURVE_ADX
