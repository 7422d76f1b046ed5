// The text facade: the exported envelope (16 B and 1 MiB, both ways) and
// SM4-CBC under key texts (1 MiB, both ways) beside the same work done with
// OpenSSL (EVP SM4 with padding + EVP_EncodeBlock / EVP_DecodeBlock) and
// libgcrypt (SM4 of the padded copy; it has no Base64, so OpenSSL's coder is
// used with it); and the SM2 key-string operations on 32 bytes beside the
// core calls they wrap (sm3_e + ZelvoSM2Sign, sm3_e + ZelvoSM2Verify,
// ZelvoSM2Encrypt, ZelvoSM2Decrypt), which shows the facade's own cost.
// Names pair up as Facade_<op>/<impl>; each "ours" line carries the ratios
// vs_<peer> = our rate / the peer's rate (> 1: ours is faster), the peers
// measured in the same process.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "morvetilcane.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// A multiple of 16, so padding adds a whole block: 1048576 bytes become 1048592, which is 1398124
// Base64 characters.
constexpr int kMiB = 1 << 20;
// A public-key text (the SM2 sample key of GB/T 32918.5) and an SM4 key/IV.
char kPubText[] =
    "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
    "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";
// The hex spelling of kKey and kIv below. Each text and its byte array must change together, or
// the peers would no longer encrypt under the same key and IV as our CBC calls.
char kKeyText[] = "0123456789ABCDEFFEDCBA9876543210";
char kIvText[] = "00112233445566778899AABBCCDDEEFF";
const unsigned char kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const unsigned char kIv[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

unsigned char *pub_text() { return reinterpret_cast<unsigned char *>(kPubText); }
unsigned char *key_text() { return reinterpret_cast<unsigned char *>(kKeyText); }
unsigned char *iv_text() { return reinterpret_cast<unsigned char *>(kIvText); }

// The envelope's derived key for kPubText, taken from the library once so
// that the peers encrypt under the same key.
const unsigned char *envelope_key() {
    // The initialiser of done runs once, on the first call, and fills key as its side effect.
    // Later calls only return the buffer, so deriving the key adds nothing to the peers' timings
    // after that.
    static unsigned char key[16];
    static bool done = [] {
        unsigned char picked[32];
        // The hash code of the public-key text goes into get_sm4key together with the text itself.
        // The result is 32 hex characters without a terminator, and StrToHex turns them into 16
        // bytes; its last argument counts output bytes, not characters.
        get_sm4key(get_hashCode(pub_text()), pub_text(), picked);
        StrToHex(key, picked, 16);
        return true;
    }();
    (void)done;
    return key;
}

// A repeatable pattern that starts 7, 138, 13. Since 131 is odd, every run of 256 bytes holds each
// byte value once.
Bytes data(std::size_t len) {
    Bytes v(len);
    for (std::size_t i = 0; i < len; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

// Room for the Base64 text of the padded input. The division rounds down and a full block is then
// added, as the padding does: 16 bytes become 32, and so do 20. Base64 of 32 bytes is 44
// characters, and the extra byte takes the terminator that EVP_EncodeBlock writes.
std::size_t text_size(std::size_t plain_len) {
    return static_cast<std::size_t>(lengthEn64(static_cast<int>(plain_len / 16 * 16 + 16))) + 1;
}

// Calls per second of fn over at least 0.2 s.
template <typename F>
double rate_of(F fn) {
    long reps = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> t{};
    do {
        fn();
        benchmark::ClobberMemory();
        ++reps;
        // The clock is read after every call, so fn runs at least once and a slow fn may go well
        // past 0.2 s.
        t = Clock::now() - start;
    } while (t.count() < 0.2);
    return static_cast<double>(reps) / t.count();
}

// Runs fn in the benchmark loop and reports MB/s (bytes > 0), and for every
// peer the ratio of our call rate to its rate.
template <typename F>
void run(benchmark::State &state, F fn, double bytes, std::initializer_list<std::pair<const char *, double>> peers) {
    // The loop is timed here as well because the ratios need our own rate as a number before the
    // benchmark returns.
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> t = Clock::now() - start;
    const double rate = static_cast<double>(state.iterations()) / t.count();
    // The SM2 benchmarks pass 0 and so report no MB/s. With 1 MiB per call, 2000 calls per second
    // give 2097.152 MB/s.
    if (bytes > 0) {
        state.SetBytesProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * bytes));
        state.counters["MB/s"] = rate * bytes / 1e6;
    }
    // An empty list adds no counters. At 3000 calls per second against a peer's 1500, the counter
    // reads 2.
    for (const auto &[name, peer_rate] : peers)
        if (peer_rate > 0) state.counters[std::string("vs_") + name] = rate / peer_rate;
}

// --- SM4 peers: padded SM4 and Base64 ---------------------------------------
// Each peer keeps its cipher context (OpenSSL) or handle (libgcrypt) from
// call to call, as its users do; the key is set on every call, as ours is.

EVP_CIPHER_CTX *kept_openssl_ctx() {
    // One context serves encryption and decryption in both modes, since every use begins with an
    // Init call that sets the cipher, the direction, the key and the IV.
    static EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    return ctx;
}
gcry_cipher_hd_t kept_gcrypt_handle(int mode) {
    static gcry_cipher_hd_t ecb = nullptr, cbc = nullptr;
    // The mode is fixed when a handle is opened, so each mode has its own slot. The reference
    // makes gcry_cipher_open store the new handle in the static variable, and the next call finds
    // it there.
    gcry_cipher_hd_t &h = mode == GCRY_CIPHER_MODE_ECB ? ecb : cbc;
    if (h == nullptr) gcry_cipher_open(&h, GCRY_CIPHER_SM4, mode, 0);
    return h;
}

int openssl_sm4_text(const EVP_CIPHER *cipher, const unsigned char *key, const unsigned char *iv, const Bytes &in,
                     Bytes &tmp, Bytes &out) {
    EVP_CIPHER_CTX *ctx = kept_openssl_ctx();
    int len = 0, fin = 0;
    // Padding is on by default in EVP, which is why the peer needs no padding code here. ECB
    // callers pass a null iv.
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv);
    EVP_EncryptUpdate(ctx, tmp.data(), &len, in.data(), static_cast<int>(in.size()));
    // Final writes the padded last block right after the len bytes from Update, so tmp must hold
    // up to 16 bytes more than the input. For 16 bytes in, Update gives 16 and Final another 16.
    EVP_EncryptFinal_ex(ctx, tmp.data() + len, &fin);
    return EVP_EncodeBlock(out.data(), tmp.data(), len + fin);
}

