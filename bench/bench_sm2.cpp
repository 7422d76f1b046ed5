// SM2 key generation, signature over a 32-byte digest, verification, and
// encryption / decryption of 32 bytes: ours beside OpenSSL 3 (EVP_PKEY on an
// SM2 key, the digest signed as given) and libgcrypt (gcry_pk_* with the sm2
// flag), in the same run. Names pair up as SM2_<op>/<impl>; the ratio of a
// pair is the peer's time over ours.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstring>
#include <vector>

#include "morvetilcane.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One key pair with ready-made inputs for the three libraries. The key comes from our generator
// and is then imported into OpenSSL and libgcrypt, so the peers work on the same scalar and point.
// Signatures and ciphertexts are made by each library for itself, as their encodings differ.
struct Fixture {
    Bytes d = Bytes(32), x = Bytes(32), y = Bytes(32), e = Bytes(32, 0x5A), msg = Bytes(32, 0xC3);
    // rs holds r and then s, 32 bytes each. A raw ciphertext is 96 bytes longer than its message,
    // so 32 bytes give 128.
    Bytes rs = Bytes(64), ct = Bytes(32 + 96);
    EVP_PKEY *ossl = nullptr;
    Bytes ossl_sig, ossl_ct;
    gcry_sexp_t gc_pub = nullptr, gc_priv = nullptr, gc_hash = nullptr, gc_sig = nullptr, gc_plain = nullptr,
                gc_ct = nullptr;

    Fixture() {
        int l1, l2, l3;
        ZelvoSM2KeyGen(x.data(), &l1, y.data(), &l2, d.data(), &l3);
        ZelvoSM2Sign(e.data(), 32, d.data(), 32, rs.data(), &l1, rs.data() + 32, &l2);
        ZelvoSM2Encrypt(msg.data(), 32, x.data(), 32, y.data(), 32, ct.data());

        // An uncompressed point is the byte 04 followed by x and y, 65 bytes in all; OpenSSL and
        // libgcrypt both read this form.
        Bytes q{0x04};
        q.insert(q.end(), x.begin(), x.end());
        q.insert(q.end(), y.begin(), y.end());
        OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
        // The parameter builder keeps a reference to the number until OSSL_PARAM_BLD_to_param has
        // run, so bn must not be freed before that.
        BIGNUM *bn = BN_bin2bn(d.data(), 32, nullptr);
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, q.data(), q.size());
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, bn);
        OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
        EVP_PKEY_fromdata_init(ctx);
        // EVP_PKEY_KEYPAIR asks for the private scalar and the public point together; signing and
        // decrypting need the first, verifying and encrypting the second.
        EVP_PKEY_fromdata(ctx, &ossl, EVP_PKEY_KEYPAIR, params);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        BN_free(bn);
        OSSL_PARAM_BLD_free(bld);

        ctx = EVP_PKEY_CTX_new(ossl, nullptr);
        // len goes in as the capacity and comes back as the size. The signature is DER, whose
        // length varies with the values of r and s (at most 72 bytes here), so the buffer is cut
        // to what was written.
        size_t len = 128;
        ossl_sig.resize(len);
        EVP_PKEY_sign_init(ctx);
        EVP_PKEY_sign(ctx, ossl_sig.data(), &len, e.data(), e.size());
        ossl_sig.resize(len);
        EVP_PKEY_CTX_free(ctx);
        ctx = EVP_PKEY_CTX_new(ossl, nullptr);
        // The same pattern for the ciphertext, which OpenSSL wraps in DER as well; 512 is ample
        // for a 32-byte message.
        len = 512;
        ossl_ct.resize(len);
        EVP_PKEY_encrypt_init(ctx);
        EVP_PKEY_encrypt(ctx, ossl_ct.data(), &len, msg.data(), msg.size());
        ossl_ct.resize(len);
        EVP_PKEY_CTX_free(ctx);

        // Each %b takes two arguments, an int length and then a pointer, so the 65 and 32 must
        // stay in front of their buffers.
        gcry_sexp_build(&gc_pub, nullptr, "(public-key (ecc (curve sm2p256v1) (q %b)))", 65, q.data());
        gcry_sexp_build(&gc_priv, nullptr, "(private-key (ecc (curve sm2p256v1) (q %b) (d %b)))", 65, q.data(), 32,
                        d.data());
        // The digest goes in as a finished hash, so libgcrypt signs e itself and adds no identity
        // digest.
        gcry_sexp_build(&gc_hash, nullptr, "(data (flags sm2) (hash sm3 %b))", 32, e.data());
        gcry_sexp_build(&gc_plain, nullptr, "(data (flags sm2) (value %b))", 32, msg.data());
        // Needs gc_hash and gc_priv from above; the results feed the verification and decryption
        // rows.
        gcry_pk_sign(&gc_sig, gc_hash, gc_priv);
        gcry_pk_encrypt(&gc_ct, gc_plain, gc_pub);
    }
};

