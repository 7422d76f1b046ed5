// SM4-GCM and SM4-CTR on 1 MiB (and 16 bytes): our one-call functions beside
// libgcrypt's SM4-GCM (a kept handle), GmSSL's and crypto_mb's where an
// outside build was given, and OpenSSL's AES-128-GCM (EVP, a kept context:
// the speed partners compare with); our CTR beside our ECB and OpenSSL's
// and libgcrypt's SM4-CTR. Ours run at the processor's choice and with
// AVX-512 off (GFNI + AVX2 SM4, VPCLMULQDQ on YMM) and at the AES-NI level
// (AES-NI SM4, PCLMULQDQ). Run with --benchmark_enable_random_interleaving
// for paired figures.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <morvetilcane.h>
#include <openssl/evp.h>

#include <vector>

#include "common/cpu.h"
#include "sm4/ghash.h"
#include "sm4/kernels.h"
#include "sm4/sm4.h"

#if defined(MVT_BENCH_GMSSL)
#include <gmssl/sm4.h>
#endif
#if defined(MVT_BENCH_CRYPTO_MB)
#include <crypto_mb/sm4_gcm.h>
#endif

namespace {

// Times SM4-GCM and SM4-CTR calls of several libraries, with AES-128-GCM and SM4-ECB as
// yardsticks, on one key, IV and byte pattern. Each benchmark prepares its buffers and any kept
// handle or key schedule before the timed loop, then handles one message per iteration, or one
// batch of lanes for crypto_mb, and reports throughput from the data bytes alone. What stands
// inside the loop therefore decides what is compared: our calls take the raw key each time, while
// the libgcrypt, GmSSL and OpenSSL runs set it up once. Our runs go through with_levels first and
// clear the feature mask when done.
constexpr std::size_t kMiB = 1 << 20;
const unsigned char kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
// GCM reads the first 12 bytes as its IV; CTR takes all 16 as the first counter block, whose last
// four bytes start at zero.
const unsigned char kIv[16] = {0, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0xab, 0xcd};
// Eight bytes are given and the other eight are zero, but sizeof passes all 16, one full GHASH
// block.
const unsigned char kAad[16] = {0xfe, 0xed, 0xfa, 0xce, 0xde, 0xad, 0xbe, 0xef};

std::vector<unsigned char> filled(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

// The associated data is left out of the count, which weighs most on the 16-byte runs, where it is
// as long as the message.
void set_bytes(benchmark::State &state, std::size_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// The levels ours run at: the processor's choice, AVX-512 off, AES-NI +
// PCLMULQDQ. False (and the benchmark skipped) when the processor lacks it.
enum class Levels { best, no_avx512, aesni };

// For Levels::best both masks stay 0, so the check below passes on any processor and disable(0)
// leaves every feature on.
bool with_levels(benchmark::State &state, Levels l) {
    uint32_t off = 0, need = 0;
    if (l == Levels::no_avx512) {
        off = mvt::cpu::kAvx512f;
        need = mvt::cpu::kAvx2 | mvt::cpu::kVpclmul;
    } else if (l == Levels::aesni) {
        // The SM4 mask alone is not relied on to bring GHASH down, so VPCLMULQDQ is switched off
        // beside it, leaving PCLMULQDQ.
        off = mvt::sm4::test_seam::features_above(mvt::sm4::Level::aesni) | mvt::cpu::kVpclmul;
        need = mvt::cpu::kAesni | mvt::cpu::kPclmul;
    }
    // All needed bits must be present: with AES-NI but no PCLMULQDQ the masked value is kAesni
    // alone, which differs from need, and the run is skipped. The test comes before the mask is
    // set, so a skipped run changes nothing.
    if ((mvt::cpu::test_seam::detected() & need) != need) {
        state.SkipWithError("level not available on this processor");
        return false;
    }
    mvt::cpu::test_seam::disable(off);
    return true;
}

void BM_Sm4GcmOurs(benchmark::State &state, bool encrypt, Levels l) {
    if (!with_levels(state, l)) return;
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in = filled(n), out(n);
    unsigned char tag[16];
    // Untimed: yields the ciphertext and the tag that the decrypt direction checks.
    mvt_sm4_gcm_encrypt(kKey, kIv, 12, kAad, sizeof kAad, in.data(), n, out.data(), tag, 16);
    // A copy, because the timed loop writes plaintext over out when decrypting.
    std::vector<unsigned char> ct = out;
    for (auto _ : state) {
        const int r = encrypt
                          ? mvt_sm4_gcm_encrypt(kKey, kIv, 12, kAad, sizeof kAad, in.data(), n, out.data(), tag, 16)
                          : mvt_sm4_gcm_decrypt(kKey, kIv, 12, kAad, sizeof kAad, ct.data(), n, out.data(), tag, 16);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state, n);
    // Gives the following benchmarks the full feature set back.
    mvt::cpu::test_seam::disable(0);
}

// OpenSSL's EVP with a kept context: only the IV is set each time.
void gcm_openssl(benchmark::State &state, const EVP_CIPHER *cipher, bool encrypt) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in = filled(n), out(n);
    unsigned char tag[16] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_CipherInit_ex(ctx, cipher, nullptr, kKey, kIv, 1);
    EVP_CipherUpdate(ctx, nullptr, &len, kAad, sizeof kAad);
    // Encrypts in place, so from here on in holds the ciphertext that belongs to tag. The decrypt
    // loop reads it as such; the encrypt loop simply encrypts these bytes again, at the same cost.
    // EVP lengths are int, so n must not exceed INT_MAX.
    EVP_CipherUpdate(ctx, in.data(), &len, in.data(), static_cast<int>(n));
    // GCM has no padding, so this writes no bytes to out; it completes the tag, which can be read
    // only afterwards.
    EVP_CipherFinal_ex(ctx, out.data(), &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    // Fixes the direction for the loop and expands the key here, outside the timing. The IV is
    // left for each message to set.
    EVP_CipherInit_ex(ctx, nullptr, nullptr, kKey, nullptr, encrypt ? 1 : 0);
    for (auto _ : state) {
        // The null cipher and key and the -1 keep what the context already has, so only a new
        // message is started.
        EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, kIv, -1);
        // A null output pointer marks the input as associated data, which must come before the
        // message.
        EVP_CipherUpdate(ctx, nullptr, &len, kAad, sizeof kAad);
        EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(n));
        if (encrypt) {
            EVP_CipherFinal_ex(ctx, out.data() + len, &len);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        } else {
            // The expected tag has to be in the context before the final call, since that call
            // does the comparison and returns its result.
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
            benchmark::DoNotOptimize(EVP_CipherFinal_ex(ctx, out.data() + len, &len));
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    set_bytes(state, n);
}

void BM_AesGcmOpenSSL(benchmark::State &state, bool encrypt) { gcm_openssl(state, EVP_aes_128_gcm(), encrypt); }

void BM_Sm4GcmGcrypt(benchmark::State &state, bool encrypt) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in = filled(n), out(n);
    unsigned char tag[16] = {};
    gcry_cipher_hd_t h = nullptr;
    gcry_cipher_open(&h, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_GCM, 0);
    // Once for the handle: the key schedule stays out of the timing, unlike in our one-call
    // functions.
    gcry_cipher_setkey(h, kKey, 16);
    for (auto _ : state) {
        // Starts a new message under the kept key; the associated data must follow before any
        // message data.
        gcry_cipher_setiv(h, kIv, 12);
        gcry_cipher_authenticate(h, kAad, sizeof kAad);
        // Tells libgcrypt that the next call carries the last of the data.
        gcry_cipher_final(h);
        if (encrypt) {
            gcry_cipher_encrypt(h, out.data(), n, in.data(), n);
            gcry_cipher_gettag(h, tag, 16);
        } else {
            gcry_cipher_decrypt(h, out.data(), n, in.data(), n);
            benchmark::DoNotOptimize(gcry_cipher_checktag(h, tag, 16));
        }
        benchmark::DoNotOptimize(out.data());
    }
    gcry_cipher_close(h);
    set_bytes(state, n);
}

#if defined(MVT_BENCH_GMSSL)
void BM_Sm4GcmGmssl(benchmark::State &state, bool encrypt) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in = filled(n), out(n);
    unsigned char tag[16] = {};
    SM4_KEY key;
    // Serves both directions, since GCM runs the block cipher forwards even to decrypt. The
    // schedule is made once, outside the timing.
    sm4_set_encrypt_key(&key, kKey);
    sm4_gcm_encrypt(&key, kIv, 12, kAad, sizeof kAad, in.data(), n, out.data(), 16, tag);
    std::vector<unsigned char> ct = out;
    for (auto _ : state) {
        // The two calls order their last arguments differently: tag length and tag come after the
        // output when encrypting, tag and length before it when decrypting.
        const int r = encrypt ? sm4_gcm_encrypt(&key, kIv, 12, kAad, sizeof kAad, in.data(), n, out.data(), 16, tag)
                              : sm4_gcm_decrypt(&key, kIv, 12, kAad, sizeof kAad, ct.data(), n, tag, 16, out.data());
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state, n);
}
#endif

#if defined(MVT_BENCH_CRYPTO_MB)
// crypto_mb: `lanes` independent messages of the length in one call, the
// bytes of all counted: 1 is one message as ours (the other lanes empty), 16
// crypto_mb at its best.
void BM_Sm4GcmCryptoMb(benchmark::State &state, bool encrypt, int lanes) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<std::vector<unsigned char>> in(SM4_LINES, filled(n)), out(SM4_LINES, std::vector<unsigned char>(n));
    const sm4_key *keys[SM4_LINES];
    const int8u *ivs[SM4_LINES], *aads[SM4_LINES], *ins[SM4_LINES];
    int8u *outs[SM4_LINES], *tags[SM4_LINES];
    int iv_len[SM4_LINES], aad_len[SM4_LINES], lens[SM4_LINES], tag_len[SM4_LINES];
    unsigned char tag_bytes[SM4_LINES][16];
    // Every lane shares the key, IV and associated data, but has its own input, output and tag
    // buffers.
    for (int i = 0; i < SM4_LINES; ++i) {
        keys[i] = reinterpret_cast<const sm4_key *>(kKey);
        ivs[i] = kIv, aads[i] = kAad, ins[i] = in[i].data(), outs[i] = out[i].data(), tags[i] = tag_bytes[i];
        // With lanes = 1 and 1 MiB, lens is 1048576 for lane 0 and 0 for the rest. The empty lanes
        // still carry an IV, associated data and a tag.
        iv_len[i] = 12, aad_len[i] = sizeof kAad, lens[i] = i < lanes ? static_cast<int>(n) : 0, tag_len[i] = 16;
    }
    SM4_GCM_CTX_mb16 ctx;
    for (auto _ : state) {
        // Takes the raw keys on each pass, so key setup is timed here as it is for our functions.
        mbx_sm4_gcm_init_mb16(keys, ivs, iv_len, &ctx);
        mbx_sm4_gcm_update_aad_mb16(aads, aad_len, &ctx);
        if (encrypt) {
            mbx_sm4_gcm_encrypt_mb16(outs, ins, lens, &ctx);
        } else {
            mbx_sm4_gcm_decrypt_mb16(outs, ins, lens, &ctx);
        }
        // Writes the tags out without comparing them, so the decrypt direction can run on the
        // plain pattern.
        mbx_sm4_gcm_get_tag_mb16(tags, tag_len, &ctx);
        benchmark::DoNotOptimize(outs[0]);
    }
    // Only filled lanes count: 16 lanes of 1 MiB are 16 MiB per iteration.
    set_bytes(state, static_cast<std::size_t>(lanes) * n);
}
#endif

