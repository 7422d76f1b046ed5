// SM4 with the S-box computed by the AES instructions, chosen at run time.
//
// The SM4 S-box is S(x) = A.inv(A.x ^ 0xd3) ^ 0xd3 in GF(2^8) modulo
// x^8+x^7+x^6+x^5+x^4+x^2+1, A the circulant matrix of 0xa7. With phi the
// field isomorphism to the AES field (x^8+x^4+x^3+x+1) sending x to 0x23 and
// AESENCLAST's SubBytes Saes(y) = Aaes.inv(y) ^ 0x63:
//   S(x) = M2.Saes(M1.x ^ 0x3e) ^ 0x6c,  M1 = phi.A,  M2 = A.phi^-1.Aaes^-1.
// Every byte-wise affine map here is two 16-entry lookups (low and high
// nibble) done by PSHUFB from registers, so no memory address depends on data.
//
// The block code keeps each state word as y = M1(x) byte by byte: the round
// input is then y1 ^ y2 ^ y3 ^ (M1(rk) ^ 0x3e3e3e3e), ready for AESENCLAST
// with no map before it. After it, with s = M2.z ^ 0x6c the S-box output,
// M1(L(s)) is rotation-equivariant over bytes, so
//   M1(L(s)) = A(z) ^ rol8 B(z) ^ rol16 B(z) ^ rol24 C(z),
//   A = M1.(s ^ s << 2), B = M1.(s >> 6 ^ s << 2), C = M1.(s >> 6 ^ s)
// (byte-wise shifts of the S-box output); rol2 of L crosses bytes only
// through s >> 6, which lands in the next byte.
//
// The tables below are those maps as nibble lookups; the exhaustive S-box
// test and the cross-checks against libgcrypt pin every entry.
#include "sm4/sm4.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

#include "common/secure_wipe.h"

#define MVT_TARGET_AESNI __attribute__((target("sse2,ssse3,aes")))
#define MVT_TARGET_VAES __attribute__((target("sse2,ssse3,aes,avx,avx2,vaes")))