// Built on the first call, which the benchmarks make before their loop, so the set-up is not
// timed. It then lives until the program ends, and the references handed out stay valid.
Fixture &fixture() {
    static Fixture f;
    return f;
}

// ---- key generation ----
void SM2_KeyGen_ours(benchmark::State &state) {
    unsigned char x[32], y[32], d[32];
    int a, b, c;
    for (auto _ : state) {
        ZelvoSM2KeyGen(x, &a, y, &b, d, &c);
        // Marks the result as used, so the compiler cannot drop work whose output is not read.
        benchmark::DoNotOptimize(x[0]);
    }
}
void SM2_KeyGen_openssl(benchmark::State &state) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    // The context is prepared once and reused, so the loop times generation without the set-up.
    EVP_PKEY_keygen_init(ctx);
    for (auto _ : state) {
        // Starts as null so that a new key object is allocated; making and freeing it belongs to
        // the measured time.
        EVP_PKEY *k = nullptr;
        EVP_PKEY_generate(ctx, &k);
        EVP_PKEY_free(k);
    }
    EVP_PKEY_CTX_free(ctx);
}
void SM2_KeyGen_gcrypt(benchmark::State &state) {
    gcry_sexp_t parms;
    // The parameters name just the curve and can serve for all the passes.
    gcry_sexp_build(&parms, nullptr, "(genkey (ecc (curve sm2p256v1)))");
    for (auto _ : state) {
        gcry_sexp_t key = nullptr;
        gcry_pk_genkey(&key, parms);
        gcry_sexp_release(key);
    }
    gcry_sexp_release(parms);
}

// ---- signature over a 32-byte digest ----
void SM2_Sign_ours(benchmark::State &state) {
    Fixture &f = fixture();
    // The signature goes to local buffers, leaving the one in the fixture intact for the
    // verification row.
    unsigned char r[32], s[32];
    int rl, sl;
    for (auto _ : state) {
        ZelvoSM2Sign(f.e.data(), 32, f.d.data(), 32, r, &rl, s, &sl);
        benchmark::DoNotOptimize(r[0]);
    }
}
void SM2_Sign_openssl(benchmark::State &state) {
    Fixture &f = fixture();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(f.ossl, nullptr);
    // One initialisation serves the whole loop, as EVP_PKEY_sign may be called repeatedly on the
    // same context.
    EVP_PKEY_sign_init(ctx);
    unsigned char sig[128];
    for (auto _ : state) {
        // Must be set again in each pass, because the call replaces it with the actual size. After
        // a 70-byte signature a left-over len of 70 would be too small a capacity for one of 72.
        size_t len = sizeof sig;
        if (EVP_PKEY_sign(ctx, sig, &len, f.e.data(), f.e.size()) != 1) state.SkipWithError("EVP_PKEY_sign");
    }
    EVP_PKEY_CTX_free(ctx);
}
void SM2_Sign_gcrypt(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        // libgcrypt returns a newly allocated expression, so its allocation and release are part
        // of this row's time.
        gcry_sexp_t sig = nullptr;
        if (gcry_pk_sign(&sig, f.gc_hash, f.gc_priv) != 0) state.SkipWithError("gcry_pk_sign");
        gcry_sexp_release(sig);
    }
}

