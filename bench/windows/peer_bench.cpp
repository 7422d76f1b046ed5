// Ours beside libgcrypt on Windows (i686 and x86-64, run under Wine) and on
// Linux, one program for all three, without Google Benchmark (which Debian
// does not build for MinGW-w64). Each case is timed in samples of at least
// --min-time seconds; the rounds visit every case once in a fresh random
// order, so ours and the peer's samples come from the same stretches of
// time. Prints the median, minimum and maximum per operation and the ratio
// peer / ours of the medians (2.0x: ours takes half the time).
//
// libgcrypt is measured where its random gathering plays no part (under
// Wine it dominates key generation, signature and encryption): verification
// of our signature and decryption of our ciphertext, which also checks that
// the two agree, SM3 (and our batch of 16 beside 16 of its digests) and
// SM4-ECB with a kept cipher handle. Key generation,
// signature, encryption and the envelope are measured for ours alone.
//
//   mvt_bench_windows [--rounds N] [--min-time S] [--filter TEXT] [--tsv FILE]
// TSV lines: operation, implementation, median, min, max (ns per call), bytes per call.
#include <gcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "morvetilcane.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr int kMiB = 1 << 20;

Bytes filled(std::size_t n) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

[[noreturn]] void die(const char *what) {
    std::fprintf(stderr, "mvt_bench_windows: %s\n", what);
    std::exit(1);
}

// Keeps a result alive without a call the compiler could drop.
volatile unsigned char g_sink;

struct Case {
    std::string op, impl;
    long bytes;  // per call, 0 for a fixed-size operation
    std::function<void()> call;
    long iters = 1;
    std::vector<double> ns;  // per call, one entry per sample
};

double seconds_for(Case &c, long iters) {
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < iters; ++i) c.call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The number of calls that takes at least min_time.
void calibrate(Case &c, double min_time) {
    long iters = 1;
    for (;;) {
        const double t = seconds_for(c, iters);
        if (t >= min_time) break;
        const double want = t > 0 ? iters * min_time * 1.2 / t : iters * 10.0;
        iters = std::max(iters + 1, std::min(static_cast<long>(want), iters * 100));
    }
    c.iters = iters;
}

// SM2 inputs from our own calls; libgcrypt gets the same values as
// S-expressions and must accept them.
struct Sm2Fixture {
    // msg's first byte is below 0x80: libgcrypt returns the plaintext as a
    // signed number, which would gain a zero byte in front otherwise.
    Bytes x = Bytes(32), y = Bytes(32), d = Bytes(32), e = Bytes(32, 0x5A), msg = Bytes(32, 0x3C);
    Bytes rs = Bytes(64), ct = Bytes(32 + 96);
    gcry_sexp_t gc_pub = nullptr, gc_priv = nullptr, gc_hash = nullptr, gc_sig = nullptr, gc_ct = nullptr;

    Sm2Fixture() {
        int l1, l2, l3;
        ZelvoSM2KeyGen(x.data(), &l1, y.data(), &l2, d.data(), &l3);
        ZelvoSM2Sign(e.data(), 32, d.data(), 32, rs.data(), &l1, rs.data() + 32, &l2);
        Bytes q{0x04};
        q.insert(q.end(), x.begin(), x.end());
        q.insert(q.end(), y.begin(), y.end());
        if (gcry_sexp_build(&gc_pub, nullptr, "(public-key (ecc (curve sm2p256v1) (q %b)))", 65, q.data()) ||
            gcry_sexp_build(&gc_priv, nullptr, "(private-key (ecc (curve sm2p256v1) (q %b) (d %b)))", 65, q.data(), 32,
                            d.data()) ||
            gcry_sexp_build(&gc_hash, nullptr, "(data (flags sm2) (hash sm3 %b))", 32, e.data()) ||
            gcry_sexp_build(&gc_sig, nullptr, "(sig-val (sm2 (r %b) (s %b)))", 32, rs.data(), 32, rs.data() + 32))
            die("gcry_sexp_build");
        if (gcry_pk_verify(gc_sig, gc_hash, gc_pub) != 0) die("libgcrypt does not verify our signature");
        // libgcrypt drops a leading zero byte of the shared point's
        // coordinates from its key derivation, so it refuses about one
        // ciphertext in 128: encrypt again until it takes one.
        for (int attempt = 0;; ++attempt) {
            if (attempt == 32) die("libgcrypt does not decrypt our ciphertexts");
            if (ZelvoSM2Encrypt(msg.data(), 32, x.data(), 32, y.data(), 32, ct.data()) != 32 + 96)
                die("ZelvoSM2Encrypt");
            if (gc_decrypts_ours()) break;
        }
    }