namespace mvt::sm4::accel {
namespace {

struct Bytes16 {
    uint8_t v[16];
};

alignas(16) constexpr uint8_t kMask0f[16] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
// x -> M1.x ^ 0x3e and z -> M2.z ^ 0x6c: the S-box around AESENCLAST.
alignas(16) constexpr uint8_t kPreLo[16] = {0x3e, 0xb2, 0x0e, 0x82, 0xbb, 0x37, 0x8b, 0x07,
                                            0xa1, 0x2d, 0x91, 0x1d, 0x24, 0xa8, 0x14, 0x98};
alignas(16) constexpr uint8_t kPreHi[16] = {0x00, 0xdc, 0x2e, 0xf2, 0xc5, 0x19, 0xeb, 0x37,
                                            0x08, 0xd4, 0x26, 0xfa, 0xcd, 0x11, 0xe3, 0x3f};
alignas(16) constexpr uint8_t kPostLo[16] = {0x6c, 0xd4, 0xa6, 0x1e, 0x52, 0xea, 0x98, 0x20,
                                             0x0b, 0xb3, 0xc1, 0x79, 0x35, 0x8d, 0xff, 0x47};
alignas(16) constexpr uint8_t kPostHi[16] = {0x00, 0xe0, 0x50, 0xb0, 0x9d, 0x7d, 0xcd, 0x2d,
                                             0xc0, 0x20, 0x90, 0x70, 0x5d, 0xbd, 0x0d, 0xed};
// x -> M1.x and its inverse: into and out of the y domain.
alignas(16) constexpr uint8_t kToYLo[16] = {0x00, 0x8c, 0x30, 0xbc, 0x85, 0x09, 0xb5, 0x39,
                                            0x9f, 0x13, 0xaf, 0x23, 0x1a, 0x96, 0x2a, 0xa6};
alignas(16) constexpr uint8_t kToYHi[16] = {0x00, 0xdc, 0x2e, 0xf2, 0xc5, 0x19, 0xeb, 0x37,
                                            0x08, 0xd4, 0x26, 0xfa, 0xcd, 0x11, 0xe3, 0x3f};
alignas(16) constexpr uint8_t kFromYLo[16] = {0x00, 0x85, 0xd9, 0x5c, 0x2e, 0xab, 0xf7, 0x72,
                                              0x80, 0x05, 0x59, 0xdc, 0xae, 0x2b, 0x77, 0xf2};
alignas(16) constexpr uint8_t kFromYHi[16] = {0x00, 0x55, 0x57, 0x02, 0x44, 0x11, 0x13, 0x46,
                                              0xaf, 0xfa, 0xf8, 0xad, 0xeb, 0xbe, 0xbc, 0xe9};
// z -> A, B, C of the round (constants of s folded into the low tables).
alignas(16) constexpr uint8_t kALo[16] = {0x0b, 0x8d, 0xd8, 0x5e, 0x73, 0xf5, 0xa0, 0x26,
                                          0x17, 0x91, 0xc4, 0x42, 0x6f, 0xe9, 0xbc, 0x3a};
alignas(16) constexpr uint8_t kAHi[16] = {0x00, 0xeb, 0xdc, 0x37, 0xf0, 0x1b, 0x2c, 0xc7,
                                          0xcd, 0x26, 0x11, 0xfa, 0x3d, 0xd6, 0xe1, 0x0a};
alignas(16) constexpr uint8_t kBLo[16] = {0x76, 0xa5, 0x7b, 0xa8, 0xd6, 0x05, 0xdb, 0x08,
                                          0x34, 0xe7, 0x39, 0xea, 0x94, 0x47, 0x99, 0x4a};
alignas(16) constexpr uint8_t kBHi[16] = {0x00, 0xb4, 0x49, 0xfd, 0x82, 0x36, 0xcb, 0x7f,
                                          0xbc, 0x08, 0xf5, 0x41, 0x3e, 0x8a, 0x77, 0xc3};
alignas(16) constexpr uint8_t kCLo[16] = {0x7d, 0x28, 0xa3, 0xf6, 0xa5, 0xf0, 0x7b, 0x2e,
                                          0x23, 0x76, 0xfd, 0xa8, 0xfb, 0xae, 0x25, 0x70};
alignas(16) constexpr uint8_t kCHi[16] = {0x00, 0x5f, 0x95, 0xca, 0x72, 0x2d, 0xe7, 0xb8,
                                          0x71, 0x2e, 0xe4, 0xbb, 0x03, 0x5c, 0x96, 0xc9};

// The one-block round uses AESENC's MixColumns as well: over bytes, with rho
// = rol8, M1.L(s) = B(MC(z)) ^ (1 + rho^3).E(z), E = M1.G0.M2 ^ B.xtime
// (B the map above, G0(s) = s ^ s << 2; its constant folds into B's table).
alignas(16) constexpr uint8_t kELo[16] = {0x00, 0x8b, 0x73, 0xf8, 0x3a, 0xb1, 0x49, 0xc2,
                                          0xa8, 0x23, 0xdb, 0x50, 0x92, 0x19, 0xe1, 0x6a};
alignas(16) constexpr uint8_t kEHi[16] = {0x00, 0xa2, 0x5e, 0xfc, 0x4c, 0xee, 0x12, 0xb0,
                                          0xe5, 0x47, 0xbb, 0x19, 0xa9, 0x0b, 0xf7, 0x55};

// z -> E0..E3 for the key schedule's L'(B) = B ^ B<<<13 ^ B<<<23, which over
// bytes is E0(z) ^ rol8 E1(z) ^ rol16 E2(z) ^ rol24 E3(z) in the y domain:
// E0 = M1.s, E1 = M1.(s << 5), E2 = M1.(s >> 3 ^ s << 7), E3 = M1.(s >> 1).
alignas(16) constexpr uint8_t kE0Lo[16] = {0xf1, 0x94, 0x93, 0xf6, 0x29, 0x4c, 0x4b, 0x2e,
                                           0x23, 0x46, 0x41, 0x24, 0xfb, 0x9e, 0x99, 0xfc};
alignas(16) constexpr uint8_t kE0Hi[16] = {0x00, 0xe3, 0x19, 0xfa, 0x42, 0xa1, 0x5b, 0xb8,
                                           0xcd, 0x2e, 0xd4, 0x37, 0x8f, 0x6c, 0x96, 0x75};
alignas(16) constexpr uint8_t kE1Lo[16] = {0x08, 0x08, 0xcd, 0xcd, 0xc5, 0xc5, 0x00, 0x00,
                                           0xeb, 0xeb, 0x2e, 0x2e, 0x26, 0x26, 0xe3, 0xe3};
alignas(16) constexpr uint8_t kE1Hi[16] = {0x00, 0x00, 0x00, 0x00, 0x26, 0x26, 0x26, 0x26,
                                           0x00, 0x00, 0x00, 0x00, 0x26, 0x26, 0x26, 0x26};
alignas(16) constexpr uint8_t kE2Lo[16] = {0x96, 0x73, 0x59, 0xbc, 0xaf, 0x4a, 0x60, 0x85,
                                           0x84, 0x61, 0x4b, 0xae, 0xbd, 0x58, 0x72, 0x97};
alignas(16) constexpr uint8_t kE2Hi[16] = {0x00, 0xc6, 0xaf, 0x69, 0x68, 0xae, 0xc7, 0x01,
                                           0x43, 0x85, 0xec, 0x2a, 0x2b, 0xed, 0x84, 0x42};
alignas(16) constexpr uint8_t kE3Lo[16] = {0x47, 0x44, 0xa5, 0xa6, 0x3d, 0x3e, 0xdf, 0xdc,
                                           0x09, 0x0a, 0xeb, 0xe8, 0x73, 0x70, 0x91, 0x92};
alignas(16) constexpr uint8_t kE3Hi[16] = {0x00, 0x37, 0xb1, 0x86, 0xef, 0xd8, 0x5e, 0x69,
                                           0xeb, 0xdc, 0x5a, 0x6d, 0x04, 0x33, 0xb5, 0x82};

// FK of GB/T 32907, and CK (byte j of CK[i] is (4i + j) * 7 mod 256) taken
// into the y domain with the S-box input constant: M1(CK[i]) ^ 0x3e3e3e3e.
// Entry 32 is zero, the unused input of a 33rd round.
alignas(16) constexpr uint32_t kFK[4] = {0xa3b1bac6u, 0x56aa3350u, 0x677d9197u, 0xb27022dcu};
constexpr uint32_t to_y_word(uint32_t x) noexcept {
    uint32_t y = 0;
    for (int j = 0; j < 4; ++j) {
        const unsigned b = (x >> (8 * j)) & 0xffu;
        y |= uint32_t(kToYLo[b & 15] ^ kToYHi[b >> 4]) << (8 * j);
    }
    return y;
}
struct CkY {
    uint32_t v[33];
};
constexpr CkY make_ck_y() noexcept {
    CkY t{};
    for (unsigned i = 0; i < 32; ++i) {
        uint32_t w = 0;
        for (unsigned j = 0; j < 4; ++j) w = (w << 8) | (((4 * i + j) * 7) & 0xffu);
        t.v[i] = to_y_word(w) ^ 0x3e3e3e3eu;
    }
    return t;
}
constexpr CkY kCkY = make_ck_y();

// Byte shuffles. Byte i = r + 4c is row r of column c (one 32-bit word).
// ShiftRows takes row r of column c + r; its inverse, row r of column c - r.
constexpr Bytes16 inv_shift_rows() noexcept {
    Bytes16 m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m.v[r + 4 * c] = static_cast<uint8_t>(r + 4 * ((c - r) & 3));
    return m;
}
// rol(8k) of each 32-bit word: byte j takes byte j - k.
constexpr Bytes16 rotate_words(int k) noexcept {
    Bytes16 m{};
    for (int i = 0; i < 16; ++i) m.v[i] = static_cast<uint8_t>((i & ~3) | ((i - k) & 3));
    return m;
}
// a after b: byte i takes byte b[a[i]].
constexpr Bytes16 compose(const Bytes16 &a, const Bytes16 &b) noexcept {
    Bytes16 m{};
    for (int i = 0; i < 16; ++i) m.v[i] = b.v[a.v[i]];
    return m;
}
constexpr Bytes16 kInvSrM = inv_shift_rows();
constexpr Bytes16 kRol8M = rotate_words(1), kRol16M = rotate_words(2), kRol24M = rotate_words(3);
constexpr Bytes16 kRol8InvSrM = compose(kRol8M, kInvSrM), kRol16InvSrM = compose(kRol16M, kInvSrM),
                  kRol24InvSrM = compose(kRol24M, kInvSrM);

alignas(16) constexpr Bytes16 kInvSrA = kInvSrM;
alignas(16) constexpr Bytes16 kRol8A = kRol8M, kRol16A = kRol16M, kRol24A = kRol24M;
alignas(16) constexpr Bytes16 kRol8InvSrA = kRol8InvSrM, kRol16InvSrA = kRol16InvSrM, kRol24InvSrA = kRol24InvSrM;
constexpr const uint8_t *kInvSr = kInvSrA.v;
constexpr const uint8_t *kRol8InvSr = kRol8InvSrA.v;
constexpr const uint8_t *kRol16InvSr = kRol16InvSrA.v;
constexpr const uint8_t *kRol24InvSr = kRol24InvSrA.v;
// Big-endian words to little-endian lanes and back.
alignas(16) constexpr uint8_t kBswap32[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

MVT_TARGET_AESNI inline __m128i load16(const uint8_t *p) noexcept {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
}

// Keeps the compiler from reassociating the XOR tree of the single-block
// round into a deeper one.
MVT_TARGET_AESNI __attribute__((always_inline)) inline void pin(__m128i &v) noexcept { __asm__("" : "+x"(v)); }

MVT_TARGET_AESNI inline __m128i nibble_map128(__m128i x, __m128i lo_tab, __m128i hi_tab) noexcept {
    const __m128i m = load16(kMask0f);
    return _mm_xor_si128(_mm_shuffle_epi8(lo_tab, _mm_and_si128(x, m)),
                         _mm_shuffle_epi8(hi_tab, _mm_and_si128(_mm_srli_epi32(x, 4), m)));
}

// Round keys in the y domain with the S-box's input constant: M1(rk) ^ 0x3e.
MVT_TARGET_AESNI void round_keys_y(uint32_t ky[32], const uint32_t sk[32]) noexcept {
    const __m128i lo = load16(kToYLo), hi = load16(kToYHi), c = _mm_set1_epi8(0x3e);
    for (int i = 0; i < 32; i += 4) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sk + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ky + i), _mm_xor_si128(nibble_map128(k, lo, hi), c));
    }
}

