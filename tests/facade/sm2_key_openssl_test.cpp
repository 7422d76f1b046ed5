// The SM2 text forms against OpenSSL, both ways: signature text <-> DER
// ECDSA-Sig-Value, ciphertext text (0x04 || x || y || C2 || C3) <-> DER
// SEQUENCE { x INTEGER, y INTEGER, C3 OCTET STRING, C2 OCTET STRING }.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string>
#include <vector>

#include "facade/oracle.h"
#include "support/openssl_sm2.h"

namespace facade_test {
namespace {

using mvt_test::from_hex;
// The ID OpenSSL is given wherever our call gets a null one. The library falls back to these 16
// bytes by itself, while OpenSSL has to be told, so the two sides hash the same identity only
// through this constant.
const char kDefaultId[] = "1234567812345678";

// --- a little DER ----------------------------------------------------------

void der_append_len(Bytes &out, std::size_t n) {
    // Short form: a length below 128 is its own single byte, so 32 becomes 0x20. DER demands the
    // shortest form, so the long form must not be used here.
    if (n < 128) {
        out.push_back(uint8_t(n));
        return;
    }
    Bytes be;
    // Each round puts the low byte in front of those already there, which leaves the list
    // big-endian: 1000 gives E8, then 03 E8.
    for (; n; n >>= 8) be.insert(be.begin(), uint8_t(n));
    // The lead byte holds the count of length bytes with the top bit set, so 1000 is written 82 03
    // E8.
    out.push_back(uint8_t(0x80 | be.size()));
    out.insert(out.end(), be.begin(), be.end());
}
// The length precedes the value, so a value must be complete before it is appended. Callers
// therefore build the body of a SEQUENCE first and wrap it last.
void der_append(Bytes &out, uint8_t tag, const Bytes &value) {
    out.push_back(tag);
    der_append_len(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
}
// Unsigned big-endian to a DER INTEGER body: minimal, with a 0x00 before a
// set top bit.
Bytes der_uint(const uint8_t *be, std::size_t len) {
    // The scan stops one short of the end, so an all-zero input keeps one 00 byte, and v[0] below
    // exists for any len of at least 1.
    std::size_t i = 0;
    while (i + 1 < len && be[i] == 0) ++i;
    Bytes v(be + i, be + len);
    // DER integers are signed. Without the extra byte a 32-byte r starting with 0x80 or more would
    // read as negative; with it the body is 33 bytes long.
    if (v[0] & 0x80) v.insert(v.begin(), 0);
    return v;
}
// Reads one TLV at p; returns its value and advances p.
Bytes der_read(const Bytes &in, std::size_t &p, uint8_t tag) {
    // This is p + 2 <= in.size(): the tag and the first length byte must both be there.
    EXPECT_LT(p + 2, in.size() + 1);
    EXPECT_EQ(in[p], tag);
    std::size_t len = in[p + 1];
    p += 2;
    // Long form: the low seven bits count the length bytes that follow. For 82 03 E8, k is 2 and
    // len becomes 0x03E8 = 1000.
    if (len & 0x80) {
        const std::size_t k = len & 0x7f;
        len = 0;
        for (std::size_t i = 0; i < k; ++i) len = (len << 8) | in[p++];
    }
    Bytes v(in.begin() + long(p), in.begin() + long(p + len));
    // p is left on the next element, so consecutive calls on one SEQUENCE body read its fields in
    // their order.
    p += len;
    return v;
}
// INTEGER body to exactly 32 bytes.
Bytes fixed32(Bytes v) {
    while (v.size() > 32 && v[0] == 0) v.erase(v.begin());
    EXPECT_LE(v.size(), 32u);
    // Restores the zeros that the minimal INTEGER form dropped: a 31-byte body gets one 00 in
    // front. The text forms have fixed offsets and would shift without it.
    v.insert(v.begin(), 32 - v.size(), 0);
    return v;
}

// --- OpenSSL keys ------------------------------------------------------------

namespace ossl = mvt_test::openssl_sm2;
using ossl::Pkey;

// From our texts: 128 hex characters x || y, and optionally 64 for d.
Pkey openssl_key(const std::string &pub_text, const std::string &prv_text = "") {
    // Cutting to 64 characters, and to 128 below, drops any tail. With no private text the key
    // holds only the point, which is enough for verification.
    const Bytes prv = prv_text.empty() ? Bytes() : from_hex(prv_text.substr(0, 64));
    return ossl::key(from_hex(pub_text.substr(0, 128)), prv_text.empty() ? nullptr : &prv);
}

// An OpenSSL-generated pair as our texts.
void openssl_keypair(Pkey &key, std::string &pub_text, std::string &prv_text) {
    // The results go out through references because ASSERT_* needs a function returning void. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    ASSERT_TRUE(key);
    unsigned char pub[65];
    std::size_t len = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &len), 1);
    // The uncompressed point, 0x04 || x || y, takes 1 + 32 + 32 bytes.
    ASSERT_EQ(len, 65u);
    BIGNUM *d = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d), 1);
    unsigned char db[32];
    // Pads on the left to 32 bytes. A plain conversion would drop leading zero bytes of d, and the
    // text would then be shorter than the 64 characters the library asks for.
    ASSERT_EQ(BN_bn2binpad(d, db, 32), 32);
    // OpenSSL allocated d because the pointer was null, so it is released here; the clearing form
    // also wipes the private value.
    BN_clear_free(d);
    // Skips the 0x04 byte, as the library's public key text is x || y alone.
    pub_text = mvt_test::to_hex(pub + 1, 64);
    prv_text = mvt_test::to_hex(db, 32);
}