    // Our core's ciphertext is C1 || C2 || C3 with C1 = x1 || y1; libgcrypt's
    // enc-val takes C1 as an uncompressed point (a), C3 (b) and C2 (c).
    bool gc_decrypts_ours() {
        Bytes c1{0x04};
        c1.insert(c1.end(), ct.begin(), ct.begin() + 64);
        const unsigned char *c2 = ct.data() + 64, *c3 = ct.data() + 64 + 32;
        gcry_sexp_release(gc_ct);
        if (gcry_sexp_build(&gc_ct, nullptr, "(enc-val (flags sm2) (sm2 (a %b) (b %b) (c %b)))", 65, c1.data(), 32, c3,
                            32, c2))
            die("gcry_sexp_build");
        gcry_sexp_t plain = nullptr;
        if (gcry_pk_decrypt(&plain, gc_ct, gc_priv) != 0) return false;
        gcry_sexp_t value = gcry_sexp_find_token(plain, "value", 0);
        std::size_t n = 0;
        const void *p = value ? gcry_sexp_nth_data(value, 1, &n) : nullptr;
        if (!p || n != msg.size() || std::memcmp(p, msg.data(), n) != 0) die("libgcrypt decrypts to other bytes");
        gcry_sexp_release(value);
        gcry_sexp_release(plain);
        return true;
    }
};

struct Sm4Fixture {
    unsigned char key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                             0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    Bytes plain = filled(kMiB), cipher = Bytes(kMiB + 16), out = Bytes(kMiB + 17);
    gcry_cipher_hd_t gc = nullptr;
    Sm4Fixture() {
        if (ZelvoSM4_crypt_ecb(key, 1, kMiB, plain.data(), cipher.data()) != kMiB + 16) die("ZelvoSM4_crypt_ecb");
        if (gcry_cipher_open(&gc, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_ECB, 0) || gcry_cipher_setkey(gc, key, 16))
            die("gcry_cipher_open (SM4)");
        // The same blocks from libgcrypt (padding block aside).
        Bytes check(kMiB);
        gcry_cipher_encrypt(gc, check.data(), kMiB, plain.data(), kMiB);
        if (std::memcmp(check.data(), cipher.data(), kMiB) != 0) die("libgcrypt's SM4 differs from ours");
    }
};

struct EnvelopeFixture {
    unsigned char pub_key[129] =
        "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
        "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";
    Bytes plain = filled(kMiB), text = Bytes(4 * ((kMiB + 16 + 2) / 3) + 1), back = Bytes(kMiB + 32);
    int text_len = 0;
    EnvelopeFixture() {
        text_len = gm_ecb_encrypt_key(pub_key, plain.data(), kMiB, text.data());
        if (text_len <= 0) die("gm_ecb_encrypt_key");
    }
};