// The key schedule in the y domain, one word per round broadcast to all
// columns, in the latency form of cbc_encrypt_1; round keys leave through
// the inverse map.
MVT_TARGET_AESNI void key_schedule_y(uint32_t sk[32], const unsigned char key[16]) noexcept {
    const __m128i m = load16(kMask0f), e0_lo = load16(kE0Lo), e0_hi = load16(kE0Hi), e1_lo = load16(kE1Lo),
                  e1_hi = load16(kE1Hi), e2_lo = load16(kE2Lo), e2_hi = load16(kE2Hi), e3_lo = load16(kE3Lo),
                  e3_hi = load16(kE3Hi), r8 = load16(kRol8A.v), r16 = load16(kRol16A.v), r24 = load16(kRol24A.v);
    const __m128i mk = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(key)), load16(kBswap32));
    const __m128i y = nibble_map128(_mm_xor_si128(mk, load16(reinterpret_cast<const uint8_t *>(kFK))),
                                    load16(kToYLo), load16(kToYHi));
    __m128i k0 = _mm_shuffle_epi32(y, 0x00), k1 = _mm_shuffle_epi32(y, 0x55), k2 = _mm_shuffle_epi32(y, 0xaa),
            k3 = _mm_shuffle_epi32(y, 0xff);
    alignas(16) uint32_t yk[32];
    __m128i t = _mm_xor_si128(_mm_xor_si128(k1, k2), _mm_xor_si128(k3, _mm_set1_epi32(int(kCkY.v[0]))));
