// SM4 on 1 MiB (and 16 bytes): our one-call operations and mode loops beside
// OpenSSL's EVP SM4 and libgcrypt's SM4, ECB and CBC, both directions. The
// mode loops run on every level of ours (a level this processor lacks is
// reported as skipped); run with --benchmark_enable_random_interleaving for
// paired figures.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <morvetilcane.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "common/cpu.h"
#include "sm4/kernels.h"
#include "sm4/sm4.h"

namespace {

// 1 << 20 is 1048576 bytes, or 65536 SM4 blocks of 16. It stays well inside int, which the int(n)
// casts below depend on.
constexpr std::size_t kMiB = 1 << 20;

// Shared by our code and both peers, so every timed key schedule works on the same 16 bytes.
unsigned char g_key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                           0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};

std::vector<unsigned char> filled(std::size_t n) {
    std::vector<unsigned char> v(n);
    // Repeatable bytes, reduced mod 256: 7, 138, 13 and so on. As 131 is odd, the pattern runs
    // through all 256 values before it repeats.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

// n is the input length without padding, so a padded 16-byte call still counts as 16 bytes and the
// rates stay comparable with the unpadded peers.
void set_bytes(benchmark::State &state, std::size_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// impl: -1 for the CPUID choice, else the capped implementation. False
// (and the benchmark skipped) when the processor cannot run that level.
bool with_impl(benchmark::State &state, int impl) {
    if (impl >= 0) {
        const auto level = static_cast<mvt::sm4::Level>(impl);
        // With the features above the wanted level masked out, best_level returns that level only
        // if the processor supports it. Any other answer means the run would time different code
        // under this name, so it is skipped before the mask is touched.
        if (mvt::sm4::best_level(mvt::cpu::test_seam::detected() & ~mvt::sm4::test_seam::features_above(level)) !=
            level) {
            state.SkipWithError("level not available on this processor");
            return false;
        }
    }
    // The mask is process-wide and outlives this call: a caller that got true must end with
    // disable(0), or the cap would carry over into the next benchmark. A negative impl sets an
    // empty mask.
    mvt::cpu::test_seam::disable(impl < 0 ? 0
                                          : mvt::sm4::test_seam::features_above(static_cast<mvt::sm4::Level>(impl)));
    return true;
}

// Ours, one-call: encryption pads (len + 16 out), decryption unpads.
void BM_Sm4Ours(benchmark::State &state, bool cbc, bool encrypt, int impl) {
    if (!with_impl(state, impl)) return;
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> plain = filled(n), cipher(n + 16), out(n + 17);
    unsigned char iv[16] = {};
    // Runs once outside the timing to give decryption a valid padded input. clen, not n, is the
    // length to decrypt: 16 plain bytes become 32.
    const int clen = cbc ? ZelvoSM4_crypt_cbc(g_key, 1, int(n), iv, plain.data(), cipher.data())
                         : ZelvoSM4_crypt_ecb(g_key, 1, int(n), plain.data(), cipher.data());
    for (auto _ : state) {
        int r;
        if (encrypt) {
            r = cbc ? ZelvoSM4_crypt_cbc(g_key, 1, int(n), iv, plain.data(), out.data())
                    : ZelvoSM4_crypt_ecb(g_key, 1, int(n), plain.data(), out.data());
        } else {
            // The ciphertext was made under a zero iv, and a call may leave iv changed. CBC
            // decryption under another iv would garble the first block.
            std::memset(iv, 0, 16);
            r = cbc ? ZelvoSM4_crypt_cbc(g_key, 0, clen, iv, cipher.data(), out.data())
                    : ZelvoSM4_crypt_ecb(g_key, 0, clen, cipher.data(), out.data());
        }
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state, n);
    mvt::cpu::test_seam::disable(0);
}

// Ours, the mode loops alone over whole blocks (key schedule outside).
void BM_Sm4OursBlocks(benchmark::State &state, bool cbc, bool encrypt, int impl) {
    if (!with_impl(state, impl)) return;
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    // Decryption gets the same pattern bytes rather than real ciphertext, which works because
    // these loops handle no padding.
    std::vector<unsigned char> in = filled(n), out(n);
    unsigned char iv[16] = {};
    mvt::sm4::sm4_context ctx{};
    // SM4 decrypts with the same rounds and the round keys reversed, so the schedule alone sets
    // the direction for ECB. CBC must also be told, since its chaining differs.
    if (encrypt) {
        mvt::sm4::sm4_setkey_enc(ctx, g_key);
    } else {
        mvt::sm4::sm4_setkey_dec(ctx, g_key);
    }
    for (auto _ : state) {
        if (cbc) {
            mvt::sm4::sm4_crypt_cbc(ctx, encrypt ? mvt::sm4::Direction::encrypt : mvt::sm4::Direction::decrypt, iv,
                                    in.data(), out.data(), n / 16);
        } else {
            mvt::sm4::sm4_crypt_ecb(ctx, in.data(), out.data(), n / 16);
        }
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state, n);
    mvt::cpu::test_seam::disable(0);
}

void BM_Sm4OpenSSL(benchmark::State &state, bool cbc, bool encrypt) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in = filled(n), out(n + 16);
    unsigned char iv[16] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const EVP_CIPHER *cipher = cbc ? EVP_sm4_cbc() : EVP_sm4_ecb();
    for (auto _ : state) {
        int len = 0;
        // Key and iv are passed again on each pass, so the key schedule is timed as it is in our
        // one-call operations.
        EVP_CipherInit_ex(ctx, cipher, nullptr, g_key, iv, encrypt ? 1 : 0);
        // Without padding a single update delivers all n bytes, as n is a multiple of 16. With it,
        // decryption would hold back the last block until a final call.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, out.data(), &len, in.data(), int(n));
        benchmark::DoNotOptimize(len);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    set_bytes(state, n);
}

void BM_Sm4Gcrypt(benchmark::State &state, bool cbc, bool encrypt) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in = filled(n), out(n);
    unsigned char iv[16] = {};
    gcry_cipher_hd_t h = nullptr;
    gcry_cipher_open(&h, GCRY_CIPHER_SM4, cbc ? GCRY_CIPHER_MODE_CBC : GCRY_CIPHER_MODE_ECB, 0);
    for (auto _ : state) {
        // The handle is opened once, but the key is set on each pass to keep its schedule in the
        // timing. CBC also needs its iv again, because the handle carries the chaining value on
        // from the previous call.
        gcry_cipher_setkey(h, g_key, 16);
        if (cbc) gcry_cipher_setiv(h, iv, 16);
        const gcry_error_t e = encrypt ? gcry_cipher_encrypt(h, out.data(), n, in.data(), n)
                                       : gcry_cipher_decrypt(h, out.data(), n, in.data(), n);
        benchmark::DoNotOptimize(e);
        benchmark::DoNotOptimize(out.data());
    }
    gcry_cipher_close(h);
    set_bytes(state, n);
}

// Plain ints let -1 share a parameter with the levels. with_impl tests impl >= 0, so kReference is
// a forced level and not the free choice.
constexpr int kBest = -1;
constexpr int kReference = 0;
constexpr int kAesni = static_cast<int>(mvt::sm4::Level::aesni);
constexpr int kVaesAvx2 = static_cast<int>(mvt::sm4::Level::vaes_avx2);
constexpr int kGfniAvx2 = static_cast<int>(mvt::sm4::Level::gfni_avx2);
constexpr int kGfniAvx512 = static_cast<int>(mvt::sm4::Level::gfni_avx512);

// MODE and DIR only build the name, as in ecb_enc_ours, while CBC and ENC select the work, so each
// use must keep the two in step. The 16-byte size is run just where key set-up is timed too. The
// last line has no semicolon; the use supplies it.
#define MVT_SM4_BENCH_SET(MODE, DIR, CBC, ENC)                                                                     \
    BENCHMARK_CAPTURE(BM_Sm4Ours, MODE##_##DIR##_ours, CBC, ENC, kBest)->Arg(kMiB)->Arg(16);                       \
    BENCHMARK_CAPTURE(BM_Sm4OursBlocks, MODE##_##DIR##_ours_blocks, CBC, ENC, kBest)->Arg(kMiB);                   \
    BENCHMARK_CAPTURE(BM_Sm4OursBlocks, MODE##_##DIR##_ours_reference_blocks, CBC, ENC, kReference)->Arg(kMiB);    \
    BENCHMARK_CAPTURE(BM_Sm4OursBlocks, MODE##_##DIR##_ours_aesni_blocks, CBC, ENC, kAesni)->Arg(kMiB);            \
    BENCHMARK_CAPTURE(BM_Sm4OursBlocks, MODE##_##DIR##_ours_vaes_avx2_blocks, CBC, ENC, kVaesAvx2)->Arg(kMiB);     \
    BENCHMARK_CAPTURE(BM_Sm4OursBlocks, MODE##_##DIR##_ours_gfni_avx2_blocks, CBC, ENC, kGfniAvx2)->Arg(kMiB);     \
    BENCHMARK_CAPTURE(BM_Sm4OursBlocks, MODE##_##DIR##_ours_gfni_avx512_blocks, CBC, ENC, kGfniAvx512)->Arg(kMiB); \
    BENCHMARK_CAPTURE(BM_Sm4OpenSSL, MODE##_##DIR##_openssl, CBC, ENC)->Arg(kMiB)->Arg(16);                        \
    BENCHMARK_CAPTURE(BM_Sm4Gcrypt, MODE##_##DIR##_gcrypt, CBC, ENC)->Arg(kMiB)->Arg(16)

// Each line registers 12 runs: two sizes for our one-call code and for each peer, and six block
// loops at 1 MiB.
MVT_SM4_BENCH_SET(ecb, enc, false, true);
MVT_SM4_BENCH_SET(ecb, dec, false, false);
MVT_SM4_BENCH_SET(cbc, enc, true, true);
MVT_SM4_BENCH_SET(cbc, dec, true, false);

}  // namespace