// DigestSign / DigestVerify with SM3 and the SM2 identity.
EVP_MD_CTX *digest_ctx(EVP_PKEY *key, const std::string &id, bool sign) {
    // The caller owns the context and gives it back with free_digest_ctx.
    return ossl::digest_ctx(key, Bytes(id.begin(), id.end()), sign);
}
using ossl::free_digest_ctx;

// Takes the 64 bytes r || s out of the text and rebuilds them as SEQUENCE { r, s }, the only
// signature form OpenSSL accepts. The INTEGERs are minimal, so the DER length changes from
// signature to signature.
bool openssl_verify(EVP_PKEY *key, const std::string &id, const Bytes &msg, const std::string &sig_text) {
    const Bytes rs = b64_decode(sig_text);
    EXPECT_EQ(rs.size(), 64u);
    Bytes body, der;
    der_append(body, 0x02, der_uint(rs.data(), 32));
    der_append(body, 0x02, der_uint(rs.data() + 32, 32));
    der_append(der, 0x30, body);
    EVP_MD_CTX *mctx = digest_ctx(key, id, false);
    const int ok = EVP_DigestVerify(mctx, der.data(), der.size(), msg.data(), msg.size());
    free_digest_ctx(mctx);
    // Only 1 means a good signature. A refused signature gives 0 and an error may be negative, and
    // both come back as false.
    return ok == 1;
}

std::string openssl_sign(EVP_PKEY *key, const std::string &id, const Bytes &msg) {
    EVP_MD_CTX *mctx = digest_ctx(key, id, true);
    // Room enough: two INTEGERs of at most 2 + 33 bytes and a 2-byte SEQUENCE header make 72 bytes
    // at most.
    Bytes der(128);
    std::size_t len = der.size();
    EXPECT_EQ(EVP_DigestSign(mctx, der.data(), &len, msg.data(), msg.size()), 1);
    free_digest_ctx(mctx);
    // len went in as the capacity and came out as the real size, so the unused end is cut before
    // parsing.
    der.resize(len);
    std::size_t p = 0;
    const Bytes seq = der_read(der, p, 0x30);
    std::size_t q = 0;
    // Both halves go back to exactly 32 bytes, so s starts at offset 32 even when r has leading
    // zeros.
    Bytes rs = fixed32(der_read(seq, q, 0x02));
    const Bytes s = fixed32(der_read(seq, q, 0x02));
    rs.insert(rs.end(), s.begin(), s.end());
    return b64_encode(rs);
}