int openssl_sm4_untext(const EVP_CIPHER *cipher, const unsigned char *key, const unsigned char *iv,
                       const std::string &text, Bytes &tmp, Bytes &out) {
    int n = EVP_DecodeBlock(tmp.data(), reinterpret_cast<const unsigned char *>(text.data()),
                            static_cast<int>(text.size()));
    // EVP_DecodeBlock counts the '=' places as zero bytes, so its result is a multiple of 3 and
    // has to be cut back. For a 32-byte ciphertext, the 44 characters end in one '=', the call
    // returns 33, and 33 - 1 = 32. Without this, the length would not be a whole number of blocks.
    // The text must not be empty, because back() is read.
    n -= text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : text.back() == '=' ? 1 : 0;
    EVP_CIPHER_CTX *ctx = kept_openssl_ctx();
    int len = 0, fin = 0;
    EVP_DecryptInit_ex(ctx, cipher, nullptr, key, iv);
    EVP_DecryptUpdate(ctx, out.data(), &len, tmp.data(), n);
    // With padding on, Update holds back the last block; Final releases it without its padding, so
    // len + fin is the plaintext length.
    EVP_DecryptFinal_ex(ctx, out.data() + len, &fin);
    return len + fin;
}

int gcrypt_sm4_text(int mode, const unsigned char *key, const unsigned char *iv, const Bytes &in, Bytes &tmp,
                    Bytes &out) {
    // The padding is made by hand, p bytes of value p. p runs from 1 to 16, and an input that
    // already fills its blocks gets 16 more bytes.
    const std::size_t p = 16 - in.size() % 16;
    std::memcpy(tmp.data(), in.data(), in.size());
    std::memset(tmp.data() + in.size(), static_cast<int>(p), p);
    gcry_cipher_hd_t h = kept_gcrypt_handle(mode);
    gcry_cipher_setkey(h, key, 16);
    if (iv) gcry_cipher_setiv(h, iv, 16);
    // A null input with length 0 makes libgcrypt encrypt the buffer in place, which is why the
    // input was first copied into tmp.
    gcry_cipher_encrypt(h, tmp.data(), in.size() + p, nullptr, 0);
    return EVP_EncodeBlock(out.data(), tmp.data(), static_cast<int>(in.size() + p));
}