void BM_Sm4CtrOurs(benchmark::State &state, Levels l) {
    if (!with_levels(state, l)) return;
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in = filled(n), out(n);
    for (auto _ : state) {
        // The raw key goes in on every call, so the key schedule is part of the time.
        benchmark::DoNotOptimize(mvt_sm4_ctr_xor(kKey, kIv, in.data(), n, out.data()));
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state, n);
    mvt::cpu::test_seam::disable(0);
}

// Our ECB over the same bytes, the key schedule included as in the CTR call.
void BM_Sm4CtrEcbOurs(benchmark::State &state, Levels l) {
    if (!with_levels(state, l)) return;
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in = filled(n), out(n);
    for (auto _ : state) {
        mvt::sm4::sm4_context ctx{};
        mvt::sm4::sm4_setkey_enc(ctx, kKey);
        // The length is in blocks: 1 MiB is 65536. n must be a multiple of 16, or set_bytes would
        // count a tail that was not encrypted.
        mvt::sm4::sm4_crypt_ecb(ctx, in.data(), out.data(), n / 16);
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state, n);
    mvt::cpu::test_seam::disable(0);
}

void BM_Sm4CtrOpenSSL(benchmark::State &state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in = filled(n), out(n);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_sm4_ctr(), nullptr, kKey, kIv);
    for (auto _ : state) {
        int len = 0;
        // Puts the counter back to kIv under the kept key; otherwise each pass would go on from
        // where the last one stopped.
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, kIv);
        EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(n));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    set_bytes(state, n);
}