// Our ciphertext text to OpenSSL's DER and back.
Bytes text_to_der(const std::string &text) {
    const Bytes c = b64_decode(text);
    EXPECT_EQ(c[0], 0x04);
    // 97 is the 0x04 byte, 64 bytes of C1 and 32 of C3. A 19-byte plaintext makes 116 bytes, and
    // 116 - 97 = 19.
    const std::size_t c2_len = c.size() - 97;
    Bytes body, der;
    der_append(body, 0x02, der_uint(c.data() + 1, 32));
    der_append(body, 0x02, der_uint(c.data() + 33, 32));
    // C2 starts at 65 and C3 right after it. The DER form wants the hash first, so the two parts
    // change places here and change back in der_to_text.
    der_append(body, 0x04, Bytes(c.begin() + 65 + long(c2_len), c.end()));         // C3
    der_append(body, 0x04, Bytes(c.begin() + 65, c.begin() + 65 + long(c2_len)));  // C2
    der_append(der, 0x30, body);
    return der;
}
std::string der_to_text(const Bytes &der) {
    std::size_t p = 0;
    const Bytes seq = der_read(der, p, 0x30);
    std::size_t q = 0;
    // Declarators are initialised from left to right, and each der_read moves q. The names must
    // therefore keep the order x, y, C3, C2 of the SEQUENCE.
    const Bytes x = fixed32(der_read(seq, q, 0x02)), y = fixed32(der_read(seq, q, 0x02));
    const Bytes c3 = der_read(seq, q, 0x04), c2 = der_read(seq, q, 0x04);
    Bytes c = {0x04};
    for (const Bytes *part : {&x, &y, &c2, &c3}) c.insert(c.end(), part->begin(), part->end());
    return b64_encode(c);
}

Bytes openssl_decrypt(EVP_PKEY *key, const Bytes &der) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    EXPECT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
    // The plaintext is shorter than the DER that carries it, so der.size() is a sufficient
    // capacity; len then gives the real size.
    Bytes out(der.size());
    std::size_t len = out.size();
    EXPECT_EQ(EVP_PKEY_decrypt(ctx, out.data(), &len, der.data(), der.size()), 1);
    EVP_PKEY_CTX_free(ctx);
    out.resize(len);
    return out;
}
Bytes openssl_encrypt(EVP_PKEY *key, const Bytes &plain) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    EXPECT_EQ(EVP_PKEY_encrypt_init(ctx), 1);
    std::size_t len = 0;
    // With a null output OpenSSL only reports how much room to provide. The DER written by the
    // second call can be shorter, since INTEGER lengths vary, hence the resize at the end.
    EXPECT_EQ(EVP_PKEY_encrypt(ctx, nullptr, &len, plain.data(), plain.size()), 1);
    Bytes out(len);
    EXPECT_EQ(EVP_PKEY_encrypt(ctx, out.data(), &len, plain.data(), plain.size()), 1);
    EVP_PKEY_CTX_free(ctx);
    out.resize(len);
    return out;
}

// --- our calls --------------------------------------------------------------