// ---- verification ----
void SM2_Verify_ours(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        // r and s are passed as the two halves of rs. This call returns 1 for a valid signature,
        // unlike the kept-key and text calls further down, which return 0.
        int ok = ZelvoSM2Verify(f.e.data(), 32, f.rs.data(), 32, f.rs.data() + 32, 32, f.x.data(), 32, f.y.data(), 32);
        if (ok != 1) state.SkipWithError("ZelvoSM2Verify");
    }
}
void SM2_Verify_openssl(benchmark::State &state) {
    Fixture &f = fixture();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(f.ossl, nullptr);
    EVP_PKEY_verify_init(ctx);
    for (auto _ : state) {
        // Checks OpenSSL's own DER signature over the same digest; the raw rs would not parse
        // here.
        if (EVP_PKEY_verify(ctx, f.ossl_sig.data(), f.ossl_sig.size(), f.e.data(), f.e.size()) != 1)
            state.SkipWithError("EVP_PKEY_verify");
    }
    EVP_PKEY_CTX_free(ctx);
}
void SM2_Verify_gcrypt(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        // gcry_pk_verify returns an error code, so 0 means that the signature is valid.
        if (gcry_pk_verify(f.gc_sig, f.gc_hash, f.gc_pub) != 0) state.SkipWithError("gcry_pk_verify");
    }
}

// ---- encryption of 32 bytes ----
void SM2_Encrypt32_ours(benchmark::State &state) {
    Fixture &f = fixture();
    unsigned char out[32 + 96];
    for (auto _ : state) {
        // The return value is the ciphertext length, 32 + 96 = 128, so the check catches a failure
        // and a wrong size alike.
        if (ZelvoSM2Encrypt(f.msg.data(), 32, f.x.data(), 32, f.y.data(), 32, out) != 128)
            state.SkipWithError("ZelvoSM2Encrypt");
    }
}
void SM2_Encrypt32_openssl(benchmark::State &state) {
    Fixture &f = fixture();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(f.ossl, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    unsigned char out[512];
    for (auto _ : state) {
        // Capacity in, size out: restored in each pass, as in the signature row.
        size_t len = sizeof out;
        if (EVP_PKEY_encrypt(ctx, out, &len, f.msg.data(), f.msg.size()) != 1) state.SkipWithError("EVP_PKEY_encrypt");
    }
    EVP_PKEY_CTX_free(ctx);
}
void SM2_Encrypt32_gcrypt(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        gcry_sexp_t ct = nullptr;
        // gc_plain carries the sm2 flag, which selects SM2 encryption; the new ciphertext
        // expression is released within the pass.
        if (gcry_pk_encrypt(&ct, f.gc_plain, f.gc_pub) != 0) state.SkipWithError("gcry_pk_encrypt");
        gcry_sexp_release(ct);
    }
}

// ---- decryption of a 32-byte message ----
void SM2_Decrypt32_ours(benchmark::State &state) {
    Fixture &f = fixture();
    unsigned char out[32];
    for (auto _ : state) {
        // Takes the 128-byte raw ciphertext made by the fixture and must give back the 32 bytes of
        // the message; the length is checked, not the content.
        if (ZelvoSM2Decrypt(f.ct.data(), 128, f.d.data(), 32, out) != 32) state.SkipWithError("ZelvoSM2Decrypt");
    }
}
void SM2_Decrypt32_openssl(benchmark::State &state) {
    Fixture &f = fixture();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(f.ossl, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    unsigned char out[512];
    for (auto _ : state) {
        size_t len = sizeof out;
        // Works on OpenSSL's own DER ciphertext, with its exact size from the fixture.
        if (EVP_PKEY_decrypt(ctx, out, &len, f.ossl_ct.data(), f.ossl_ct.size()) != 1)
            state.SkipWithError("EVP_PKEY_decrypt");
    }
    EVP_PKEY_CTX_free(ctx);
}
void SM2_Decrypt32_gcrypt(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        gcry_sexp_t plain = nullptr;
        // The flags travel inside the gc_ct expression, so just the private key is added here.
        if (gcry_pk_decrypt(&plain, f.gc_ct, f.gc_priv) != 0) state.SkipWithError("gcry_pk_decrypt");
        gcry_sexp_release(plain);
    }
}