int gcrypt_sm4_untext(int mode, const unsigned char *key, const unsigned char *iv, const std::string &text,
                      Bytes &tmp) {
    int n = EVP_DecodeBlock(tmp.data(), reinterpret_cast<const unsigned char *>(text.data()),
                            static_cast<int>(text.size()));
    // The same correction for '=' as in openssl_sm4_untext, needed here because libgcrypt takes
    // whole blocks.
    n -= text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : text.back() == '=' ? 1 : 0;
    gcry_cipher_hd_t h = kept_gcrypt_handle(mode);
    gcry_cipher_setkey(h, key, 16);
    if (iv) gcry_cipher_setiv(h, iv, 16);
    gcry_cipher_decrypt(h, tmp.data(), static_cast<std::size_t>(n), nullptr, 0);
    // The last byte gives the padding length: with n = 32 and a final 16, the plaintext is 16
    // bytes. It stays in tmp, so this function has no separate output buffer.
    return n - tmp[static_cast<std::size_t>(n) - 1];
}

// Our ciphertext texts of the benchmark inputs.
std::string envelope_text(std::size_t len) {
    Bytes in = data(len), out(text_size(len));
    const int n = gm_ecb_encrypt_key(pub_text(), in.data(), static_cast<int>(len), out.data());
    // The string is cut to the returned length, so the decrypt benchmarks can pass text.size() as
    // the input length and the peers find any '=' at its very end.
    return std::string(reinterpret_cast<char *>(out.data()), static_cast<std::size_t>(n));
}
std::string cbc_text(std::size_t len) {
    Bytes in = data(len), out(text_size(len));
    const int n = sm4_cbc_encrypt_key(key_text(), iv_text(), in.data(), static_cast<int>(len), out.data());
    return std::string(reinterpret_cast<char *>(out.data()), static_cast<std::size_t>(n));
}

