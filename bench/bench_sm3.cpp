// SM3 and HMAC-SM3: ours beside libgcrypt and OpenSSL, one-shot calls on the
// sizes that matter (16 B, the 210-byte identity-digest input, 1 MiB) and
// HMAC over 1 KiB. The ratio to each peer comes from bytes_per_second.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <morvetilcane.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <vector>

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

}  // namespace

// With SM3's 64-byte blocks and at least 9 bytes of padding, 16 bytes take one compression, 210
// take four (219 rounded up to 256) and 1 MiB takes 16385.
BENCHMARK(bm_sm3_ours)->Arg(16)->Arg(210)->Arg(1 << 20);
BENCHMARK(bm_sm3_gcrypt)->Arg(16)->Arg(210)->Arg(1 << 20);
BENCHMARK(bm_sm3_openssl)->Arg(16)->Arg(210)->Arg(1 << 20);
BENCHMARK(bm_hmac_sm3_ours);
BENCHMARK(bm_hmac_sm3_gcrypt);
BENCHMARK(bm_hmac_sm3_openssl);
