// SM4 (GB/T 32907): the portable cipher, the mode loops with their choice of
// implementation, the block padding and the two one-call operations.
#include "sm4/sm4.h"

#include <morvetilcane.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "common/buffer.h"
#include "common/ct.h"
#include "common/secure_wipe.h"

namespace mvt::sm4 {
namespace {

// SboxTable of GB/T 32907, entry [high nibble][low nibble].
constexpr unsigned char SboxTable[16][16] = {
    {0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05},
    {0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99},
    {0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62},
    {0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6},
    {0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8},
    {0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35},
    {0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87},
    {0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e},
    {0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1},
    {0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3},
    {0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f},
    {0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51},
    {0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8},
    {0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0},
    {0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84},
    {0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48},
};

// System parameters FK.
constexpr uint32_t FK[4] = {0xa3b1bac6u, 0x56aa3350u, 0x677d9197u, 0xb27022dcu};

// CK[i]: byte j (most significant first) is (4i + j) * 7 mod 256.
constexpr uint32_t ck_word(unsigned i) noexcept {
    uint32_t w = 0;
    for (unsigned j = 0; j < 4; ++j) w = (w << 8) | (((4 * i + j) * 7) & 0xffu);
    return w;
}
struct CkTable {
    uint32_t v[32];
};
constexpr CkTable make_ck() noexcept {
    CkTable t{};
    for (unsigned i = 0; i < 32; ++i) t.v[i] = ck_word(i);
    return t;
}
constexpr CkTable CK = make_ck();

constexpr uint32_t rotl(uint32_t x, unsigned n) noexcept { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_be32(const unsigned char *p) noexcept {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void store_be32(unsigned char *p, uint32_t v) noexcept {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline unsigned char sm4Sbox(unsigned char inch) noexcept { return SboxTable[inch >> 4][inch & 0x0f]; }

// tau: the S-box on each byte of the word.
inline uint32_t sm4_tau(uint32_t a) noexcept {
    return (uint32_t{sm4Sbox(static_cast<unsigned char>(a >> 24))} << 24) |
           (uint32_t{sm4Sbox(static_cast<unsigned char>(a >> 16))} << 16) |
           (uint32_t{sm4Sbox(static_cast<unsigned char>(a >> 8))} << 8) |
           uint32_t{sm4Sbox(static_cast<unsigned char>(a))};
}

// T = L(tau(ka)), L(B) = B ^ B<<<2 ^ B<<<10 ^ B<<<18 ^ B<<<24.
inline uint32_t sm4Lt(uint32_t ka) noexcept {
    const uint32_t b = sm4_tau(ka);
    return b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
}

inline uint32_t sm4F(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t rk) noexcept {
    return x0 ^ sm4Lt(x1 ^ x2 ^ x3 ^ rk);
}

// T' = L'(tau(ka)), L'(B) = B ^ B<<<13 ^ B<<<23.
inline uint32_t sm4CalciRK(uint32_t ka) noexcept {
    const uint32_t b = sm4_tau(ka);
    return b ^ rotl(b, 13) ^ rotl(b, 23);
}

void sm4_setkey_reference(uint32_t SK[32], const unsigned char key[16]) noexcept {
    uint32_t k[36];
    WipeOnExit<uint32_t[36]> wipe_k(k);
    for (unsigned i = 0; i < 4; ++i) k[i] = load_be32(key + 4 * i) ^ FK[i];
    for (unsigned i = 0; i < 32; ++i) {
        k[i + 4] = k[i] ^ sm4CalciRK(k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ CK.v[i]);
        SK[i] = k[i + 4];
    }
}

// The schedule uses the table-free S-box whenever the block code does, so
// that the key never indexes memory on that path.
void sm4_setkey(uint32_t SK[32], const unsigned char key[16]) noexcept {
    if (active_impl() != Impl::reference) {
        accel::key_schedule(SK, key);
    } else {
        sm4_setkey_reference(SK, key);
    }
}

// Highest level allowed by force_impl; starts at the top, so that the CPUID
// result decides.
std::atomic<int> g_cap{static_cast<int>(Impl::vaes_avx2)};

}  // namespace

unsigned char sbox_byte(unsigned char x) noexcept { return sm4Sbox(x); }

Impl detected_impl() noexcept {
    static const Impl detected = accel::detect();
    return detected;
}

Impl active_impl() noexcept {
    const int cap = g_cap.load(std::memory_order_relaxed);
    const int have = static_cast<int>(detected_impl());
    return static_cast<Impl>(cap < have ? cap : have);
}

void force_impl(Impl cap) noexcept { g_cap.store(static_cast<int>(cap), std::memory_order_relaxed); }

void force_reference(bool on) noexcept { force_impl(on ? Impl::reference : Impl::vaes_avx2); }

void sm4_setkey_enc(sm4_context *ctx, const unsigned char key[16]) noexcept {
    ctx->mode = 1;
    sm4_setkey(ctx->sk, key);
}

void sm4_setkey_dec(sm4_context *ctx, const unsigned char key[16]) noexcept {
    ctx->mode = 1;
    sm4_setkey(ctx->sk, key);
    for (unsigned i = 0; i < 16; ++i) {
        const uint32_t t = ctx->sk[i];
        ctx->sk[i] = ctx->sk[31 - i];
        ctx->sk[31 - i] = t;
    }
}

void sm4_one_round(const uint32_t sk[32], const unsigned char input[16], unsigned char output[16]) noexcept {
    uint32_t x0 = load_be32(input), x1 = load_be32(input + 4), x2 = load_be32(input + 8), x3 = load_be32(input + 12);
    // Four rounds per pass with the roles renamed instead of moved.
    for (unsigned i = 0; i < 32; i += 4) {
        x0 = sm4F(x0, x1, x2, x3, sk[i]);
        x1 = sm4F(x1, x2, x3, x0, sk[i + 1]);
        x2 = sm4F(x2, x3, x0, x1, sk[i + 2]);
        x3 = sm4F(x3, x0, x1, x2, sk[i + 3]);
    }
    // X35, X34, X33, X32.
    store_be32(output, x3);
    store_be32(output + 4, x2);
    store_be32(output + 8, x1);
    store_be32(output + 12, x0);
}

int sm4_crypt_ecb(const sm4_context *ctx, int /*mode*/, int length, const unsigned char *input,
                  unsigned char *output) noexcept {
    if (length <= 0) return 0;
    // blocks <= 2^27 for an int length: 16 * blocks fits in an int.
    const std::size_t blocks = (static_cast<std::size_t>(length) + kBlockLen - 1) / kBlockLen;
    const Impl impl = active_impl();
    if (impl != Impl::reference) {
        accel::ecb(impl, ctx->sk, blocks, input, output);
    } else {
        for (std::size_t b = 0; b < blocks; ++b) sm4_one_round(ctx->sk, input + 16 * b, output + 16 * b);
    }
    return static_cast<int>(blocks * kBlockLen);
}

void sm4_crypt_cbc(const sm4_context *ctx, int mode, int length, unsigned char iv[16], const unsigned char *input,
                   unsigned char *output) noexcept {
    if (length <= 0) return;
    const std::size_t blocks = (static_cast<std::size_t>(length) + kBlockLen - 1) / kBlockLen;
    const Impl impl = active_impl();
    if (impl != Impl::reference) {
        if (mode == 1) {
            accel::cbc_encrypt(impl, ctx->sk, blocks, iv, input, output);
        } else {
            accel::cbc_decrypt(impl, ctx->sk, blocks, iv, input, output);
        }
        return;
    }
    unsigned char block[16];
    WipeOnExit<unsigned char[16]> wipe_block(block);
    for (std::size_t b = 0; b < blocks; ++b, input += 16, output += 16) {
        if (mode == 1) {
            for (unsigned i = 0; i < 16; ++i) block[i] = static_cast<unsigned char>(input[i] ^ iv[i]);
            sm4_one_round(ctx->sk, block, output);
            std::memcpy(iv, output, 16);
        } else {
            // The ciphertext block is saved first: output may be input.
            std::memcpy(block, input, 16);
            sm4_one_round(ctx->sk, block, output);
            for (unsigned i = 0; i < 16; ++i) output[i] = static_cast<unsigned char>(output[i] ^ iv[i]);
            std::memcpy(iv, block, 16);
        }
    }
}

namespace {

// Steps shared by both modes; iv null selects ECB.
int crypt_padded(unsigned char *key, int mode, int length, unsigned char *iv, unsigned char *input,
                 unsigned char *output) noexcept {
    // public: argument checks. A null key or IV is refused like a null buffer.
    if (input == nullptr || output == nullptr || key == nullptr || length < 1) return -1;
    sm4_context ctx{};
    WipeOnExit<sm4_context> wipe_ctx(ctx);
    if (mode == 1) {
        // public: length check. The padded copy holds length + 16 bytes.
        if (length > INT_MAX - 16) return kTooLong;
        SecureBuffer input_pad(static_cast<std::size_t>(length) + 16);
        if (!input_pad.ok()) return kNoMemory;
        const int r = padding(input, 1, length, input_pad.data());
        if (r < 0) return r;
        sm4_setkey_enc(&ctx, key);
        if (iv) {
            sm4_crypt_cbc(&ctx, 1, r, iv, input_pad.data(), output);
        } else {
            sm4_crypt_ecb(&ctx, 1, r, input_pad.data(), output);
        }
        return r;
    }
    // public: length check, before any block is transformed.
    if (length % 16 != 0) return kNotBlocks;
    sm4_setkey_dec(&ctx, key);
    if (iv) {
        sm4_crypt_cbc(&ctx, mode, length, iv, input, output);
    } else {
        sm4_crypt_ecb(&ctx, mode, length, input, output);
    }
    const int r = padding(output, mode, length, nullptr);
    if (r < 0) return r;
    output[r] = 0;
    return r;
}

}  // namespace
}  // namespace mvt::sm4

extern "C" {

int padding(unsigned char *input, int mode, int length, unsigned char *input_pad) {
    // public: argument checks.
    if (input == nullptr || length < 1) return -1;
    if (mode == 1) {
        if (input_pad == nullptr) return -1;
        if (length > INT_MAX - 16) return mvt::sm4::kTooLong;
        const int p = 16 - length % 16;  // 1..16
        std::memcpy(input_pad, input, static_cast<std::size_t>(length));
        std::memset(input_pad + length, p, static_cast<std::size_t>(p));
        return length + p;
    }
    // Removal reads only the last byte p (0..255). The result is chosen with
    // masks: it is the caller's status, but no branch waits on the byte here.
    const uint32_t p = input[length - 1];
    const uint32_t too_big = 0u - ((16u - p) >> 31);          // p > 16
    const int r = length - static_cast<int>(p);                // > -255
    const uint32_t too_short = 0u - (static_cast<uint32_t>(r - 1) >> 31);  // r < 1
    uint32_t result = mvt::ct::select_u32(too_short, static_cast<uint32_t>(-3006), static_cast<uint32_t>(r));
    result = mvt::ct::select_u32(too_big, static_cast<uint32_t>(-3005), result);
    return static_cast<int>(result);
}

int ZelvoSM4_crypt_ecb(unsigned char *key, int mode, int length, unsigned char *input, unsigned char *output) {
    return mvt::sm4::crypt_padded(key, mode, length, nullptr, input, output);
}

int ZelvoSM4_crypt_cbc(unsigned char *key, int mode, int length, unsigned char *iv, unsigned char *input,
                       unsigned char *output) {
    if (iv == nullptr) return -1;
    return mvt::sm4::crypt_padded(key, mode, length, iv, input, output);
}

}  // extern "C"