struct Texts {
    // Bare hex, 128 and 64 characters, without the terminators that sm2_keygen writes.
    std::string pub, prv;
};
Texts our_keypair() {
    std::string pub(129, 0), prv(65, 0);
    EXPECT_EQ(sm2_keygen(uc(pub), uc(prv)), 0);
    return {pub.substr(0, 128), prv.substr(0, 64)};
}
// The strings and the message come by value because the C calls take non-const pointers; each call
// works on its own copies.
std::string our_sign(const char *id, std::string prv, std::string pub, Bytes msg) {
    // 64 bytes encode to 4 * 22 = 88 characters, and the terminator makes 89.
    std::string out(89, 0);
    EXPECT_EQ(sign_key1(id ? uc(id) : nullptr, uc(prv), uc(pub), msg.data(), int(msg.size()), uc(out)), 88);
    return out.substr(0, 88);
}
int our_verify(const char *id, std::string pub, Bytes msg, std::string sig) {
    return verify_key1(id ? uc(id) : nullptr, uc(pub), msg.data(), int(msg.size()), uc(sig));
}
std::string our_encrypt(std::string pub, Bytes plain) {
    // For one byte of plaintext, 98 bytes encode to 132 characters, so the buffer is 133 bytes.
    std::string out(std::size_t(lengthEn64(int(plain.size()) + 97)) + 1, 0);
    const int n = encrypt_key(uc(pub), plain.data(), int(plain.size()), uc(out));
    EXPECT_GT(n, 0);
    return out.substr(0, std::size_t(n < 0 ? 0 : n));
}
Bytes our_decrypt(std::string prv, std::string text) {
    Bytes out(text.size());
    const int n = decrypt_key(uc(prv), uc(text), int(text.size()), out.data());
    EXPECT_GE(n, 0) << last_message();
    // decrypt_key returns the count up to the first zero byte, which falls short for random data.
    // The true length comes from the text instead.
    const std::size_t m = b64_decode(text).size() - 97;  // whole plaintext, zero bytes included
    out.resize(n < 0 ? 0 : m);
    return out;
}

// 32 and 33 lie on both sides of one 32-byte SM3 output in the key derivation, and 200 and 1000
// need several. They also take the DER lengths through the forms with one and two length bytes.
const std::size_t kLengths[] = {1, 19, 32, 33, 200, 1000};

TEST(Sm2KeyOpenssl, OurSignaturesVerifyInOpenssl) {
    // The pair is made by the library, and OpenSSL gets the public half only, so the check depends
    // on the text key being a valid point.
    const Texts kp = our_keypair();
    Pkey key = openssl_key(kp.pub);
    for (std::size_t len : kLengths) {
        const Bytes msg = mvt_test::pseudo_random_bytes(len, len);
        EXPECT_TRUE(openssl_verify(key.get(), kDefaultId, msg, our_sign(nullptr, kp.prv, kp.pub, msg))) << len;
        EXPECT_TRUE(
            openssl_verify(key.get(), "ALICE123@YAHOO.C", msg, our_sign("ALICE123@YAHOO.C", kp.prv, kp.pub, msg)));
        // The ID is hashed ahead of the message, so a signature made under the default ID has to
        // fail under another one.
        EXPECT_FALSE(openssl_verify(key.get(), "ALICE123@YAHOO.C", msg, our_sign(nullptr, kp.prv, kp.pub, msg)));
    }
}

TEST(Sm2KeyOpenssl, OpensslSignaturesVerifyHere) {
    Pkey key;
    std::string pub, prv;
    openssl_keypair(key, pub, prv);
    for (std::size_t len : kLengths) {
        const Bytes msg = mvt_test::pseudo_random_bytes(len, 50 + len);
        EXPECT_EQ(our_verify(nullptr, pub, msg, openssl_sign(key.get(), kDefaultId, msg)), 0) << len;
        EXPECT_EQ(our_verify("abcdefghijklmnop", pub, msg, openssl_sign(key.get(), "abcdefghijklmnop", msg)), 0);
        // The opposite mismatch: OpenSSL signed under another ID, and our default must refuse it
        // with -1, the plain verification failure.
        EXPECT_EQ(our_verify(nullptr, pub, msg, openssl_sign(key.get(), "abcdefghijklmnop", msg)), -1);
        // And our signatures under OpenSSL's key.
        EXPECT_TRUE(openssl_verify(key.get(), kDefaultId, msg, our_sign(nullptr, prv, pub, msg)));
    }
}

