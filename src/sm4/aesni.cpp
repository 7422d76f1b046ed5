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
// The tables (aesni_tables.h) are those maps as nibble lookups; a test
// recomputes each one from these definitions.
#include "sm4/kernels.h"

#if defined(MVT_SM4_X86)

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "common/secure_wipe.h"
#include "sm4/aesni_tables.h"
#include "sm4/standard_tables.h"

#define MVT_TARGET_AESNI __attribute__((target("sse2,ssse3,aes")))
#define MVT_TARGET_VAES __attribute__((target("sse2,ssse3,aes,avx,avx2,vaes")))

namespace mvt::sm4::aesni {
namespace {

using namespace tables;

struct Bytes16 {
    uint8_t v[16];
};

// CK taken into the y domain with the S-box input constant:
// M1(CK[i]) ^ 0x3e3e3e3e. Entry 32 is zero, the unused input of a 33rd round.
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
        t.v[i] = to_y_word(CK.v[i]) ^ 0x3e3e3e3eu;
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
    const __m128i y = nibble_map128(_mm_xor_si128(mk, _mm_loadu_si128(reinterpret_cast<const __m128i *>(FK))),
                                    load16(kToYLo), load16(kToYHi));
    __m128i k0 = _mm_shuffle_epi32(y, 0x00), k1 = _mm_shuffle_epi32(y, 0x55), k2 = _mm_shuffle_epi32(y, 0xaa),
            k3 = _mm_shuffle_epi32(y, 0xff);
    alignas(16) uint32_t yk[32];
    __m128i t = _mm_xor_si128(_mm_xor_si128(k1, k2), _mm_xor_si128(k3, _mm_set1_epi32(int(kCkY.v[0]))));
#define MVT_SM4_KEY_ROUND(A0, A2, A3, I)                                                                   \
    do {                                                                                                   \
        const __m128i kn =                                                                                 \
            _mm_xor_si128(_mm_xor_si128(A0, A2), _mm_xor_si128(A3, _mm_set1_epi32(int(kCkY.v[(I) + 1])))); \
        const __m128i z = _mm_aesenclast_si128(t, _mm_setzero_si128());                                    \
        const __m128i lo = _mm_and_si128(z, m), hi = _mm_and_si128(_mm_srli_epi32(z, 4), m);               \
        __m128i e0 = _mm_xor_si128(_mm_shuffle_epi8(e0_lo, lo), kn);                                       \
        e0 = _mm_xor_si128(e0, _mm_shuffle_epi8(e0_hi, hi));                                               \
        const __m128i e1 = _mm_xor_si128(_mm_shuffle_epi8(e1_lo, lo), _mm_shuffle_epi8(e1_hi, hi));        \
        const __m128i e2 = _mm_xor_si128(_mm_shuffle_epi8(e2_lo, lo), _mm_shuffle_epi8(e2_hi, hi));        \
        const __m128i e3 = _mm_xor_si128(_mm_shuffle_epi8(e3_lo, lo), _mm_shuffle_epi8(e3_hi, hi));        \
        __m128i head = _mm_xor_si128(e0, _mm_shuffle_epi8(e1, r8));                                        \
        __m128i tail = _mm_xor_si128(_mm_shuffle_epi8(e2, r16), _mm_shuffle_epi8(e3, r24));                \
        pin(head);                                                                                         \
        pin(tail);                                                                                         \
        t = _mm_xor_si128(head, tail);                                                                     \
        A0 = _mm_xor_si128(_mm_xor_si128(A0, kn), t);                                                      \
        yk[I] = static_cast<uint32_t>(_mm_cvtsi128_si32(A0));                                              \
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
#include "sm4/aesni_kernel.inc"
#undef MVT_K_TARGET
#undef MVT_K_NS
#undef MVT_K_WIDE

#define MVT_K_TARGET MVT_TARGET_VAES
#define MVT_K_NS wide
#define MVT_K_WIDE 1
#include "sm4/aesni_kernel.inc"
#undef MVT_K_TARGET
#undef MVT_K_NS
#undef MVT_K_WIDE

namespace {

// Round keys in the y domain, wiped when the call ends.
struct KeysY {
    alignas(16) uint32_t v[32];
    explicit KeysY(const uint32_t sk[32]) noexcept { round_keys_y(v, sk); }
    ~KeysY() { secure_wipe(v, sizeof v); }
    KeysY(const KeysY &) = delete;
    KeysY &operator=(const KeysY &) = delete;
};

}  // namespace

void key_schedule(uint32_t sk[32], const unsigned char key[16]) noexcept { key_schedule_y(sk, key); }

MVT_TARGET_AESNI uint32_t test_seam::tau(uint32_t a) noexcept {
    const __m128i x = _mm_set1_epi32(static_cast<int>(a));
    const __m128i z = _mm_aesenclast_si128(nibble_map128(x, load16(kPreLo), load16(kPreHi)), _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(nibble_map128(z, load16(kPostLo), load16(kPostHi))));
}

void ecb(Level level, const uint32_t sk[32], std::size_t blocks, const unsigned char *in, unsigned char *out) noexcept {
    const KeysY ky(sk);
    if (level == Level::vaes_avx2) {
        wide::ecb(ky.v, blocks, in, out);
    } else {
        narrow::ecb(ky.v, blocks, in, out);
    }
}

void cbc_encrypt(Level level, const uint32_t sk[32], std::size_t blocks, unsigned char iv[16], const unsigned char *in,
                 unsigned char *out) noexcept {
    const KeysY ky(sk);
    // The wide instance is the same code in VEX encoding.
    if (level == Level::vaes_avx2) {
        wide::cbc_encrypt_1(ky.v, blocks, iv, in, out);
    } else {
        narrow::cbc_encrypt_1(ky.v, blocks, iv, in, out);
    }
}

void cbc_decrypt(Level level, const uint32_t sk[32], std::size_t blocks, unsigned char iv[16], const unsigned char *in,
                 unsigned char *out) noexcept {
    const KeysY ky(sk);
    if (level == Level::vaes_avx2) {
        wide::cbc_decrypt(ky.v, blocks, iv, in, out);
    } else {
        narrow::cbc_decrypt(ky.v, blocks, iv, in, out);
    }
}

void cbc_mac_ecb_wide(const uint32_t sk[32], unsigned char mac[16], std::size_t mac_blocks, const unsigned char *mac_in,
                      std::size_t ecb_blocks, const unsigned char *ecb_in, unsigned char *ecb_out) noexcept {
    const KeysY ky(sk);
    wide::cbc_mac_ecb(ky.v, mac, mac_blocks, mac_in, ecb_blocks, ecb_in, ecb_out);
}

}  // namespace mvt::sm4::aesni

#endif  // MVT_SM4_X86