void Envelope_Encrypt_ours(benchmark::State &state) {
    const std::size_t len = static_cast<std::size_t>(state.range(0));
    Bytes in = data(len), out(text_size(len)), tmp(len + 16);
    // The peers are measured here, before run() starts its clock, so their time is not part of our
    // figure. They share in, tmp and out with our call.
    const double ossl = rate_of([&] { return openssl_sm4_text(EVP_sm4_ecb(), envelope_key(), nullptr, in, tmp, out); });
    const double gc =
        rate_of([&] { return gcrypt_sm4_text(GCRY_CIPHER_MODE_ECB, envelope_key(), nullptr, in, tmp, out); });
    run(state, [&] { return gm_ecb_encrypt_key(pub_text(), in.data(), static_cast<int>(len), out.data()); },
        static_cast<double>(len), {{"openssl", ossl}, {"gcrypt", gc}});
}
void Envelope_Encrypt_openssl(benchmark::State &state) {
    const std::size_t len = static_cast<std::size_t>(state.range(0));
    Bytes in = data(len), out(text_size(len)), tmp(len + 16);
    run(state, [&] { return openssl_sm4_text(EVP_sm4_ecb(), envelope_key(), nullptr, in, tmp, out); },
        static_cast<double>(len), {});
}
void Envelope_Decrypt_ours(benchmark::State &state) {
    const std::size_t len = static_cast<std::size_t>(state.range(0));
    std::string text = envelope_text(len);
    // EVP decryption may want a block of room beyond its input, hence the 16 spare bytes in out.
    // tmp takes the decoded bytes, which are fewer than the characters.
    Bytes out(text.size() + 16), tmp(text.size());
    const double ossl =
        rate_of([&] { return openssl_sm4_untext(EVP_sm4_ecb(), envelope_key(), nullptr, text, tmp, out); });
    const double gc =
        rate_of([&] { return gcrypt_sm4_untext(GCRY_CIPHER_MODE_ECB, envelope_key(), nullptr, text, tmp); });
    // The byte count passed below is len, so MB/s means plaintext for decryption too, not Base64
    // characters.
    run(state,
        [&] {
            return gm_ecb_decrypt_key(pub_text(), reinterpret_cast<unsigned char *>(text.data()),
                                      static_cast<int>(text.size()), out.data());
        },
        static_cast<double>(len), {{"openssl", ossl}, {"gcrypt", gc}});
}
void Envelope_Decrypt_openssl(benchmark::State &state) {
    const std::size_t len = static_cast<std::size_t>(state.range(0));
    std::string text = envelope_text(len);
    Bytes out(text.size() + 16), tmp(text.size());
    run(state, [&] { return openssl_sm4_untext(EVP_sm4_ecb(), envelope_key(), nullptr, text, tmp, out); },
        static_cast<double>(len), {});
}

void Sm4CbcKey_Encrypt_ours(benchmark::State &state) {
    const std::size_t len = kMiB;
    Bytes in = data(len), out(text_size(len)), tmp(len + 16);
    // The peers take the key and IV as raw bytes, while our call starts from the hex texts and so
    // also pays for reading them.
    const double ossl = rate_of([&] { return openssl_sm4_text(EVP_sm4_cbc(), kKey, kIv, in, tmp, out); });
    const double gc = rate_of([&] { return gcrypt_sm4_text(GCRY_CIPHER_MODE_CBC, kKey, kIv, in, tmp, out); });
    run(state, [&] { return sm4_cbc_encrypt_key(key_text(), iv_text(), in.data(), static_cast<int>(len), out.data()); },
        static_cast<double>(len), {{"openssl", ossl}, {"gcrypt", gc}});
}
void Sm4CbcKey_Decrypt_ours(benchmark::State &state) {
    const std::size_t len = kMiB;
    std::string text = cbc_text(len);
    Bytes out(text.size() + 16), tmp(text.size());
    const double ossl = rate_of([&] { return openssl_sm4_untext(EVP_sm4_cbc(), kKey, kIv, text, tmp, out); });
    const double gc = rate_of([&] { return gcrypt_sm4_untext(GCRY_CIPHER_MODE_CBC, kKey, kIv, text, tmp); });
    run(state,
        [&] {
            return sm4_cbc_decrypt_key(key_text(), iv_text(), reinterpret_cast<unsigned char *>(text.data()),
                                       static_cast<int>(text.size()), out.data());
        },
        static_cast<double>(len), {{"openssl", ossl}, {"gcrypt", gc}});
}

// --- SM2: the facade beside the core calls ---------------------------------

