// SM3 and HMAC-SM3: ours beside libgcrypt and OpenSSL, one-shot calls on the
// sizes that matter (16 B, the 210-byte identity-digest input, 1 MiB) and
// HMAC over 1 KiB. The ratio to each peer comes from bytes_per_second.
//
// Batches (bm_sm3_batch_*/count/length): mvt_sm3_batch beside count single
// ZelvoSM3 calls, OpenSSL's EVP SM3 on a kept context and, when the build
// is given one (-DMVT_CRYPTO_MB_DIR=<install prefix>), Intel crypto_mb's
// 16-lane SM3; bm_sm3_lanes8_* pairs the 8-lane AVX2 level with the
// single-block AVX2 code it replaces. Run them pinned and interleaved:
//   taskset -c 3 mvt_bench --benchmark_filter='sm3_(batch|lanes8)'
//     --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <morvetilcane.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/cpu.h"
#include "sm3/compress.h"

#if defined(MVT_BENCH_CRYPTO_MB)
#include <crypto_mb/sm3.h>
#endif

namespace {

// Times one-shot SM3 and HMAC-SM3 in three libraries on identical input. Each benchmark builds its
// buffers before the loop, so only the hash or HMAC call and a DoNotOptimize barrier are timed. It
// then reports iterations times message length as bytes processed. Input comes from a generator
// that restarts at a fixed seed on each call, so equal lengths give equal bytes in every library
// and every run.
std::vector<unsigned char> bench_bytes(std::size_t len) {
    std::vector<unsigned char> v(len);
    uint32_t x = 0x12345678u;
    for (auto &b : v) {
        // Unsigned arithmetic wraps modulo 2^32, which the recurrence relies on. The top byte is
        // taken because the low bits of such a generator repeat after short cycles; the first byte
        // is 0x75.
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

void bm_sm3_ours(benchmark::State &state) {
    auto msg = bench_bytes(static_cast<std::size_t>(state.range(0)));
    unsigned char out[32];
    for (auto _ : state) {
        ZelvoSM3(msg.data(), static_cast<int>(msg.size()), out);
        benchmark::DoNotOptimize(out);
    }
    // The product is widened to 64 bits first: 10,000 iterations at 1 MiB already exceed a 32-bit
    // count.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void bm_sm3_gcrypt(benchmark::State &state) {
    auto msg = bench_bytes(static_cast<std::size_t>(state.range(0)));
    unsigned char out[32];
    for (auto _ : state) {
        gcry_md_hash_buffer(GCRY_MD_SM3, out, msg.data(), msg.size());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void bm_sm3_openssl(benchmark::State &state) {
    auto msg = bench_bytes(static_cast<std::size_t>(state.range(0)));
    unsigned char out[32];
    unsigned int out_len = 0;
    // Looked up once outside the loop; the context set-up inside EVP_Digest is still timed.
    const EVP_MD *md = EVP_sm3();
    for (auto _ : state) {
        EVP_Digest(msg.data(), msg.size(), out, &out_len, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// HMAC over 1 KiB under a 32-byte key, key set-up included (one-shot).
void bm_hmac_sm3_ours(benchmark::State &state) {
    auto key = bench_bytes(32), msg = bench_bytes(1024);
    unsigned char out[32];
    for (auto _ : state) {
        sm3_hmac(key.data(), 32, msg.data(), 1024, out);
        benchmark::DoNotOptimize(out);
    }
    // Only the message counts as bytes, though HMAC also hashes two padded key blocks and the
    // inner digest.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}

void bm_hmac_sm3_gcrypt(benchmark::State &state) {
    auto key = bench_bytes(32), msg = bench_bytes(1024);
    unsigned char out[32];
    // Zeroing also clears the off fields, so both buffers are read from their start.
    gcry_buffer_t iov[2] = {};
    iov[0].size = iov[0].len = 32;
    iov[0].data = key.data();
    iov[1].size = iov[1].len = 1024;
    iov[1].data = msg.data();
    for (auto _ : state) {
        // The one-shot HMAC of libgcrypt: iov[0] is the key.
        gcry_md_hash_buffers(GCRY_MD_SM3, GCRY_MD_FLAG_HMAC, out, iov, 2);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}

void bm_hmac_sm3_openssl(benchmark::State &state) {
    auto key = bench_bytes(32), msg = bench_bytes(1024);
    unsigned char out[32];
    unsigned int out_len = 0;
    const EVP_MD *md = EVP_sm3();
    for (auto _ : state) {
        HMAC(md, key.data(), 32, msg.data(), 1024, out, &out_len);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}

// count messages of len bytes each, cut from one buffer.
struct Batch {
    std::vector<unsigned char> bytes;
    std::vector<const unsigned char *> msg;
    std::vector<std::size_t> len;
    std::vector<unsigned char> digest;

    Batch(std::size_t count, std::size_t n) : bytes(bench_bytes(count * n + 1)), len(count, n), digest(32 * count) {
        for (std::size_t i = 0; i < count; ++i) msg.push_back(bytes.data() + i * n);
    }
    std::size_t count() const { return msg.size(); }
};

void batch_counters(benchmark::State &state, const Batch &b) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * b.count()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.count() * b.len[0]));
}

// The digests of a batch from count ZelvoSM3 calls, to check the peers.
std::vector<unsigned char> single_digests(const Batch &b) {
    std::vector<unsigned char> d(32 * b.count());
    for (std::size_t i = 0; i < b.count(); ++i)
        ZelvoSM3(const_cast<unsigned char *>(b.msg[i]), static_cast<int>(b.len[i]), d.data() + 32 * i);
    return d;
}

void bm_sm3_batch_ours(benchmark::State &state) {
    Batch b(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        mvt_sm3_batch(static_cast<int>(b.count()), b.msg.data(), b.len.data(), b.digest.data());
        benchmark::DoNotOptimize(b.digest.data());
    }
    if (b.digest != single_digests(b)) state.SkipWithError("digests differ from ZelvoSM3");
    batch_counters(state, b);
}

void bm_sm3_batch_single(benchmark::State &state) {
    Batch b(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        for (std::size_t i = 0; i < b.count(); ++i)
            ZelvoSM3(const_cast<unsigned char *>(b.msg[i]), static_cast<int>(b.len[i]), b.digest.data() + 32 * i);
        benchmark::DoNotOptimize(b.digest.data());
    }
    batch_counters(state, b);
}

// OpenSSL at its best: the method fetched once, one context kept.
void bm_sm3_batch_openssl(benchmark::State &state) {
    Batch b(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    EVP_MD *md = EVP_MD_fetch(nullptr, "SM3", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        for (std::size_t i = 0; i < b.count(); ++i) {
            unsigned int out_len = 0;
            EVP_DigestInit_ex(ctx, md, nullptr);
            EVP_DigestUpdate(ctx, b.msg[i], b.len[i]);
            EVP_DigestFinal_ex(ctx, b.digest.data() + 32 * i, &out_len);
        }
        benchmark::DoNotOptimize(b.digest.data());
    }
    if (b.digest != single_digests(b)) state.SkipWithError("digests differ from ZelvoSM3");
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    batch_counters(state, b);
}

#if defined(MVT_BENCH_CRYPTO_MB)
// crypto_mb takes 16 messages a call; a short last group leaves lanes empty.
void bm_sm3_batch_cryptomb(benchmark::State &state) {
    Batch b(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        for (std::size_t first = 0; first < b.count(); first += 16) {
            const int8u *msg[16] = {};
            int len[16] = {};
            int8u *hash[16] = {};
            for (std::size_t l = 0; l < 16 && first + l < b.count(); ++l) {
                msg[l] = b.msg[first + l];
                len[l] = static_cast<int>(b.len[first + l]);
                hash[l] = b.digest.data() + 32 * (first + l);
            }
            benchmark::DoNotOptimize(mbx_sm3_msg_digest_mb16(msg, len, hash));
        }
        benchmark::DoNotOptimize(b.digest.data());
    }
    if (b.digest != single_digests(b)) state.SkipWithError("digests differ from ZelvoSM3");
    batch_counters(state, b);
}
#endif

// The AVX2 level's 8 lanes against the single-block AVX2 code run 8 times
// (the choice the avx2 level makes), both forced through the CPU test seam.
bool on_sm3_level(benchmark::State &state, mvt::sm3::Level level) {
    if (mvt::sm3::best_level(mvt::cpu::test_seam::detected() & ~mvt::sm3::test_seam::features_above(level)) != level) {
        state.SkipWithError("level not available on this processor");
        return false;
    }
    mvt::cpu::test_seam::disable(mvt::sm3::test_seam::features_above(level));
    return true;
}

void bm_sm3_lanes8_ours(benchmark::State &state) {
#if MVT_SM3_X86_DISPATCH
    if (!on_sm3_level(state, mvt::sm3::Level::avx2)) return;
#endif
    bm_sm3_batch_ours(state);
    mvt::cpu::test_seam::disable(0);
}

void bm_sm3_lanes8_single(benchmark::State &state) {
#if MVT_SM3_X86_DISPATCH
    if (!on_sm3_level(state, mvt::sm3::Level::avx2)) return;
#endif
    bm_sm3_batch_single(state);
    mvt::cpu::test_seam::disable(0);
}

// The batch shapes of the issue and the partly filled batches (count below
// the lanes) of 1 KiB.
void batch_args(benchmark::internal::Benchmark *b) {
    b->Args({16, 1024})->Args({16, 64})->Args({8, 1 << 20});
    for (int n : {1, 2, 4, 8, 9, 12, 15, 17, 32, 1000}) b->Args({n, 1024});
}

}  // namespace

BENCHMARK(bm_sm3_batch_ours)->Apply(batch_args);
BENCHMARK(bm_sm3_batch_single)->Apply(batch_args);
BENCHMARK(bm_sm3_batch_openssl)->Apply(batch_args);
#if defined(MVT_BENCH_CRYPTO_MB)
BENCHMARK(bm_sm3_batch_cryptomb)->Apply(batch_args);
#endif
BENCHMARK(bm_sm3_lanes8_ours)->Args({8, 1024})->Args({8, 64})->Args({8, 1 << 20})->Args({1, 1024})->Args({2, 1024});
BENCHMARK(bm_sm3_lanes8_single)->Args({8, 1024})->Args({8, 64})->Args({8, 1 << 20})->Args({1, 1024})->Args({2, 1024});
BENCHMARK(bm_sm3_ours)->Arg(16)->Arg(210)->Arg(1 << 20);
BENCHMARK(bm_sm3_gcrypt)->Arg(16)->Arg(210)->Arg(1 << 20);
BENCHMARK(bm_sm3_openssl)->Arg(16)->Arg(210)->Arg(1 << 20);
BENCHMARK(bm_hmac_sm3_ours);
BENCHMARK(bm_hmac_sm3_gcrypt);
BENCHMARK(bm_hmac_sm3_openssl);