// ---- kept keys: the same key's operations on 32-byte messages, again and again ----
// Ours through mvt_sm2_key_*; "facade" is our one-shot text call for the same
// work (sign_key, verify_key, encrypt_key, decrypt_key); the peers keep what
// they can: OpenSSL its EVP_PKEY_CTX, libgcrypt its key s-expressions, both
// the identity digest Z (so each call hashes Z || M and signs or verifies).
struct KeptFixture {
    // Declared first, so the base fixture exists before the other members and the constructor body
    // use its keys and message.
    Fixture &f = fixture();
    mvt_sm2_key *key = nullptr;
    std::string pub_text, prv_text, sig_text, ct_text;
    // Identity digest of the fixture's public key, computed once and reused by the peers' rows.
    unsigned char z[32];
    // The kept-key calls produce 97 bytes beyond the message, one more than the raw form in
    // Fixture, so the two ciphertexts are not interchangeable.
    Bytes sig = Bytes(64), ct = Bytes(32 + 97), ossl_msg_sig;
    gcry_sexp_t gc_msg_sig = nullptr;

    KeptFixture() {
        // The text calls take keys as hex: 128 digits for the public key, x before y, and 64 for
        // the private one.
        pub_text = hex(f.x) + hex(f.y);
        prv_text = hex(f.d);
        mvt_sm2_key_new(&key, uc(prv_text), uc(pub_text), nullptr, 0);
        unsigned char id[] = "1234567812345678";
        // Must come before digest is called below, since that reads z.
        sm3_z(id, 16, f.x.data(), 32, f.y.data(), 32, z);
        mvt_sm2_key_sign(key, f.msg.data(), 32, sig.data());
        mvt_sm2_key_encrypt(key, f.msg.data(), 32, ct.data());
        // sign_key yields 88 characters for the 64-byte signature; the string has one byte more
        // than that.
        sig_text.assign(89, 0);
        sign_key(uc(prv_text), uc(pub_text), f.msg.data(), 32, uc(sig_text));
        ct_text.assign(static_cast<std::size_t>(lengthEn64(32 + 97)) + 1, 0);
        // First sized for the longest text, then cut to the length returned, so that
        // ct_text.size() is the exact length handed to decrypt_key later.
        ct_text.resize(static_cast<std::size_t>(encrypt_key(uc(pub_text), f.msg.data(), 32, uc(ct_text))));
        unsigned char e[32];
        // The peers' signatures here cover SM3(Z || M) and not the fixed e of the base fixture, so
        // ossl_sig and gc_sig cannot stand in for them.
        digest(e);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(f.ossl, nullptr);
        std::size_t len = 128;
        ossl_msg_sig.resize(len);
        EVP_PKEY_sign_init(ctx);
        EVP_PKEY_sign(ctx, ossl_msg_sig.data(), &len, e, 32);
        ossl_msg_sig.resize(len);
        EVP_PKEY_CTX_free(ctx);
        gcry_sexp_t hash = nullptr;
        gcry_sexp_build(&hash, nullptr, "(data (flags sm2) (hash sm3 %b))", 32, e);
        gcry_pk_sign(&gc_msg_sig, hash, f.gc_priv);
        gcry_sexp_release(hash);
    }
    // e = SM3(Z || M) with OpenSSL's SM3, the peers' share of the work.
    void digest(unsigned char e[32]) const {
        // 32 bytes of Z and 32 of the message fill the block exactly; a message of another length
        // would need other sizes here.
        unsigned char block[64];
        std::memcpy(block, z, 32);
        std::memcpy(block + 32, f.msg.data(), 32);
        unsigned int len = 32;
        EVP_Digest(block, sizeof block, e, &len, EVP_sm3(), nullptr);
    }
    static std::string hex(const Bytes &b) {
        static const char digits[] = "0123456789ABCDEF";
        std::string s;
        for (unsigned char c : b) {
            // High half first, so 0x5A becomes "5A".
            s += digits[c >> 4];
            s += digits[c & 15];
        }
        return s;
    }
    // The text calls want unsigned char pointers. The result points into the string itself, so the
    // string must have its full size before the call and must not be resized while the pointer is
    // in use.
    static unsigned char *uc(std::string &s) { return reinterpret_cast<unsigned char *>(s.data()); }
};