#define MVT_SM4_KEY_ROUND(A0, A2, A3, I)                                                                \
    do {                                                                                                \
        const __m128i kn = _mm_xor_si128(_mm_xor_si128(A0, A2), _mm_xor_si128(A3, _mm_set1_epi32(int(kCkY.v[(I) + 1])))); \
        const __m128i z = _mm_aesenclast_si128(t, _mm_setzero_si128());                                 \
        const __m128i lo = _mm_and_si128(z, m), hi = _mm_and_si128(_mm_srli_epi32(z, 4), m);            \
        __m128i e0 = _mm_xor_si128(_mm_shuffle_epi8(e0_lo, lo), kn);                                    \
        e0 = _mm_xor_si128(e0, _mm_shuffle_epi8(e0_hi, hi));                                            \
        const __m128i e1 = _mm_xor_si128(_mm_shuffle_epi8(e1_lo, lo), _mm_shuffle_epi8(e1_hi, hi));     \
        const __m128i e2 = _mm_xor_si128(_mm_shuffle_epi8(e2_lo, lo), _mm_shuffle_epi8(e2_hi, hi));     \
        const __m128i e3 = _mm_xor_si128(_mm_shuffle_epi8(e3_lo, lo), _mm_shuffle_epi8(e3_hi, hi));     \
        __m128i head = _mm_xor_si128(e0, _mm_shuffle_epi8(e1, r8));                                     \
        __m128i tail = _mm_xor_si128(_mm_shuffle_epi8(e2, r16), _mm_shuffle_epi8(e3, r24));             \
        pin(head);                                                                                      \
        pin(tail);                                                                                      \
        t = _mm_xor_si128(head, tail);                                                                  \
        A0 = _mm_xor_si128(_mm_xor_si128(A0, kn), t);                                                   \
        yk[I] = static_cast<uint32_t>(_mm_cvtsi128_si32(A0));                                           \
    } while (0)
    for (int i = 0; i < 32; i += 4) {
        MVT_SM4_KEY_ROUND(k0, k2, k3, i);
        MVT_SM4_KEY_ROUND(k1, k3, k0, i + 1);
        MVT_SM4_KEY_ROUND(k2, k0, k1, i + 2);
        MVT_SM4_KEY_ROUND(k3, k1, k2, i + 3);
    }