TEST(Sm2KeyOpenssl, OurCiphertextsDecryptInOpenssl) {
    const Texts kp = our_keypair();
    Pkey key = openssl_key(kp.pub, kp.prv);
    for (std::size_t len : kLengths) {
        Bytes plain = mvt_test::pseudo_random_bytes(len, 100 + len);
        // Makes the library's C-string length useless for this plaintext and shows that encryption
        // goes by the length it is given.
        plain[0] = 0;  // zero bytes are data
        EXPECT_EQ(openssl_decrypt(key.get(), text_to_der(our_encrypt(kp.pub, plain))), plain) << len;
    }
}

TEST(Sm2KeyOpenssl, OpensslCiphertextsDecryptHere) {
    Pkey key;
    std::string pub, prv;
    openssl_keypair(key, pub, prv);
    for (std::size_t len : kLengths) {
        const Bytes plain = mvt_test::pseudo_random_bytes(len, 200 + len);
        const std::string text = der_to_text(openssl_encrypt(key.get(), plain));
        // The text must be exactly the encoding of plaintext plus 97 bytes; a lost leading zero in
        // x or y would shorten it.
        EXPECT_EQ(text.size(), std::size_t(lengthEn64(int(len) + 97)));
        EXPECT_EQ(our_decrypt(prv, text), plain) << len;
        // And ours under OpenSSL's key.
        EXPECT_EQ(openssl_decrypt(key.get(), text_to_der(our_encrypt(pub, plain))), plain);
    }
}

// Kept keys: their signatures and ciphertexts are OpenSSL's too, and theirs
// are the kept key's.
struct KeptKey {
    mvt_sm2_key *key = nullptr;
    KeptKey(const Texts &kp, const char *id) {
        // The length is 16 for the IDs passed in this file; a null ID with length 0 selects the
        // default one. uc drops the const that the interface does not carry.
        EXPECT_EQ(mvt_sm2_key_new(&key, uc(kp.prv.c_str()), uc(kp.pub.c_str()), id ? uc(id) : nullptr, id ? 16 : 0), 0);
    }
    ~KeptKey() { mvt_sm2_key_free(key); }
};

TEST(Sm2KeyOpenssl, KeptKeyAgreesWithOpenssl) {
    Pkey key;
    Texts kp;
    openssl_keypair(key, kp.pub, kp.prv);
    // The cast gives both elements the type const char *, without which the list has no common
    // type to deduce.
    for (const char *id : {static_cast<const char *>(nullptr), "ALICE123@YAHOO.C"}) {
        KeptKey kept(kp, id);
        const std::string openssl_id = id ? id : kDefaultId;
        for (std::size_t len : kLengths) {
            Bytes msg = mvt_test::pseudo_random_bytes(len, 300 + len);
            Bytes sig(64);
            // The kept key works on raw r || s, 64 bytes without Base64, so text is made only for
            // the OpenSSL helpers.
            ASSERT_EQ(mvt_sm2_key_sign(kept.key, msg.data(), int(len), sig.data()), 64);
            EXPECT_TRUE(openssl_verify(key.get(), openssl_id, msg, b64_encode(sig))) << len;
            const Bytes theirs = b64_decode(openssl_sign(key.get(), openssl_id, msg));
            EXPECT_EQ(mvt_sm2_key_verify(kept.key, msg.data(), int(len), theirs.data()), 0) << len;
            Bytes ct(len + 97);
            ASSERT_EQ(mvt_sm2_key_encrypt(kept.key, msg.data(), int(len), ct.data()), int(len + 97));
            EXPECT_EQ(openssl_decrypt(key.get(), text_to_der(b64_encode(ct))), msg) << len;
            const Bytes their_ct = b64_decode(der_to_text(openssl_encrypt(key.get(), msg)));
            Bytes back(len);
            // Unlike decrypt_key, this returns the whole plaintext length whatever zero bytes it
            // holds, and back needs no room beyond len.
            ASSERT_EQ(mvt_sm2_key_decrypt(kept.key, their_ct.data(), int(their_ct.size()), back.data()), int(len));
            EXPECT_EQ(back, msg);
        }
    }
}