void BM_Sm4CtrGcrypt(benchmark::State &state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> in = filled(n), out(n);
    gcry_cipher_hd_t h = nullptr;
    gcry_cipher_open(&h, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_CTR, 0);
    gcry_cipher_setkey(h, kKey, 16);
    for (auto _ : state) {
        // Resets the counter for each pass; the length must be the cipher's 16-byte block.
        gcry_cipher_setctr(h, kIv, 16);
        gcry_cipher_encrypt(h, out.data(), n, in.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    gcry_cipher_close(h);
    set_bytes(state, n);
}

// Names pair by the rule of perf_page.py: BM_Sm4Gcm/enc/1048576 ours
// beside gcrypt, gmssl, cryptomb; the AES-128-GCM and ECB rows are read by
// their own names.
BENCHMARK_CAPTURE(BM_Sm4GcmOurs, enc_ours, true, Levels::best)->Arg(kMiB)->Arg(16);
BENCHMARK_CAPTURE(BM_Sm4GcmOurs, dec_ours, false, Levels::best)->Arg(kMiB)->Arg(16);
// The reduced levels run on 1 MiB only, where the kernels outweigh the fixed cost of a call.
BENCHMARK_CAPTURE(BM_Sm4GcmOurs, enc_no_avx512_ours, true, Levels::no_avx512)->Arg(kMiB);
BENCHMARK_CAPTURE(BM_Sm4GcmOurs, dec_no_avx512_ours, false, Levels::no_avx512)->Arg(kMiB);
BENCHMARK_CAPTURE(BM_Sm4GcmOurs, enc_aesni_ours, true, Levels::aesni)->Arg(kMiB);
BENCHMARK_CAPTURE(BM_Sm4GcmOurs, dec_aesni_ours, false, Levels::aesni)->Arg(kMiB);
BENCHMARK_CAPTURE(BM_Sm4GcmGcrypt, enc_gcrypt, true)->Arg(kMiB)->Arg(16);
BENCHMARK_CAPTURE(BM_Sm4GcmGcrypt, dec_gcrypt, false)->Arg(kMiB)->Arg(16);
#if defined(MVT_BENCH_GMSSL)
BENCHMARK_CAPTURE(BM_Sm4GcmGmssl, enc_gmssl, true)->Arg(kMiB)->Arg(16);
BENCHMARK_CAPTURE(BM_Sm4GcmGmssl, dec_gmssl, false)->Arg(kMiB)->Arg(16);
#endif
#if defined(MVT_BENCH_CRYPTO_MB)
// One filled lane, to set beside our single message; the 16_lanes entries below fill them all.
BENCHMARK_CAPTURE(BM_Sm4GcmCryptoMb, enc_cryptomb, true, 1)->Arg(kMiB);
BENCHMARK_CAPTURE(BM_Sm4GcmCryptoMb, dec_cryptomb, false, 1)->Arg(kMiB);
BENCHMARK_CAPTURE(BM_Sm4GcmCryptoMb, enc_16_lanes_cryptomb, true, SM4_LINES)->Arg(kMiB);
BENCHMARK_CAPTURE(BM_Sm4GcmCryptoMb, dec_16_lanes_cryptomb, false, SM4_LINES)->Arg(kMiB);
#endif
BENCHMARK_CAPTURE(BM_AesGcmOpenSSL, aes128_enc_openssl, true)->Arg(kMiB)->Arg(16);
BENCHMARK_CAPTURE(BM_AesGcmOpenSSL, aes128_dec_openssl, false)->Arg(kMiB)->Arg(16);

BENCHMARK_CAPTURE(BM_Sm4CtrOurs, ctr_ours, Levels::best)->Arg(kMiB)->Arg(16);
BENCHMARK_CAPTURE(BM_Sm4CtrOurs, ctr_no_avx512_ours, Levels::no_avx512)->Arg(kMiB);
BENCHMARK_CAPTURE(BM_Sm4CtrEcbOurs, ecb_ours, Levels::best)->Arg(kMiB);
BENCHMARK_CAPTURE(BM_Sm4CtrEcbOurs, ecb_no_avx512_ours, Levels::no_avx512)->Arg(kMiB);
// These functions take no captured arguments, so Name supplies the form BENCHMARK_CAPTURE gives
// the others: BM_Sm4CtrOpenSSL/ctr_openssl/1048576.
BENCHMARK(BM_Sm4CtrOpenSSL)->Name("BM_Sm4CtrOpenSSL/ctr_openssl")->Arg(kMiB)->Arg(16);
BENCHMARK(BM_Sm4CtrGcrypt)->Name("BM_Sm4CtrGcrypt/ctr_gcrypt")->Arg(kMiB)->Arg(16);

}  // namespace