#undef MVT_SM4_KEY_ROUND
    const __m128i fy_lo = load16(kFromYLo), fy_hi = load16(kFromYHi);
    for (int i = 0; i < 32; i += 4) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(yk + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sk + i), nibble_map128(v, fy_lo, fy_hi));
    }
    secure_wipe(yk, sizeof yk);
}

}  // namespace

#define MVT_K_TARGET MVT_TARGET_AESNI
#define MVT_K_NS narrow
#define MVT_K_WIDE 0
#include "sm4/sm4_kernel.inc"
#undef MVT_K_TARGET
#undef MVT_K_NS
#undef MVT_K_WIDE

#define MVT_K_TARGET MVT_TARGET_VAES
#define MVT_K_NS wide
#define MVT_K_WIDE 1
#include "sm4/sm4_kernel.inc"
#undef MVT_K_TARGET
#undef MVT_K_NS
#undef MVT_K_WIDE

namespace {

// AES-NI and SSSE3 for the narrow code; AVX2 and VAES with the operating
// system saving the YMM state for the wide code.
Impl cpu_level() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return Impl::reference;
    const bool ssse3 = (c >> 9) & 1, aes = (c >> 25) & 1, osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
    if (!ssse3 || !aes) return Impl::reference;
    if (!osxsave || !avx) return Impl::aesni;
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 6u) != 6u) return Impl::aesni;  // XMM and YMM state
    if (__get_cpuid_max(0, nullptr) < 7) return Impl::aesni;
    __cpuid_count(7, 0, a, b, c, d);
    const bool avx2 = (b >> 5) & 1, vaes = (c >> 9) & 1;
    return avx2 && vaes ? Impl::vaes_avx2 : Impl::aesni;
}