// The empty message: the kept key signs and verifies it (a null or a real
// pointer with length 0), as OpenSSL does, both ways; the one-shot calls keep
// refusing it by their contract.
TEST(Sm2KeyOpenssl, KeptKeySignsAndVerifiesTheEmptyMessage) {
    Pkey key;
    Texts kp;
    openssl_keypair(key, kp.pub, kp.prv);
    KeptKey kept(kp, nullptr);
    unsigned char byte = 'x';
    const unsigned char *const pointers[] = {nullptr, &byte};
    for (const unsigned char *msg : pointers) {
        SCOPED_TRACE(msg ? "real pointer" : "null pointer");
        Bytes sig(64);
        ASSERT_EQ(mvt_sm2_key_sign(kept.key, msg, 0, sig.data()), 64);
        EXPECT_TRUE(openssl_verify(key.get(), kDefaultId, {}, b64_encode(sig)));
        EXPECT_EQ(mvt_sm2_key_verify(kept.key, msg, 0, sig.data()), 0);
        // Same pointer, length 1: the signature must cover the length given, so it cannot pass for
        // the message "x".
        EXPECT_EQ(mvt_sm2_key_verify(kept.key, &byte, 1, sig.data()), -1);  // not the one-byte message's
        const Bytes theirs = b64_decode(openssl_sign(key.get(), kDefaultId, {}));
        EXPECT_EQ(mvt_sm2_key_verify(kept.key, msg, 0, theirs.data()), 0);
    }
    unsigned char text[89] = {0};
    // The one-shot calls refuse length 0 with -3002 even for valid keys and a real pointer, with
    // and without the ID argument.
    EXPECT_EQ(sign_key1(nullptr, uc(kp.prv.c_str()), uc(kp.pub.c_str()), &byte, 0, text), -3002);
    const std::string theirs = openssl_sign(key.get(), kDefaultId, {});
    EXPECT_EQ(verify_key1(nullptr, uc(kp.pub.c_str()), &byte, 0, uc(theirs.c_str())), -3002);
    EXPECT_EQ(sign_key(uc(kp.prv.c_str()), uc(kp.pub.c_str()), &byte, 0, text), -3002);
    EXPECT_EQ(verify_key(uc(kp.pub.c_str()), &byte, 0, uc(theirs.c_str())), -3002);
}

// Signatures from several fills of the nonce pool (each a batch of k G made
// together) verify in OpenSSL and in the text call.
TEST(Sm2KeyOpenssl, KeptSignaturesAcrossPoolFillsVerifyInOpenssl) {
    Pkey key;
    Texts kp;
    openssl_keypair(key, kp.pub, kp.prv);
    KeptKey kept(kp, nullptr);
    // 197 signatures: three full batches and five more, which take a fourth fill.
    constexpr int kSignatures = 3 * 64 + 5;  // the pool is filled 64 at a time
    for (int i = 0; i < kSignatures; ++i) {
        const Bytes msg = mvt_test::pseudo_random_bytes(32, 7000 + std::size_t(i));
        Bytes sig(64);
        ASSERT_EQ(mvt_sm2_key_sign(kept.key, msg.data(), 32, sig.data()), 64);
        const std::string text = b64_encode(sig);
        EXPECT_TRUE(openssl_verify(key.get(), kDefaultId, msg, text)) << i;
        // The same signature goes through the text call as well, so a fault in a batch shows in
        // both independent and own verification.
        EXPECT_EQ(our_verify(nullptr, kp.pub, msg, text), 0) << i;
    }
}

}  // namespace
}  // namespace facade_test