std::vector<Case> make_cases(Sm2Fixture &s2, Sm4Fixture &s4, EnvelopeFixture &env, Bytes &sm3_short, Bytes &sm3_long) {
    std::vector<Case> cases;
    auto add = [&](const char *op, const char *impl, long bytes, std::function<void()> f) {
        cases.push_back(Case{op, impl, bytes, std::move(f), 1, {}});
    };
    add("SM2 verify", "ours", 0, [&] {
        if (ZelvoSM2Verify(s2.e.data(), 32, s2.rs.data(), 32, s2.rs.data() + 32, 32, s2.x.data(), 32, s2.y.data(),
                           32) != 1)
            die("ZelvoSM2Verify");
    });
    add("SM2 verify", "gcrypt", 0, [&] {
        if (gcry_pk_verify(s2.gc_sig, s2.gc_hash, s2.gc_pub) != 0) die("gcry_pk_verify");
    });
    add("SM2 decrypt, 32 bytes", "ours", 0, [&] {
        unsigned char out[32];
        if (ZelvoSM2Decrypt(s2.ct.data(), 32 + 96, s2.d.data(), 32, out) != 32) die("ZelvoSM2Decrypt");
        g_sink = out[0];
    });
    add("SM2 decrypt, 32 bytes", "gcrypt", 0, [&] {
        gcry_sexp_t plain = nullptr;
        if (gcry_pk_decrypt(&plain, s2.gc_ct, s2.gc_priv) != 0) die("gcry_pk_decrypt");
        gcry_sexp_release(plain);
    });
    add("SM2 sign (32-byte e)", "ours", 0, [&] {
        unsigned char r[32], s[32];
        int rl, sl;
        ZelvoSM2Sign(s2.e.data(), 32, s2.d.data(), 32, r, &rl, s, &sl);
        g_sink = r[0];
    });
    add("SM2 key generation", "ours", 0, [&] {
        unsigned char x[32], y[32], d[32];
        int a, b, c;
        ZelvoSM2KeyGen(x, &a, y, &b, d, &c);
        g_sink = x[0];
    });
    add("SM2 encrypt, 32 bytes", "ours", 0, [&] {
        unsigned char out[32 + 96];
        if (ZelvoSM2Encrypt(s2.msg.data(), 32, s2.x.data(), 32, s2.y.data(), 32, out) != 32 + 96)
            die("ZelvoSM2Encrypt");
        g_sink = out[1];
    });
    for (Bytes *m : {&sm3_short, &sm3_long}) {
        const std::string op = m->size() == 16 ? "SM3, 16 bytes" : "SM3, 1 MiB";
        const long n = static_cast<long>(m->size());
        add(op.c_str(), "ours", n, [m] {
            unsigned char out[32];
            ZelvoSM3(m->data(), static_cast<int>(m->size()), out);
            g_sink = out[0];
        });
        add(op.c_str(), "gcrypt", n, [m] {
            unsigned char out[32];
            gcry_md_hash_buffer(GCRY_MD_SM3, out, m->data(), m->size());
            g_sink = out[0];
        });
    }
    // The batch against libgcrypt's one-shot digest run 16 times.
    add("SM3, 16 x 1 KiB", "ours", 16 * 1024, [m = &sm3_long] {
        const unsigned char *msg[16];
        const size_t len[16] = {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024,
                                1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024};
        unsigned char out[16 * 32];
        for (int i = 0; i < 16; ++i) msg[i] = m->data() + 1024 * i;
        if (mvt_sm3_batch(16, msg, len, out) != 0) die("mvt_sm3_batch");
        g_sink = out[0];
    });
    add("SM3, 16 x 1 KiB", "gcrypt", 16 * 1024, [m = &sm3_long] {
        unsigned char out[32];
        for (int i = 0; i < 16; ++i) gcry_md_hash_buffer(GCRY_MD_SM3, out, m->data() + 1024 * i, 1024);
        g_sink = out[0];
    });
    add("SM4-ECB encrypt, 1 MiB", "ours", kMiB, [&] {
        g_sink = static_cast<unsigned char>(ZelvoSM4_crypt_ecb(s4.key, 1, kMiB, s4.plain.data(), s4.out.data()));
    });
    add("SM4-ECB encrypt, 1 MiB", "gcrypt", kMiB, [&] {
        gcry_cipher_encrypt(s4.gc, s4.out.data(), kMiB, s4.plain.data(), kMiB);
        g_sink = s4.out[0];
    });
    add("SM4-ECB decrypt, 1 MiB", "ours", kMiB, [&] {
        g_sink = static_cast<unsigned char>(ZelvoSM4_crypt_ecb(s4.key, 0, kMiB + 16, s4.cipher.data(), s4.out.data()));
    });
    add("SM4-ECB decrypt, 1 MiB", "gcrypt", kMiB, [&] {
        gcry_cipher_decrypt(s4.gc, s4.out.data(), kMiB, s4.cipher.data(), kMiB);
        g_sink = s4.out[0];
    });
    add("gm_ecb_encrypt_key, 1 MiB", "ours", kMiB, [&] {
        g_sink = static_cast<unsigned char>(gm_ecb_encrypt_key(env.pub_key, env.plain.data(), kMiB, env.text.data()));
    });
    add("gm_ecb_decrypt_key, 1 MiB", "ours", kMiB, [&] {
        if (gm_ecb_decrypt_key(env.pub_key, env.text.data(), env.text_len, env.back.data()) != kMiB)
            die("gm_ecb_decrypt_key");
    });
    return cases;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string human_time(double ns) {
    char buf[32];
    if (ns >= 1e6)
        std::snprintf(buf, sizeof buf, "%.3g ms", ns / 1e6);
    else if (ns >= 1e3)
        std::snprintf(buf, sizeof buf, "%.3g us", ns / 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.3g ns", ns);
    return buf;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 15;
    double min_time = 0.05;
    const char *filter = nullptr, *tsv_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (a == "--min-time" && i + 1 < argc)
            min_time = std::atof(argv[++i]);
        else if (a == "--filter" && i + 1 < argc)
            filter = argv[++i];
        else if (a == "--tsv" && i + 1 < argc)
            tsv_path = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--min-time S] [--filter TEXT] [--tsv FILE]\n", argv[0]);
            return 2;
        }
    }
    if (rounds < 1 || min_time <= 0) die("--rounds and --min-time must be positive");

    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

    Sm2Fixture s2;
    Sm4Fixture s4;
    EnvelopeFixture env;
    Bytes sm3_short = filled(16), sm3_long = filled(kMiB);
    std::vector<Case> cases = make_cases(s2, s4, env, sm3_short, sm3_long);
    if (filter) {
        std::erase_if(cases, [&](const Case &c) { return c.op.find(filter) == std::string::npos; });
        if (cases.empty()) die("--filter matches no operation");
    }

    for (Case &c : cases) calibrate(c, min_time);
    std::mt19937 shuffle_rng(20240611u);
    std::vector<std::size_t> order(cases.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int r = 0; r < rounds; ++r) {
        std::shuffle(order.begin(), order.end(), shuffle_rng);
        for (std::size_t i : order) cases[i].ns.push_back(seconds_for(cases[i], cases[i].iters) * 1e9 / cases[i].iters);
    }

    std::FILE *tsv = tsv_path ? std::fopen(tsv_path, "w") : nullptr;
    if (tsv_path && !tsv) die("cannot write the TSV file");
    std::printf("%d-bit build, %d rounds, samples of at least %.3g s; medians\n", int(8 * sizeof(void *)), rounds,
                min_time);
    std::printf("%-28s %14s %14s %10s\n", "operation", "ours", "libgcrypt", "vs gcrypt");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const double med = median(c.ns);
        if (tsv)
            std::fprintf(tsv, "%s\t%s\t%.1f\t%.1f\t%.1f\t%ld\n", c.op.c_str(), c.impl.c_str(), med,
                         *std::min_element(c.ns.begin(), c.ns.end()), *std::max_element(c.ns.begin(), c.ns.end()),
                         c.bytes);
        if (c.impl != "ours") continue;
        auto show = [&](double ns) {
            char buf[32];
            if (c.bytes >= 4096)
                std::snprintf(buf, sizeof buf, "%.0f MB/s", c.bytes / ns * 1e3);
            else
                std::snprintf(buf, sizeof buf, "%s", human_time(ns).c_str());
            return std::string(buf);
        };
        std::string peer = "-", ratio = "-";
        for (const Case &p : cases) {
            if (p.op == c.op && p.impl != "ours") {
                const double pm = median(p.ns);
                peer = show(pm);
                char buf[16];
                std::snprintf(buf, sizeof buf, "%.2fx", pm / med);
                ratio = buf;
            }
        }
        std::printf("%-28s %14s %14s %10s\n", c.op.c_str(), show(med).c_str(), peer.c_str(), ratio.c_str());
    }
    if (tsv) std::fclose(tsv);
    return 0;
}