// Round keys in the y domain, wiped when the call ends.
struct KeysY {
    alignas(16) uint32_t v[32];
    explicit KeysY(const uint32_t sk[32]) noexcept { round_keys_y(v, sk); }
    ~KeysY() { secure_wipe(v, sizeof v); }
    KeysY(const KeysY &) = delete;
    KeysY &operator=(const KeysY &) = delete;
};

}  // namespace

Impl detect() noexcept { return cpu_level(); }

void key_schedule(uint32_t sk[32], const unsigned char key[16]) noexcept { key_schedule_y(sk, key); }

MVT_TARGET_AESNI uint32_t tau(uint32_t a) noexcept {
    const __m128i x = _mm_set1_epi32(static_cast<int>(a));
    const __m128i z = _mm_aesenclast_si128(nibble_map128(x, load16(kPreLo), load16(kPreHi)), _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(nibble_map128(z, load16(kPostLo), load16(kPostHi))));
}

void ecb(Impl impl, const uint32_t sk[32], std::size_t blocks, const unsigned char *in, unsigned char *out) noexcept {
    const KeysY ky(sk);
    if (impl == Impl::vaes_avx2) {
        wide::ecb(ky.v, blocks, in, out);
    } else {
        narrow::ecb(ky.v, blocks, in, out);
    }
}

void cbc_encrypt(Impl impl, const uint32_t sk[32], std::size_t blocks, unsigned char iv[16], const unsigned char *in,
                 unsigned char *out) noexcept {
    const KeysY ky(sk);
    // The wide instance is the same code in VEX encoding.
    if (impl == Impl::vaes_avx2) {
        wide::cbc_encrypt_1(ky.v, blocks, iv, in, out);
    } else {
        narrow::cbc_encrypt_1(ky.v, blocks, iv, in, out);
    }
}

void cbc_decrypt(Impl impl, const uint32_t sk[32], std::size_t blocks, unsigned char iv[16], const unsigned char *in,
                 unsigned char *out) noexcept {
    const KeysY ky(sk);
    if (impl == Impl::vaes_avx2) {
        wide::cbc_decrypt(ky.v, blocks, iv, in, out);
    } else {
        narrow::cbc_decrypt(ky.v, blocks, iv, in, out);
    }
}

}  // namespace mvt::sm4::accel

#else  // no x86: the portable code everywhere

namespace mvt::sm4::accel {
Impl detect() noexcept { return Impl::reference; }
uint32_t tau(uint32_t a) noexcept { return a; }
void key_schedule(uint32_t *, const unsigned char *) noexcept {}
void ecb(Impl, const uint32_t *, std::size_t, const unsigned char *, unsigned char *) noexcept {}
void cbc_encrypt(Impl, const uint32_t *, std::size_t, unsigned char *, const unsigned char *, unsigned char *) noexcept {}
void cbc_decrypt(Impl, const uint32_t *, std::size_t, unsigned char *, const unsigned char *, unsigned char *) noexcept {
}
}  // namespace mvt::sm4::accel

#endif
