// The SM2 batch calls beside the single calls they stand for, and beside
// Intel's crypto_mb (8 requests a call, 52-bit IFMA lanes) when a build of
// it is given (-DMVT_CRYPTO_MB_DIR, bench/CMakeLists.txt). Every benchmark
// counts requests in items_per_second, so that batches of 64 and single
// calls compare per request (docs/performance.md has the table; ratios.py
// pairs them too). Run pinned, interleaved, e.g.
//   taskset -c 2 mvt_bench --benchmark_filter='^SM2Batch_'
//     --benchmark_enable_random_interleaving=true --benchmark_repetitions=9
//     --benchmark_out=batch.json
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "morvetilcane.h"
#if defined(MVT_BENCH_CRYPTO_MB)
#include <crypto_mb/ec_sm2.h>
#include <crypto_mb/status.h>
#endif

namespace {

using Bytes = std::vector<unsigned char>;
constexpr int kBatch = 64;  // requests a batch call
// Request i belongs to signer i % kKeys, so request 10 goes to signer 2 and each signer gets 8 of
// the 64. MbKeys takes signers 0 to 7, one a lane, so there must be at least 8 of them.
constexpr int kKeys = 8;    // signers of the one-shot verifications

unsigned char *uc(std::string &s) { return reinterpret_cast<unsigned char *>(s.data()); }

// One key pair in the three forms the calls take: hex text, raw bytes and a kept handle. The text
// sizes are two digits a byte and one more: 2 * 64 + 1 = 129 for the public point, 2 * 32 + 1 = 65
// for the private key.
struct Signer {
    std::string pub = std::string(129, 0), prv = std::string(65, 0);
    Bytes point = Bytes(64), d = Bytes(32);
    mvt_sm2_key *key = nullptr;
    // The generated texts are the source of the other forms, so sm2_keygen has to run first: the
    // raw bytes are decoded from them and the kept key is read from them.
    Signer() {
        sm2_keygen(uc(pub), uc(prv));
        StrToHex(point.data(), uc(pub), 64);
        StrToHex(d.data(), uc(prv), 32);
        mvt_sm2_key_new(&key, uc(prv), uc(pub), nullptr, 0);
    }
};

// 64 requests of 32-byte messages: signatures under kKeys keys (raw and as
// text), ciphertexts to key 0 (raw and as text).
struct Fixture {
    Signer signer[kKeys];
    Bytes msg[kBatch], sig[kBatch], ct[kBatch], out[kBatch];
    std::string sig_text[kBatch], ct_text[kBatch];
    // The batch calls take arrays of pointers. These point into the vectors above, so those
    // vectors must not be resized or replaced once the constructor has filled them.
    const unsigned char *msg_p[kBatch], *sig_p[kBatch], *pub_p[kBatch], *ct_p[kBatch];
    unsigned char *out_p[kBatch];
    int msg_len[kBatch], ct_len[kBatch], results[kBatch];
    Fixture() {
        for (int i = 0; i < kBatch; ++i) {
            Signer &s = signer[i % kKeys];
            // The fill byte runs from 0x40 to 0x7f over the 64 requests, so no two messages are
            // equal.
            msg[i] = Bytes(32, static_cast<unsigned char>(0x40 + i));  // no zero byte: decrypt_key stops at one
            sig[i] = Bytes(64);
            mvt_sm2_key_sign(s.key, msg[i].data(), 32, sig[i].data());
            // 64 signature bytes make 22 Base64 groups of 4 characters, 88 in all. The buffer has
            // one byte more for the call, and the resize below cuts it off again.
            sig_text[i] = std::string(89, 0);
            sign_key1(nullptr, uc(s.prv), uc(s.pub), msg[i].data(), 32, uc(sig_text[i]));
            sig_text[i].resize(88);
            // Ciphertexts go to signer 0 alone, whichever signer signed request i, because a batch
            // decryption works under one kept key. Each is 97 bytes longer than its message, 129
            // here.
            ct[i] = Bytes(32 + 97);
            mvt_sm2_key_encrypt(signer[0].key, msg[i].data(), 32, ct[i].data());
            ct_text[i] = std::string(256, 0);
            // encrypt_key writes into the 256-byte buffer first and returns the text length, to
            // which the string is then cut. Single_KeyDecrypt32 passes that size on as the
            // ciphertext length.
            ct_text[i].resize(std::size_t(encrypt_key(uc(signer[0].pub), msg[i].data(), 32, uc(ct_text[i]))));
            out[i] = Bytes(32 + 97);
            msg_p[i] = msg[i].data();
            sig_p[i] = sig[i].data();
            // The raw point of the signer that made sig[i]. The pointers repeat after 8 entries,
            // so the one-shot batch meets 8 different keys, 8 times each.
            pub_p[i] = s.point.data();
            ct_p[i] = ct[i].data();
            out_p[i] = out[i].data();
            msg_len[i] = 32;
            ct_len[i] = int(ct[i].size());
        }
    }
};
// Built on the first call and then shared by the benchmarks. They call it before their timing
// loop, so key generation, signing and encryption stay out of the figures. The out and results
// arrays are shared too and hold whatever the last batch wrote.
Fixture &fx() {
    static Fixture f;
    return f;
}

// Called after the timing loop, so the comparison itself is not timed. A failed condition marks
// the run as an error in the report.
void check(benchmark::State &state, bool ok, const char *what) {
    if (!ok) state.SkipWithError(what);
}

// ---- the batches ----

void Batch_Verify32(benchmark::State &state) {
    Fixture &f = fx();
    for (auto _ : state) {
        mvt_sm2_verify_batch(kBatch, f.pub_p, nullptr, nullptr, f.msg_p, f.msg_len, f.sig_p, f.results);
        benchmark::DoNotOptimize(f.results);
    }
    // Verification leaves 0 for a good signature, while signing leaves the signature length, 64,
    // and decryption the message length, 32. Hence the different values compared in the batches
    // below.
    check(state, f.results[kBatch - 1] == 0, "verify");
    // One iteration handles 64 requests, so 1000 iterations count as 64000 items. The single calls
    // count one an iteration, which makes the two rates comparable.
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
void Batch_KeyVerify32(benchmark::State &state) {
    Fixture &f = fx();
    // The fixture's signatures come from eight signers, but this call checks a whole batch under
    // one kept key. Signer 0 therefore signs all 64 messages afresh before the loop; own holds the
    // bytes and sig the pointers to them.
    const unsigned char *sig[kBatch];
    Bytes own[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        own[i] = Bytes(64);
        mvt_sm2_key_sign(f.signer[0].key, f.msg_p[i], 32, own[i].data());
        sig[i] = own[i].data();
    }
    for (auto _ : state) {
        mvt_sm2_key_verify_batch(f.signer[0].key, kBatch, f.msg_p, f.msg_len, sig, f.results);
        benchmark::DoNotOptimize(f.results);
    }
    check(state, f.results[kBatch - 1] == 0, "verify");
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
void Batch_KeySign32(benchmark::State &state) {
    Fixture &f = fx();
    // The batch call takes one output buffer, not an array of pointers: 64 bytes a signature, one
    // after another.
    Bytes sig(64 * kBatch);
    for (auto _ : state) {
        mvt_sm2_key_sign_batch(f.signer[0].key, kBatch, f.msg_p, f.msg_len, sig.data(), f.results);
        benchmark::DoNotOptimize(sig.data());
    }
    check(state, f.results[kBatch - 1] == 64, "sign");
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
void Batch_KeyDecrypt32(benchmark::State &state) {
    Fixture &f = fx();
    for (auto _ : state) {
        mvt_sm2_key_decrypt_batch(f.signer[0].key, kBatch, f.ct_p, f.ct_len, f.out_p, f.results);
        benchmark::DoNotOptimize(f.results);
    }
    check(state, f.results[kBatch - 1] == 32, "decrypt");
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
void Batch_Keygen(benchmark::State &state) {
    // Keys are packed back to back, 32 bytes for a private key and 64 for a public point.
    Bytes prv(32 * kBatch), pub(64 * kBatch);
    int results[kBatch];
    for (auto _ : state) {
        mvt_sm2_keygen_batch(kBatch, prv.data(), pub.data(), results);
        benchmark::DoNotOptimize(pub.data());
    }
    check(state, results[kBatch - 1] == 0, "keygen");
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

// ---- the single calls they stand for ----

void Single_Verify32(benchmark::State &state) {  // verify_key1
    Fixture &f = fx();
    int i = 0, r = 0;
    for (auto _ : state) {
        Signer &s = f.signer[i % kKeys];
        // The signer is chosen by the rule the fixture signed with: text 10 is checked under
        // signer 2. Results are ORed, so one nonzero return anywhere in the run still shows in r
        // after the loop.
        r |= verify_key1(nullptr, uc(s.pub), f.msg[i].data(), 32, uc(f.sig_text[i]));
        i = (i + 1) % kBatch;
    }
    check(state, r == 0, "verify_key1");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void Single_KeyVerify32(benchmark::State &state) {  // mvt_sm2_key_verify
    Fixture &f = fx();
    Bytes sig(64);
    // A signature of message 0 under signer 0, made once before the loop and verified again in
    // each iteration.
    mvt_sm2_key_sign(f.signer[0].key, f.msg_p[0], 32, sig.data());
    for (auto _ : state) benchmark::DoNotOptimize(mvt_sm2_key_verify(f.signer[0].key, f.msg_p[0], 32, sig.data()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void Single_KeySign32(benchmark::State &state) {  // sign_key, the one-shot text call
    Fixture &f = fx();
    std::string out(89, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(sign_key(uc(f.signer[0].prv), uc(f.signer[0].pub), f.msg[0].data(), 32, uc(out)));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void Single_KeptSign32(benchmark::State &state) {  // mvt_sm2_key_sign, the pool
    Fixture &f = fx();
    Bytes sig(64);
    for (auto _ : state) benchmark::DoNotOptimize(mvt_sm2_key_sign(f.signer[0].key, f.msg_p[0], 32, sig.data()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void Single_KeyDecrypt32(benchmark::State &state) {  // decrypt_key
    Fixture &f = fx();
    Bytes out(256);
    int i = 0, r = 0;
    for (auto _ : state) {
        // The comparison gives 0 or 1, so r stays 0 only if every call returned the 32 bytes of
        // the message. The index walks through all 64 ciphertexts and starts over.
        r |= decrypt_key(uc(f.signer[0].prv), uc(f.ct_text[i]), int(f.ct_text[i].size()), out.data()) != 32;
        i = (i + 1) % kBatch;
    }
    check(state, r == 0, "decrypt_key");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void Single_Keygen(benchmark::State &state) {  // sm2_keygen
    std::string pub(129, 0), prv(65, 0);
    for (auto _ : state) benchmark::DoNotOptimize(sm2_keygen(uc(pub), uc(prv)));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Named by the rule of bench/README.md: a batch (ours) and the single calls
// it stands for (single) share the operation's name, and so does crypto_mb's
// where it does the same work.
BENCHMARK(Batch_Verify32)->Name("SM2Batch_Verify32/ours");
BENCHMARK(Batch_KeyVerify32)->Name("SM2Batch_KeyVerify32/ours");
BENCHMARK(Batch_KeySign32)->Name("SM2Batch_KeySign32/ours");
BENCHMARK(Batch_KeyDecrypt32)->Name("SM2Batch_KeyDecrypt32/ours");
BENCHMARK(Batch_Keygen)->Name("SM2Batch_Keygen/ours");
BENCHMARK(Single_Verify32)->Name("SM2Batch_Verify32/single");
BENCHMARK(Single_KeyVerify32)->Name("SM2Batch_KeyVerify32/single");
BENCHMARK(Single_KeySign32)->Name("SM2Batch_KeySign32/single");
// The kept-key signature has a name of its own: the batch signature shares its name with the
// one-shot sign_key above.
BENCHMARK(Single_KeptSign32)->Name("SM2Batch_KeptSign32/single");
BENCHMARK(Single_KeyDecrypt32)->Name("SM2Batch_KeyDecrypt32/single");
BENCHMARK(Single_Keygen)->Name("SM2Batch_Keygen/single");

#if defined(MVT_BENCH_CRYPTO_MB)
// ---- crypto_mb: 8 requests a call, keys as 4 little-endian 64-bit words ----

struct MbKeys {
    // The pointer arrays below refer to these members, so an MbKeys must stay where it was built:
    // a copy would still point into the first object. Lane l holds the key of signer l.
    uint64_t d[8][4], eph[8][4], x[8][4], y[8][4];
    const int64u *pd[8], *peph[8], *px[8], *py[8];
    uint8_t r[8][32], s[8][32], shared[8][32];
    int8u *pr[8], *ps[8], *pshared[8];
    // Read-only views for the calls that take const pointers. cr and cs point at the same bytes as
    // pr and ps, so verification reads what signing wrote.
    const int8u *cr[8], *cs[8], *msg[8], *id[8];
    int msg_len[8], id_len[8];
    uint8_t buffer[1];
    // Turns 32 big-endian bytes into four words, least significant first: w[0] is built from bytes
    // 24 to 31 and w[3] from bytes 0 to 7. Input ending in 01 02, with zeros before, gives w[0] =
    // 0x0102.
    static void words(uint64_t w[4], const unsigned char *be) {
        for (int i = 0; i < 4; ++i) {
            w[i] = 0;
            for (int j = 0; j < 8; ++j) w[i] = (w[i] << 8) | be[(3 - i) * 8 + j];
        }
    }
    explicit MbKeys(Fixture &f) {
        static const unsigned char kId[] = "1234567812345678";
        for (int l = 0; l < 8; ++l) {
            Signer &signer = f.signer[l];
            words(d[l], signer.d.data());
            words(x[l], signer.point.data());
            words(y[l], signer.point.data() + 32);
            unsigned char k[32];
            // A fixed ephemeral scalar for each lane, so repeated calls do the same work. Lane 0
            // gets the bytes 0x11, 0x12 up to 0x30.
            for (int i = 0; i < 32; ++i) k[i] = static_cast<unsigned char>(0x11 * (l + 1) + i);
            // Clearing the top bit keeps the scalar below the group order, whose first byte is
            // 0xff. Only lane 7 changes, its first byte going from 0x88 to 0x08.
            k[0] &= 0x7f;
            words(eph[l], k);
            pd[l] = reinterpret_cast<const int64u *>(d[l]);
            peph[l] = reinterpret_cast<const int64u *>(eph[l]);
            px[l] = reinterpret_cast<const int64u *>(x[l]);
            py[l] = reinterpret_cast<const int64u *>(y[l]);
            pr[l] = r[l];
            ps[l] = s[l];
            pshared[l] = shared[l];
            cr[l] = r[l];
            cs[l] = s[l];
            msg[l] = f.msg[l].data();
            msg_len[l] = 32;
            id[l] = kId;
            // The length leaves out the terminating zero of kId.
            id_len[l] = 16;
        }
    }
};

void CryptoMb_Sign32(benchmark::State &state) {
    MbKeys k(fx());
    mbx_status st = 0;
    for (auto _ : state)
        st |= mbx_sm2_ecdsa_sign_mb8(k.pr, k.ps, k.id, k.id_len, k.msg, k.msg_len, k.peph, k.pd, k.px, k.py, nullptr,
                                     nullptr);
    check(state, st == 0, "mbx_sm2_ecdsa_sign_mb8");
    // The signature verifies in our code: the inputs are what they seem.
    Fixture &f = fx();
    unsigned char rs[64];
    // r and s come out as byte strings that only need joining, with no word conversion. Lane 3 was
    // signed with the key of signer 3, so that signer's kept key must accept it.
    std::memcpy(rs, k.r[3], 32);
    std::memcpy(rs + 32, k.s[3], 32);
    check(state, mvt_sm2_key_verify(f.signer[3].key, k.msg[3], 32, rs) == 0, "crypto_mb signature");
    state.SetItemsProcessed(int64_t(state.iterations()) * 8);
}
void CryptoMb_Verify32(benchmark::State &state) {
    MbKeys k(fx());
    // Fills r and s once before the loop; cr and cs then hand them to the verification.
    mbx_sm2_ecdsa_sign_mb8(k.pr, k.ps, k.id, k.id_len, k.msg, k.msg_len, k.peph, k.pd, k.px, k.py, nullptr, nullptr);
    mbx_status st = 0;
    for (auto _ : state)
        st |= mbx_sm2_ecdsa_verify_mb8(k.cr, k.cs, k.id, k.id_len, k.msg, k.msg_len, k.px, k.py, nullptr, nullptr);
    check(state, st == 0, "mbx_sm2_ecdsa_verify_mb8");
    state.SetItemsProcessed(int64_t(state.iterations()) * 8);
}
void CryptoMb_Ecdh(benchmark::State &state) {  // d P, decryption's core
    MbKeys k(fx());
    mbx_status st = 0;
    // Each lane multiplies its own public point by its own private key.
    for (auto _ : state) st |= mbx_sm2_ecdh_mb8(k.pshared, k.pd, k.px, k.py, nullptr, nullptr);
    check(state, st == 0, "mbx_sm2_ecdh_mb8");
    state.SetItemsProcessed(int64_t(state.iterations()) * 8);
}
void CryptoMb_PublicKey(benchmark::State &state) {  // d G, key generation's core
    MbKeys k(fx());
    // Results go to arrays of their own, so that k.x keeps the expected coordinates for the check
    // after the loop.
    uint64_t x[8][4], y[8][4];
    int64u *px[8], *py[8];
    for (int l = 0; l < 8; ++l) {
        px[l] = reinterpret_cast<int64u *>(x[l]);
        py[l] = reinterpret_cast<int64u *>(y[l]);
    }
    mbx_status st = 0;
    for (auto _ : state) st |= mbx_sm2_ecpublic_key_mb8(px, py, nullptr, k.pd, nullptr);
    // Lane 2 must give back the x coordinate that signer 2 was generated with. Both sides are four
    // words, least significant first, so 32 bytes compare directly.
    check(state, st == 0 && std::memcmp(x[2], k.x[2], 32) == 0, "mbx_sm2_ecpublic_key_mb8");
    state.SetItemsProcessed(int64_t(state.iterations()) * 8);
}
// Its d P and d G are the bare scalar multiplications, less than our
// decryption and key pairs do: operations of their own.
BENCHMARK(CryptoMb_Sign32)->Name("SM2Batch_KeySign32/cryptomb");
BENCHMARK(CryptoMb_Verify32)->Name("SM2Batch_Verify32/cryptomb");
BENCHMARK(CryptoMb_Ecdh)->Name("SM2Batch_Ecdh/cryptomb");
BENCHMARK(CryptoMb_PublicKey)->Name("SM2Batch_PublicKey/cryptomb");
#endif

}  // namespace
