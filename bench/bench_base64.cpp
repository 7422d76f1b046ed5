// Base64 on 1 MiB, both ways: ours (each path the processor has) beside
// OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock. libgcrypt has no Base64 coder,
// so OpenSSL is the only peer here. Each of our benchmarks reports its speed
// against OpenSSL's as the counter "vs_openssl" (ours / theirs, >1 = faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/base64_kernels.h"
#include "common/cpu.h"
#include "morvetilcane.h"

namespace {

constexpr int kPlainLen = 1 << 20;

const std::vector<uint8_t> &plain() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(kPlainLen);
        std::mt19937 rng(1);
        for (auto &b : v) b = static_cast<uint8_t>(rng());
        return v;
    }();
    return data;
}

const std::vector<uint8_t> &text() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(static_cast<std::size_t>(lengthEn64(kPlainLen)) + 1);
        v.resize(static_cast<std::size_t>(iBase64Encode(plain().data(), kPlainLen, v.data())));
        return v;
    }();
    return data;
}

using Clock = std::chrono::steady_clock;

// Bytes per second of fn, measured over at least 0.2 s.
template <typename F>
double measure(F fn, double bytes) {
    int reps = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        fn();
        ++reps;
        elapsed = Clock::now() - start;
    } while (elapsed.count() < 0.2);
    return reps * bytes / elapsed.count();
}

void openssl_encode(std::vector<uint8_t> &out) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), plain().data(), kPlainLen));
    benchmark::ClobberMemory();
}

void openssl_decode(std::vector<uint8_t> &out) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), text().data(), static_cast<int>(text().size())));
    benchmark::ClobberMemory();
}

// OpenSSL's speeds, measured once per process outside the benchmark loops.
double openssl_encode_rate() {
    static const double r = [] {
        std::vector<uint8_t> out(text().size() + 1);
        return measure([&] { openssl_encode(out); }, kPlainLen);
    }();
    return r;
}

double openssl_decode_rate() {
    static const double r = [] {
        std::vector<uint8_t> out(kPlainLen + 3);
        return measure([&] { openssl_decode(out); }, static_cast<double>(text().size()));
    }();
    return r;
}

// Bytes processed for the framework, and MB/s (10^6 bytes) plus the ratio to
// OpenSSL (when peer_rate > 0) from the loop's own clock: the framework's
// rate is not visible inside the benchmark.
void report(benchmark::State &state, Clock::time_point start, double bytes_per_iter, double peer_rate) {
    const std::chrono::duration<double> t = Clock::now() - start;
    const double iters = static_cast<double>(state.iterations());
    const double rate = iters * bytes_per_iter / t.count();
    state.SetBytesProcessed(static_cast<int64_t>(iters * bytes_per_iter));
    state.counters["MB/s"] = rate / 1e6;
    if (peer_rate > 0) state.counters["vs_openssl"] = rate / peer_rate;
}

void BM_Base64Encode_OpenSSL(benchmark::State &state) {
    std::vector<uint8_t> out(text().size() + 1);
    const auto start = Clock::now();
    for (auto _ : state) openssl_encode(out);
    report(state, start, kPlainLen, 0);
}

void BM_Base64Decode_OpenSSL(benchmark::State &state) {
    std::vector<uint8_t> out(kPlainLen + 3);
    const auto start = Clock::now();
    for (auto _ : state) openssl_decode(out);
    report(state, start, static_cast<double>(text().size()), 0);
}

// state.range(0): the highest path allowed, 3 AVX-512 VBMI, 2 AVX2, 1 SSSE3,
// 0 portable.
bool select_path(benchmark::State &state) {
    const int p = static_cast<int>(state.range(0));
    if (p > static_cast<int>(mvt::codec::base64::best_level(mvt::cpu::test_seam::detected()))) {
        state.SkipWithError("path not available on this processor");
        return false;
    }
    mvt::cpu::test_seam::disable(
        mvt::codec::base64::test_seam::features_above(static_cast<mvt::codec::base64::Level>(p)));
    state.SetLabel(p == 3 ? "avx512vbmi" : p == 2 ? "avx2" : p == 1 ? "ssse3" : "portable");
    return true;
}

void BM_Base64Encode_Ours(benchmark::State &state) {
    if (!select_path(state)) return;
    const double peer = openssl_encode_rate();
    std::vector<uint8_t> out(text().size() + 1);
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(iBase64Encode(plain().data(), kPlainLen, out.data()));
        benchmark::ClobberMemory();
    }
    report(state, start, kPlainLen, peer);
    mvt::cpu::test_seam::disable(0);
}

void BM_Base64Decode_Ours(benchmark::State &state) {
    if (!select_path(state)) return;
    const double peer = openssl_decode_rate();
    const std::vector<uint8_t> &t = text();
    std::vector<uint8_t> out(kPlainLen + 3);
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(iBase64Decode(t.data(), static_cast<int32_t>(t.size()), out.data()));
        benchmark::ClobberMemory();
    }
    report(state, start, static_cast<double>(t.size()), peer);
    mvt::cpu::test_seam::disable(0);
}

}  // namespace

// Encode rates count plaintext bytes, decode rates count Base64 characters
// (as OpenSSL's own speed figures do), both on the 1 MiB message.
BENCHMARK(BM_Base64Encode_OpenSSL);
BENCHMARK(BM_Base64Encode_Ours)->Arg(3)->Arg(2)->Arg(1)->Arg(0);
BENCHMARK(BM_Base64Decode_OpenSSL);
BENCHMARK(BM_Base64Decode_Ours)->Arg(3)->Arg(2)->Arg(1)->Arg(0);