// The first call builds this fixture and, through its member f, the base one. Initialisation of a
// local static is guarded by the language, so the threads of the threaded rows wait for it and
// then share one key.
KeptFixture &kept() {
    static KeptFixture k;
    return k;
}

void SM2Kept_Sign32_ours(benchmark::State &state) {
    KeptFixture &k = kept();
    unsigned char sig[64];
    for (auto _ : state) {
        // Returns the signature length, 64. The output is local to the function, so threads share
        // the key but not the buffer.
        if (mvt_sm2_key_sign(k.key, k.f.msg.data(), 32, sig) != 64) state.SkipWithError("mvt_sm2_key_sign");
    }
}
void SM2Kept_Sign32_facade(benchmark::State &state) {
    KeptFixture &k = kept();
    // Has one byte more than the 88 characters that the call reports.
    std::string out(89, 0);
    for (auto _ : state) {
        // Both keys go in as text in each pass, so their decoding is timed along with the
        // signature; this is the cost a kept key avoids.
        if (sign_key(k.uc(k.prv_text), k.uc(k.pub_text), k.f.msg.data(), 32, k.uc(out)) != 88)
            state.SkipWithError("sign_key");
    }
}
// One kept key shared by the benchmark's threads (and the text call beside
// it): signatures per second in all, in items_per_second.
void SM2KeptThreads_Sign32_ours(benchmark::State &state) {
    SM2Kept_Sign32_ours(state);
    // Each thread reports its own iterations, and the library adds them up before dividing by the
    // time.
    state.SetItemsProcessed(state.iterations());
}
void SM2KeptThreads_Sign32_facade(benchmark::State &state) {
    SM2Kept_Sign32_facade(state);
    state.SetItemsProcessed(state.iterations());
}
void SM2Kept_Sign32_openssl(benchmark::State &state) {
    KeptFixture &k = kept();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.f.ossl, nullptr);
    EVP_PKEY_sign_init(ctx);
    unsigned char e[32], sig[128];
    for (auto _ : state) {
        // Hashing stays inside the loop because our call starts from the message and hashes it
        // each time; a digest made beforehand would favour the peers.
        k.digest(e);
        // Reset in each pass, since the call stores the actual signature size in it.
        std::size_t len = sizeof sig;
        if (EVP_PKEY_sign(ctx, sig, &len, e, 32) != 1) state.SkipWithError("EVP_PKEY_sign");
    }
    EVP_PKEY_CTX_free(ctx);
}
void SM2Kept_Sign32_gcrypt(benchmark::State &state) {
    KeptFixture &k = kept();
    unsigned char e[32];
    for (auto _ : state) {
        k.digest(e);
        gcry_sexp_t hash = nullptr, sig = nullptr;
        // The data expression wraps the digest, so it is rebuilt after each hash and counts
        // towards this row.
        gcry_sexp_build(&hash, nullptr, "(data (flags sm2) (hash sm3 %b))", 32, e);
        if (gcry_pk_sign(&sig, hash, k.f.gc_priv) != 0) state.SkipWithError("gcry_pk_sign");
        gcry_sexp_release(sig);
        gcry_sexp_release(hash);
    }
}
void SM2Kept_Verify32_ours(benchmark::State &state) {
    KeptFixture &k = kept();
    for (auto _ : state) {
        // 0 means valid here. The signature was made by the same kept key in the fixture.
        if (mvt_sm2_key_verify(k.key, k.f.msg.data(), 32, k.sig.data()) != 0) state.SkipWithError("verify");
    }
}
void SM2Kept_Verify32_facade(benchmark::State &state) {
    KeptFixture &k = kept();
    for (auto _ : state) {
        // Takes the public key and the signature as text, so both are decoded again in each pass.
        if (verify_key(k.uc(k.pub_text), k.f.msg.data(), 32, k.uc(k.sig_text)) != 0) state.SkipWithError("verify_key");
    }
}
void SM2Kept_Verify32_openssl(benchmark::State &state) {
    KeptFixture &k = kept();
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.f.ossl, nullptr);
    EVP_PKEY_verify_init(ctx);
    unsigned char e[32];
    for (auto _ : state) {
        // The digest is recomputed for verification too, as a verifier starts from the message.
        k.digest(e);
        if (EVP_PKEY_verify(ctx, k.ossl_msg_sig.data(), k.ossl_msg_sig.size(), e, 32) != 1)
            state.SkipWithError("EVP_PKEY_verify");
    }
    EVP_PKEY_CTX_free(ctx);
}
void SM2Kept_Verify32_gcrypt(benchmark::State &state) {
    KeptFixture &k = kept();
    unsigned char e[32];
    for (auto _ : state) {
        k.digest(e);
        gcry_sexp_t hash = nullptr;
        gcry_sexp_build(&hash, nullptr, "(data (flags sm2) (hash sm3 %b))", 32, e);
        // Uses the signature over SM3(Z || M); the base fixture's gc_sig covers e and would fail.
        if (gcry_pk_verify(k.gc_msg_sig, hash, k.f.gc_pub) != 0) state.SkipWithError("gcry_pk_verify");
        gcry_sexp_release(hash);
    }
}
void SM2Kept_Encrypt32_ours(benchmark::State &state) {
    KeptFixture &k = kept();
    unsigned char out[32 + 97];
    for (auto _ : state) {
        // 32 message bytes plus 97 give the 129 expected.
        if (mvt_sm2_key_encrypt(k.key, k.f.msg.data(), 32, out) != 129) state.SkipWithError("encrypt");
    }
}
void SM2Kept_Encrypt32_facade(benchmark::State &state) {
    KeptFixture &k = kept();
    std::string out(k.ct_text.size() + 1, 0);
    for (auto _ : state) {
        // Returns the length of the text. Just a positive value is required here, where the other
        // rows compare with a fixed length.
        if (encrypt_key(k.uc(k.pub_text), k.f.msg.data(), 32, k.uc(out)) <= 0) state.SkipWithError("encrypt_key");
    }
}
void SM2Kept_Decrypt32_ours(benchmark::State &state) {
    KeptFixture &k = kept();
    unsigned char out[32];
    for (auto _ : state) {
        // Decrypts the 129 bytes that the same key encrypted in the fixture; the return value is
        // the message length.
        if (mvt_sm2_key_decrypt(k.key, k.ct.data(), 32 + 97, out) != 32) state.SkipWithError("decrypt");
    }
}
void SM2Kept_Decrypt32_facade(benchmark::State &state) {
    KeptFixture &k = kept();
    // Far more room than the 32 bytes of plaintext need, as the ciphertext text is longer than the
    // message it carries.
    std::string out(k.ct_text.size(), 0);
    for (auto _ : state) {
        if (decrypt_key(k.uc(k.prv_text), k.uc(k.ct_text), int(k.ct_text.size()), k.uc(out)) != 32)
            state.SkipWithError("decrypt_key");
    }
}
// Z enters signatures but not encryption, and the plain rows already reuse the context or the key
// expressions. The peers therefore have nothing more to keep, and these four repeat that work
// under the names of the kept group.
void SM2Kept_Encrypt32_openssl(benchmark::State &state) { SM2_Encrypt32_openssl(state); }
void SM2Kept_Encrypt32_gcrypt(benchmark::State &state) { SM2_Encrypt32_gcrypt(state); }
void SM2Kept_Decrypt32_openssl(benchmark::State &state) { SM2_Decrypt32_openssl(state); }
void SM2Kept_Decrypt32_gcrypt(benchmark::State &state) { SM2_Decrypt32_gcrypt(state); }
// Creating the key: parsing, the pair check, (1 + d)^-1, Z and the tables.
void SM2Kept_New_ours(benchmark::State &state) {
    KeptFixture &k = kept();
    for (auto _ : state) {
        // Creation and release are timed together; dividing this row by the gain per operation
        // tells after how many operations a kept key pays off.
        mvt_sm2_key *key = nullptr;
        if (mvt_sm2_key_new(&key, k.uc(k.prv_text), k.uc(k.pub_text), nullptr, 0) != 0) state.SkipWithError("new");
        mvt_sm2_key_free(key);
    }
}

}  // namespace