struct Sm2Fixture {
    // Hex texts with one spare byte: 128 characters for the public key and 64 for the private one.
    // point and d hold the same keys as bytes, with x in the first half of point and y in the
    // second.
    std::string pub = std::string(129, 0), prv = std::string(65, 0);
    Bytes point = Bytes(64), d = Bytes(32), msg = Bytes(32, 0xC3);
    std::string sig, text;
    // rs is r followed by s, 32 bytes each. The core ciphertext is 96 bytes longer than the
    // message, one less than the 97 allowed for the text form below.
    Bytes rs = Bytes(64), ct = Bytes(32 + 96);
    unsigned char id[17] = "1234567812345678";

    Sm2Fixture() {
        // Everything after this depends on the new key pair, so it comes first.
        sm2_keygen(reinterpret_cast<unsigned char *>(pub.data()), reinterpret_cast<unsigned char *>(prv.data()));
        StrToHex(point.data(), reinterpret_cast<unsigned char *>(pub.data()), 64);
        StrToHex(d.data(), reinterpret_cast<unsigned char *>(prv.data()), 32);
        // A 64-byte signature takes 88 Base64 characters. The 89th byte is room for a terminator
        // and is dropped afterwards.
        sig.assign(89, 0);
        sign_key1(nullptr, P(prv), P(pub), msg.data(), 32, P(sig));
        sig.resize(88);
        text.assign(static_cast<std::size_t>(lengthEn64(32 + 97)) + 1, 0);
        // encrypt_key writes into the full-size buffer first, and only then does its return value
        // shorten the string. For 129 bytes the Base64 text is 172 characters.
        text.resize(static_cast<std::size_t>(encrypt_key(P(pub), msg.data(), 32, P(text))));
        unsigned char e[32];
        int l1, l2;
        // The digest covers the id, the public point and the message. core_verify recomputes it
        // from the same fields, so none of them may change after rs is made.
        sm3_e(id, 16, point.data(), 32, point.data() + 32, 32, msg.data(), 32, e);
        ZelvoSM2Sign(e, 32, d.data(), 32, rs.data(), &l1, rs.data() + 32, &l2);
        ZelvoSM2Encrypt(msg.data(), 32, point.data(), 32, point.data() + 32, 32, ct.data());
    }
    // Gives the library the mutable byte pointer it expects. The pointer holds only until the
    // string is next resized.
    static unsigned char *P(std::string &s) { return reinterpret_cast<unsigned char *>(s.data()); }

    // Hashes on every call, so that the core figure includes the digest as well as the signature.
    // The returned byte only gives the benchmark loop a value to consume.
    int core_sign() {
        unsigned char e[32], r[32], s[32];
        int l1, l2;
        sm3_e(id, 16, point.data(), 32, point.data() + 32, 32, msg.data(), 32, e);
        ZelvoSM2Sign(e, 32, d.data(), 32, r, &l1, s, &l2);
        return r[0];
    }
    int core_verify() {
        unsigned char e[32];
        sm3_e(id, 16, point.data(), 32, point.data() + 32, 32, msg.data(), 32, e);
        return ZelvoSM2Verify(e, 32, rs.data(), 32, rs.data() + 32, 32, point.data(), 32, point.data() + 32, 32);
    }
    // out needs 128 bytes: the 32 of the message and 96 more.
    int core_encrypt(Bytes &out) {
        return ZelvoSM2Encrypt(msg.data(), 32, point.data(), 32, point.data() + 32, 32, out.data());
    }
    int core_decrypt(Bytes &out) { return ZelvoSM2Decrypt(ct.data(), int(ct.size()), d.data(), 32, out.data()); }
};

Sm2Fixture &sm2() {
    // Built on the first call and then shared, so all SM2 benchmarks in a run use one key pair.
    // The core benchmarks call sm2() inside the loop, and once the fixture exists that costs only
    // the check of the static.
    static Sm2Fixture f;
    return f;
}

