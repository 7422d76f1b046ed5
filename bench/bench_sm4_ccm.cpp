// SM4-CCM on 1 MiB (and 16 bytes), both directions: ours on the best level and on each
// level, beside libgcrypt's SM4-CCM (OpenSSL 3.0 has no SM4-CCM). Run with
// the SM4 benchmarks' cbc_enc_ours entries and
// --benchmark_enable_random_interleaving for CCM against our CBC encryption.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <morvetilcane.h>

#include <vector>

#include "common/cpu.h"
#include "sm4/kernels.h"

namespace {

// Times SM4-CCM encryption and decryption, this library's against libgcrypt's, on the same key,
// nonce, associated data and byte pattern. Both benchmark functions first encrypt once outside the
// timed loop, so that decryption has a ciphertext and a matching tag to work on, and both write
// timed output to a separate buffer so that these survive. The choice of level lives outside the
// benchmark: with_level masks processor features before any work is done, and the run clears the
// mask at its end, or the next benchmark would inherit it.
constexpr std::size_t kMiB = 1 << 20;
constexpr int kTagLen = 16;

const unsigned char kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
// CCM gives the message length the 15 - 12 = 3 bytes that the nonce leaves, so messages must stay
// below 2^24 bytes; 1 MiB fits.
const unsigned char kNonce[12] = {0, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0xab, 0xcd};
// With CCM's two-byte length prefix this makes 22 bytes, padded to two blocks of the CBC-MAC.
const unsigned char kAad[20] = {0xfe, 0xed, 0xfa, 0xce, 0xde, 0xad, 0xbe, 0xef, 0xfe, 0xed,
                                0xfa, 0xce, 0xde, 0xad, 0xbe, 0xef, 0xab, 0xad, 0xda, 0xd2};

// A fixed pattern, equal for every run: bytes 0, 1 and 2 are 7, 138 and 13 (269 mod 256). As 131
// is odd, it repeats only after 256 bytes.
std::vector<unsigned char> filled(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

// impl -1: the CPUID choice; else that level (kernels.h numbers them),
// skipped where it cannot run.
bool with_level(benchmark::State &state, int impl) {
    if (impl < 0) return true;
    if (impl >= mvt::sm4::kLevelCount) {
        state.SkipWithError("no such level on this architecture");
        return false;
    }
    const auto level = static_cast<mvt::sm4::Level>(impl);
    // Asks what would be chosen with everything above the level masked. If the processor lacks the
    // level itself, a lower one comes back and the run is skipped: asked for 3 where 2 is the
    // best, the answer is 2.
    if (mvt::sm4::best_level(mvt::cpu::test_seam::detected() & ~mvt::sm4::test_seam::features_above(level)) != level) {
        state.SkipWithError("level not available on this processor");
        return false;
    }
    // Set only after both checks, so a skipped run leaves the mask as it was.
    mvt::cpu::test_seam::disable(mvt::sm4::test_seam::features_above(level));
    return true;
}

void BM_Sm4CcmOurs(benchmark::State &state, bool encrypt, int impl) {
    if (!with_level(state, impl)) return;
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> plain = filled(n), cipher(n), out(n);
    unsigned char tag[kTagLen];
    mvt_sm4_ccm_encrypt(kKey, kNonce, sizeof kNonce, kAad, sizeof kAad, plain.data(), n, cipher.data(), tag, kTagLen);
    for (auto _ : state) {
        const int r = encrypt ? mvt_sm4_ccm_encrypt(kKey, kNonce, sizeof kNonce, kAad, sizeof kAad, plain.data(), n,
                                                    out.data(), tag, kTagLen)
                              : mvt_sm4_ccm_decrypt(kKey, kNonce, sizeof kNonce, kAad, sizeof kAad, cipher.data(), n,
                                                    out.data(), tag, kTagLen);
        if (r != 0) state.SkipWithError("CCM failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    // Clears the mask: a kBest run returns from with_level without touching it and relies on this.
    mvt::cpu::test_seam::disable(0);
}

// libgcrypt: key, nonce, lengths, associated data, data and tag per message.
void BM_Sm4CcmGcrypt(benchmark::State &state, bool encrypt) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> plain = filled(n), out(n);
    unsigned char tag[kTagLen];
    gcry_cipher_hd_t h = nullptr;
    gcry_cipher_open(&h, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_CCM, 0);
    // The order matters: CCM puts the nonce and the lengths into its first MAC block, so both must
    // be known before the associated data goes in.
    auto start = [&] {
        gcry_cipher_setkey(h, kKey, 16);
        gcry_cipher_setiv(h, kNonce, sizeof kNonce);
        // The order libgcrypt expects: data, associated data, tag.
        uint64_t lengths[3] = {n, sizeof kAad, kTagLen};
        gcry_cipher_ctl(h, GCRYCTL_SET_CCM_LENGTHS, lengths, sizeof lengths);
        gcry_cipher_authenticate(h, kAad, sizeof kAad);
    };
    start();
    std::vector<unsigned char> cipher(n);
    gcry_cipher_encrypt(h, cipher.data(), n, plain.data(), n);
    gcry_cipher_gettag(h, tag, kTagLen);
    for (auto _ : state) {
        // Inside the timing, key schedule included, because our one-call functions also take the
        // raw key for each message.
        start();
        gcry_error_t e = 0;
        if (encrypt) {
            e = gcry_cipher_encrypt(h, out.data(), n, plain.data(), n);
            e |= gcry_cipher_gettag(h, tag, kTagLen);
        } else {
            e = gcry_cipher_decrypt(h, out.data(), n, cipher.data(), n);
            e |= gcry_cipher_checktag(h, tag, kTagLen);
        }
        if (e != 0) state.SkipWithError("libgcrypt CCM failed");
        benchmark::DoNotOptimize(out.data());
    }
    gcry_cipher_close(h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

constexpr int kBest = -1;

// Registers one direction. All levels are listed on every architecture, and with_level skips those
// that do not exist there. The last line has no semicolon; the use supplies it.
#define MVT_CCM_BENCH_SET(DIR, ENC)                                                     \
    BENCHMARK_CAPTURE(BM_Sm4CcmOurs, ccm_##DIR##_ours, ENC, kBest)->Arg(kMiB)->Arg(16); \
    BENCHMARK_CAPTURE(BM_Sm4CcmOurs, ccm_##DIR##_ours_reference, ENC, 0)->Arg(kMiB);    \
    BENCHMARK_CAPTURE(BM_Sm4CcmOurs, ccm_##DIR##_ours_level1, ENC, 1)->Arg(kMiB);       \
    BENCHMARK_CAPTURE(BM_Sm4CcmOurs, ccm_##DIR##_ours_level2, ENC, 2)->Arg(kMiB);       \
    BENCHMARK_CAPTURE(BM_Sm4CcmOurs, ccm_##DIR##_ours_level3, ENC, 3)->Arg(kMiB);       \
    BENCHMARK_CAPTURE(BM_Sm4CcmOurs, ccm_##DIR##_ours_level4, ENC, 4)->Arg(kMiB);       \
    BENCHMARK_CAPTURE(BM_Sm4CcmGcrypt, ccm_##DIR##_gcrypt, ENC)->Arg(kMiB)->Arg(16)

MVT_CCM_BENCH_SET(enc, true);
MVT_CCM_BENCH_SET(dec, false);

}  // namespace