// The slash splits operation from implementation, so a pair shares the text before it.
// Registration order sets the order of the report, not the pairing.
BENCHMARK(SM2_KeyGen_ours)->Name("SM2_KeyGen/ours");
BENCHMARK(SM2_KeyGen_openssl)->Name("SM2_KeyGen/openssl");
BENCHMARK(SM2Kept_Sign32_ours)->Name("SM2Kept_Sign32/ours");
BENCHMARK(SM2Kept_Sign32_facade)->Name("SM2Kept_Sign32/facade");
BENCHMARK(SM2Kept_Sign32_openssl)->Name("SM2Kept_Sign32/openssl");
// Runs with 1, 4 and 8 threads on the one kept key. UseRealTime bases the rate on elapsed time, so
// signatures per second show how throughput grows with the threads.
BENCHMARK(SM2KeptThreads_Sign32_ours)
    ->Name("SM2KeptThreads_Sign32/ours")
    ->Threads(1)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(SM2KeptThreads_Sign32_facade)
    ->Name("SM2KeptThreads_Sign32/facade")
    ->Threads(1)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();

BENCHMARK(SM2Kept_Sign32_gcrypt)->Name("SM2Kept_Sign32/gcrypt");
BENCHMARK(SM2Kept_Verify32_ours)->Name("SM2Kept_Verify32/ours");
BENCHMARK(SM2Kept_Verify32_facade)->Name("SM2Kept_Verify32/facade");
BENCHMARK(SM2Kept_Verify32_openssl)->Name("SM2Kept_Verify32/openssl");
BENCHMARK(SM2Kept_Verify32_gcrypt)->Name("SM2Kept_Verify32/gcrypt");
BENCHMARK(SM2Kept_Encrypt32_ours)->Name("SM2Kept_Encrypt32/ours");
BENCHMARK(SM2Kept_Encrypt32_facade)->Name("SM2Kept_Encrypt32/facade");
BENCHMARK(SM2Kept_Encrypt32_openssl)->Name("SM2Kept_Encrypt32/openssl");
BENCHMARK(SM2Kept_Encrypt32_gcrypt)->Name("SM2Kept_Encrypt32/gcrypt");
BENCHMARK(SM2Kept_Decrypt32_ours)->Name("SM2Kept_Decrypt32/ours");
BENCHMARK(SM2Kept_Decrypt32_facade)->Name("SM2Kept_Decrypt32/facade");
BENCHMARK(SM2Kept_Decrypt32_openssl)->Name("SM2Kept_Decrypt32/openssl");
BENCHMARK(SM2Kept_Decrypt32_gcrypt)->Name("SM2Kept_Decrypt32/gcrypt");
BENCHMARK(SM2Kept_New_ours)->Name("SM2Kept_New/ours");
BENCHMARK(SM2_KeyGen_gcrypt)->Name("SM2_KeyGen/gcrypt");
// These rows sign and verify the fixed 32-byte e, so they leave out the hashing that the kept rows
// include; compare within a group and not across the two.
BENCHMARK(SM2_Sign_ours)->Name("SM2_Sign/ours");
BENCHMARK(SM2_Sign_openssl)->Name("SM2_Sign/openssl");
BENCHMARK(SM2_Sign_gcrypt)->Name("SM2_Sign/gcrypt");
BENCHMARK(SM2_Verify_ours)->Name("SM2_Verify/ours");
BENCHMARK(SM2_Verify_openssl)->Name("SM2_Verify/openssl");
BENCHMARK(SM2_Verify_gcrypt)->Name("SM2_Verify/gcrypt");
BENCHMARK(SM2_Encrypt32_ours)->Name("SM2_Encrypt32/ours");
BENCHMARK(SM2_Encrypt32_openssl)->Name("SM2_Encrypt32/openssl");
BENCHMARK(SM2_Encrypt32_gcrypt)->Name("SM2_Encrypt32/gcrypt");
BENCHMARK(SM2_Decrypt32_ours)->Name("SM2_Decrypt32/ours");
BENCHMARK(SM2_Decrypt32_openssl)->Name("SM2_Decrypt32/openssl");
BENCHMARK(SM2_Decrypt32_gcrypt)->Name("SM2_Decrypt32/gcrypt");