void Facade_Sign_ours(benchmark::State &state) {
    Sm2Fixture &f = sm2();
    std::string out(89, 0);
    const double core = rate_of([&] { return f.core_sign(); });
    run(state, [&] { return sign_key1(nullptr, f.P(f.prv), f.P(f.pub), f.msg.data(), 32, f.P(out)); }, 0,
        {{"core", core}});
}
void Facade_Sign_core(benchmark::State &state) {
    run(state, [] { return sm2().core_sign(); }, 0, {});
}
void Facade_Verify_ours(benchmark::State &state) {
    Sm2Fixture &f = sm2();
    const double core = rate_of([&] { return f.core_verify(); });
    run(state, [&] { return verify_key1(nullptr, f.P(f.pub), f.msg.data(), 32, f.P(f.sig)); }, 0, {{"core", core}});
}
void Facade_Verify_core(benchmark::State &state) {
    run(state, [] { return sm2().core_verify(); }, 0, {});
}
void Facade_Encrypt32_ours(benchmark::State &state) {
    Sm2Fixture &f = sm2();
    std::string out(f.text.size() + 1, 0);
    Bytes raw(32 + 96);
    const double core = rate_of([&] { return f.core_encrypt(raw); });
    run(state, [&] { return encrypt_key(f.P(f.pub), f.msg.data(), 32, f.P(out)); }, 0, {{"core", core}});
}
void Facade_Encrypt32_core(benchmark::State &state) {
    Bytes raw(32 + 96);
    run(state, [&] { return sm2().core_encrypt(raw); }, 0, {});
}
void Facade_Decrypt32_ours(benchmark::State &state) {
    Sm2Fixture &f = sm2();
    // out is as long as the Base64 text, well above the 32 bytes of plaintext; raw is exactly the
    // message length.
    Bytes out(f.text.size()), raw(32);
    const double core = rate_of([&] { return f.core_decrypt(raw); });
    run(state, [&] { return decrypt_key(f.P(f.prv), f.P(f.text), int(f.text.size()), out.data()); }, 0,
        {{"core", core}});
}
void Facade_Decrypt32_core(benchmark::State &state) {
    Bytes raw(32);
    run(state, [&] { return sm2().core_decrypt(raw); }, 0, {});
}

}  // namespace

// Each Arg becomes state.range(0), the plaintext length. The small size shows the fixed cost per
// call, the large one the bulk speed.
BENCHMARK(Envelope_Encrypt_ours)->Name("Facade_EnvelopeEncrypt/ours")->Arg(16)->Arg(kMiB);
BENCHMARK(Envelope_Encrypt_openssl)->Name("Facade_EnvelopeEncrypt/openssl")->Arg(16)->Arg(kMiB);
BENCHMARK(Envelope_Decrypt_ours)->Name("Facade_EnvelopeDecrypt/ours")->Arg(16)->Arg(kMiB);
BENCHMARK(Envelope_Decrypt_openssl)->Name("Facade_EnvelopeDecrypt/openssl")->Arg(16)->Arg(kMiB);
// Registered without an Arg, because both CBC functions set their length to kMiB themselves and
// never read state.range(0).
BENCHMARK(Sm4CbcKey_Encrypt_ours)->Name("Facade_Sm4CbcKeyEncrypt1MiB/ours");
BENCHMARK(Sm4CbcKey_Decrypt_ours)->Name("Facade_Sm4CbcKeyDecrypt1MiB/ours");
BENCHMARK(Facade_Sign_ours)->Name("Facade_Sign32/ours");
BENCHMARK(Facade_Sign_core)->Name("Facade_Sign32/core");
BENCHMARK(Facade_Verify_ours)->Name("Facade_Verify32/ours");
BENCHMARK(Facade_Verify_core)->Name("Facade_Verify32/core");
BENCHMARK(Facade_Encrypt32_ours)->Name("Facade_Encrypt32/ours");
BENCHMARK(Facade_Encrypt32_core)->Name("Facade_Encrypt32/core");
BENCHMARK(Facade_Decrypt32_ours)->Name("Facade_Decrypt32/ours");
BENCHMARK(Facade_Decrypt32_core)->Name("Facade_Decrypt32/core");
