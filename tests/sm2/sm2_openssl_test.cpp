// OpenSSL 3 as the second oracle: signatures with the identity digest made
// by each side verify on the other, and ciphertexts cross in both directions
// after conversion between C1 || C2 || C3 and OpenSSL's DER form
// SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3, OCTET STRING C2 }.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "sm2_support.h"
#include "support/cpu_guard.h"

namespace {

using namespace sm2t;

// The array has 17 bytes with its terminating NUL, so the tests build the 16-byte identity from
// kDefaultId to kDefaultId + 16.
const char kDefaultId[] = "1234567812345678";

// Deleter for the unique_ptr below, so that a key is also freed when an ASSERT leaves a test
// early.
struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// An SM2 key of OpenSSL's from our key pair (d may be empty: public only).
Pkey openssl_key(const Bytes &d, const Bytes &x, const Bytes &y) {
    // The byte 0x04 marks an uncompressed point, which makes q 65 bytes: the marker, then x and y
    // of 32 bytes each.
    Bytes q = concat(Bytes{0x04}, concat(x, y));
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    // A null bn also serves as the flag for a public-only key: no private parameter is pushed and
    // EVP_PKEY_PUBLIC_KEY is selected below.
    BIGNUM *bn = d.empty() ? nullptr : BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, q.data(), q.size());
    // The builder keeps only references to pushed values until OSSL_PARAM_BLD_to_param copies
    // them, so bn and q must stay alive until that call.
    if (bn) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, bn);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY *pkey = nullptr;
    // A failed import becomes a null pkey, so the caller gets an empty Pkey that it can test.
    if (EVP_PKEY_fromdata_init(ctx) != 1 ||
        EVP_PKEY_fromdata(ctx, &pkey, bn ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) != 1)
        pkey = nullptr;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    BN_free(bn);
    OSSL_PARAM_BLD_free(bld);
    return Pkey(pkey);
}

// ---- a little DER ----
void der_length(Bytes &out, std::size_t len) {
    // Lengths up to 127 are a single byte. Longer ones need a count byte with its top bit set,
    // followed by the length itself.
    if (len < 0x80) {
        out.push_back(static_cast<uint8_t>(len));
        return;
    }
    Bytes digits;
    // Inserting at the front turns the low-byte-first loop into big-endian order: 1000 = 0x3E8
    // gives 03 E8, and with the count byte the output is 82 03 E8.
    for (; len; len >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(len));
    out.push_back(static_cast<uint8_t>(0x80 | digits.size()));
    out.insert(out.end(), digits.begin(), digits.end());
}
// Appends to out, so successive calls lay fields side by side. An enclosing SEQUENCE needs its
// body finished first, because the length precedes the content.
void der_tlv(Bytes &out, uint8_t tag, const Bytes &body) {
    out.push_back(tag);
    der_length(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
}
// Gives the shortest DER form of an unsigned big-endian number. The last byte is kept even when it
// is zero, so 00 00 becomes 00. The input must not be empty, because body[0] is read.
Bytes der_integer_body(const Bytes &be) {
    std::size_t i = 0;
    while (i + 1 < be.size() && be[i] == 0) ++i;
    Bytes body(be.begin() + static_cast<std::ptrdiff_t>(i), be.end());
    // DER integers are signed, so a set top bit would read as negative: 80 is written as 00 80.
    if (body[0] & 0x80) body.insert(body.begin(), 0);
    return body;
}
// Reads one TLV at pos; false on malformed input.
bool der_read(const Bytes &in, std::size_t &pos, uint8_t tag, Bytes &body) {
    // Both the tag and the first length byte must be present before either is read.
    if (pos + 2 > in.size() || in[pos] != tag) return false;
    std::size_t len = in[pos + 1], p = pos + 2;
    // In the long form the low seven bits count the length bytes that follow: for 82 03 E8, n is 2
    // and len becomes 0x03E8 = 1000.
    if (len & 0x80) {
        std::size_t n = len & 0x7F;
        len = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (p >= in.size()) return false;
            len = len << 8 | in[p++];
        }
    }
    if (p + len > in.size()) return false;
    // body and pos change only once the whole element is known to fit. On success pos stands just
    // behind it, so repeated calls walk through the fields of a sequence.
    body.assign(in.begin() + static_cast<std::ptrdiff_t>(p), in.begin() + static_cast<std::ptrdiff_t>(p + len));
    pos = p + len;
    return true;
}
// Brings a number to exactly 32 bytes: a 33-byte 00 80... loses its sign byte, and a 31-byte value
// gains one leading zero. The value itself must fit in 32 bytes.
Bytes right_align32(const Bytes &v) {
    Bytes b = v;
    while (b.size() > 32 && b[0] == 0) b.erase(b.begin());
    return concat(Bytes(32 - b.size(), 0), b);
}

Bytes signature_to_der(const Bytes &r, const Bytes &s) {
    Bytes body;
    der_tlv(body, 0x02, der_integer_body(r));
    der_tlv(body, 0x02, der_integer_body(s));
    Bytes out;
    der_tlv(out, 0x30, body);
    return out;
}
bool signature_from_der(const Bytes &der, Bytes &r, Bytes &s) {
    // pos walks the outer encoding and inner walks the sequence body, which der_read has copied
    // into seq; both therefore start at 0.
    std::size_t pos = 0, inner = 0;
    Bytes seq;
    if (!der_read(der, pos, 0x30, seq)) return false;
    if (!der_read(seq, inner, 0x02, r) || !der_read(seq, inner, 0x02, s)) return false;
    // DER puts 0x00 before a first byte >= 0x80; our interface takes at most 32 bytes.
    r = right_align32(r);
    s = right_align32(s);
    return true;
}
Bytes ciphertext_to_der(const Bytes &ct) {
    // C1 takes 64 bytes and C3 takes 32, so the rest is the message length. ct must hold at least
    // 96 bytes, since the subtraction is unsigned.
    std::size_t len = ct.size() - 96;
    Bytes body;
    der_tlv(body, 0x02, der_integer_body(slice(ct, 0, 32)));
    der_tlv(body, 0x02, der_integer_body(slice(ct, 32, 32)));
    // DER wants the hash before the encrypted message, while our layout ends with the hash. For a
    // 19-byte message C3 is taken from offset 83 and C2 from offset 64.
    der_tlv(body, 0x04, slice(ct, 64 + len, 32));
    der_tlv(body, 0x04, slice(ct, 64, len));
    Bytes out;
    der_tlv(out, 0x30, body);
    return out;
}
Bytes ciphertext_from_der(const Bytes &der) {
    std::size_t pos = 0, inner = 0;
    Bytes seq, x, y, c3, c2;
    if (!der_read(der, pos, 0x30, seq) || !der_read(seq, inner, 0x02, x) || !der_read(seq, inner, 0x02, y) ||
        !der_read(seq, inner, 0x04, c3) || !der_read(seq, inner, 0x04, c2))
        return {};
    // Puts C2 back before C3 and restores the fixed 32-byte coordinates that DER may have
    // shortened. A parse failure returned an empty result above, which the caller's size check
    // catches.
    return concat(concat(right_align32(x), right_align32(y)), concat(c2, c3));
}

// ---- OpenSSL operations ----
EVP_MD_CTX *digest_ctx(EVP_PKEY *key, const Bytes &id, bool set_id) {
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(key, nullptr);
    // The identity has to be set before the sign or verify init, because it goes into the digest
    // ahead of the message. With set_id false this call is skipped and OpenSSL's own default
    // applies.
    if (set_id) EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size());
    // The digest context does not take ownership of pctx. Callers fetch it back and free it
    // themselves, next to mctx.
    EVP_MD_CTX_set_pkey_ctx(mctx, pctx);
    return mctx;
}
bool openssl_verify(EVP_PKEY *key, const Bytes &id, bool set_id, const Bytes &msg, const Bytes &der) {
    EVP_MD_CTX *mctx = digest_ctx(key, id, set_id);
    EVP_PKEY_CTX *pctx = EVP_MD_CTX_get_pkey_ctx(mctx);
    // Only 1 means a valid signature. Comparing with 1 folds both a mismatch and an error, such as
    // malformed DER, into false.
    bool ok = EVP_DigestVerifyInit(mctx, nullptr, EVP_sm3(), nullptr, key) == 1 &&
              EVP_DigestVerify(mctx, der.data(), der.size(), msg.data(), msg.size()) == 1;
    EVP_MD_CTX_free(mctx);
    EVP_PKEY_CTX_free(pctx);
    return ok;
}
Bytes openssl_sign(EVP_PKEY *key, const Bytes &id, bool set_id, const Bytes &msg) {
    EVP_MD_CTX *mctx = digest_ctx(key, id, set_id);
    EVP_PKEY_CTX *pctx = EVP_MD_CTX_get_pkey_ctx(mctx);
    // Two 32-byte integers need at most 72 bytes: 2 + 33 for each, plus a 2-byte sequence header.
    // len carries the capacity in and the real length out.
    Bytes der(128);
    size_t len = der.size();
    if (EVP_DigestSignInit(mctx, nullptr, EVP_sm3(), nullptr, key) != 1 ||
        EVP_DigestSign(mctx, der.data(), &len, msg.data(), msg.size()) != 1)
        len = 0;
    // After a failure this leaves an empty vector, which signature_from_der refuses.
    der.resize(len);
    EVP_MD_CTX_free(mctx);
    EVP_PKEY_CTX_free(pctx);
    return der;
}
bool openssl_crypt(EVP_PKEY *key, bool encrypt, const Bytes &in, Bytes &out) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1;
    size_t len = 0;
    auto run = [&](unsigned char *o, size_t *l) {
        return encrypt ? EVP_PKEY_encrypt(ctx, o, l, in.data(), in.size())
                       : EVP_PKEY_decrypt(ctx, o, l, in.data(), in.size());
    };
    // A null output pointer only asks for the buffer size. That size may be an upper bound, so the
    // second call reports the true length and out is trimmed to it.
    ok = ok && run(nullptr, &len) == 1;
    if (ok) {
        out.assign(len, 0);
        ok = run(out.data(), &len) == 1;
        out.resize(ok ? len : 0);
    }
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

// Computes the digest that our_sign and our_verify take, binding identity, public key and message.
// The casts are there because sm3_e takes non-const pointers.
Bytes our_e(const Bytes &id, const KeyPair &k, const Bytes &msg) {
    Bytes e(32);
    EXPECT_EQ(sm3_e(const_cast<uint8_t *>(id.data()), static_cast<int>(id.size()), const_cast<uint8_t *>(k.x.data()),
                    32, const_cast<uint8_t *>(k.y.data()), 32, const_cast<uint8_t *>(msg.data()),
                    static_cast<int>(msg.size()), e.data()),
              0);
    return e;
}

TEST(Sm2OpenSsl, SignaturesCrossBothWays) {
    const Bytes default_id(kDefaultId, kDefaultId + 16), other_id = from_hex("00112233445566778899aabbccddeeff");
    for (int i = 0; i < 6; ++i) {
        KeyPair k = our_keygen();
        Pkey key = openssl_key(k.d, k.x, k.y);
        ASSERT_TRUE(key);
        const Bytes &id = i % 2 ? other_id : default_id;
        // Lengths run 1, 38, 75, 112, 149 and 186 bytes, so the messages span one to several
        // 64-byte SM3 blocks. None is empty, because the first byte is altered below.
        Bytes msg = mvt_test::pseudo_random_bytes(static_cast<std::size_t>(1 + 37 * i), 500 + i);
        // Ours in OpenSSL.
        Bytes e = our_e(id, k, msg), rs = our_sign(e, k.d);
        Bytes der = signature_to_der(slice(rs, 0, 32), slice(rs, 32, 32));
        EXPECT_TRUE(openssl_verify(key.get(), id, true, msg, der)) << i;
        Bytes other_msg = msg;
        other_msg[0] ^= 1;
        EXPECT_FALSE(openssl_verify(key.get(), id, true, other_msg, der)) << i;
        // OpenSSL's in ours.
        Bytes theirs = openssl_sign(key.get(), id, true, msg), r, s;
        ASSERT_TRUE(signature_from_der(theirs, r, s)) << i;
        EXPECT_EQ(our_verify(e, r, s, k.x, k.y), 1) << i;
        EXPECT_EQ(our_verify(our_e(id, k, other_msg), r, s, k.x, k.y), 0) << i;
    }
}

TEST(Sm2OpenSsl, UnsetIdentityIsTheEmptyIdentity) {
    // OpenSSL 3.0 hashes an empty identity unless one is set.
    KeyPair k = our_keygen();
    Pkey key = openssl_key(k.d, k.x, k.y);
    Bytes msg{'a', 'b', 'c'}, empty;
    Bytes rs = our_sign(our_e(empty, k, msg), k.d);
    // The empty vector is not handed to OpenSSL here, since set_id is false. The signature
    // verifies only if OpenSSL's unset identity hashes like our zero-length one.
    EXPECT_TRUE(openssl_verify(key.get(), empty, false, msg, signature_to_der(slice(rs, 0, 32), slice(rs, 32, 32))));
    Bytes r, s;
    ASSERT_TRUE(signature_from_der(openssl_sign(key.get(), empty, false, msg), r, s));
    EXPECT_EQ(our_verify(our_e(empty, k, msg), r, s, k.x, k.y), 1);
}

TEST(Sm2OpenSsl, CiphertextsCrossBothWays) {
    KeyPair k = our_keygen();
    Pkey key = openssl_key(k.d, k.x, k.y);
    ASSERT_TRUE(key);
    // The key stream comes in 32-byte SM3 outputs, so 31, 32 and 33 sit around a block boundary,
    // 64 fills two blocks, and 1000 needs a two-byte DER length.
    for (std::size_t len :
         {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{64}, std::size_t{1000}}) {
        Bytes msg = mvt_test::pseudo_random_bytes(len, 2000 + len), plain;
        Bytes ours = our_encrypt(msg, k.x, k.y);
        ASSERT_EQ(ours.size(), len + 96);
        ASSERT_TRUE(openssl_crypt(key.get(), false, ciphertext_to_der(ours), plain)) << len;
        EXPECT_EQ(plain, msg) << len;
        Bytes der;
        ASSERT_TRUE(openssl_crypt(key.get(), true, msg, der)) << len;
        Bytes theirs = ciphertext_from_der(der);
        ASSERT_EQ(theirs.size(), len + 96) << len;
        EXPECT_EQ(our_decrypt(theirs, k.d, plain), static_cast<int>(len)) << len;
        EXPECT_EQ(plain, msg) << len;
    }
}

TEST(Sm2OpenSsl, AnnexCAndZeroKeyStreamRecords) {
    Pkey key = openssl_key(from_hex(kAnnexD), from_hex(kAnnexPx), from_hex(kAnnexPy));
    ASSERT_TRUE(key);
    // tests/vectors/gm-vectors.json sm2-enc-recommended-gbt32918.5-C, in C1 || C2 || C3.
    Bytes annex = from_hex(
        "04ebfc718e8d1798620432268e77feb6415e2ede0e073c0f4f640ecd2e149a73e858f9d81e5430a57b36daab8f950a3c64e6ee6a63094d"
        "99283aff767e124df0"
        "21886ca989ca9c7d58087307ca93092d651efa"
        "59983c18f809e262923c53aec295d30383b54e39d609d160afcb1908d0bd8766");
    Bytes plain;
    ASSERT_TRUE(openssl_crypt(key.get(), false, ciphertext_to_der(annex), plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "encryption standard");
    // derived-sm2-dec-kdf-zero-1byte: OpenSSL refuses it as we do.
    Bytes zero = from_hex(
        "d2951672d6c107a878426a2722c21a58e5ccd91ae897e1cda5b23e851a27bc42228e0a6cd8a2b6b27dde20c933072156cfc3b1c5af2fa6"
        "ebd87c661dd7f55651"
        "61"
        "b41b9f6cd47699394d29785599ec7feae3e5a9d021566ce51d7f4c4f1d4c8e70");
    // C2 is the single byte 61. Under an all-zero key stream it would equal the plaintext, a case
    // SM2 decryption must report as an error, so neither side may return a message.
    EXPECT_FALSE(openssl_crypt(key.get(), false, ciphertext_to_der(zero), plain));
    EXPECT_EQ(our_decrypt(zero, from_hex(kAnnexD), plain), -1);
}

}  // namespace

// s G + t P at infinity (t = r + s) has no x coordinate, so it verifies
// nothing. The key holder can reach it for any message without a nonce:
// r = e mod n and s = -r d (1 + d)^-1 give s + (r + s) d = 0. Built here with
// OpenSSL's arithmetic, refused by OpenSSL and by every verification of ours.
TEST(Sm2OpenSsl, CheckPointAtInfinityVerifiesNothing) {
    const KeyPair k{from_hex(kAnnexD), from_hex(kAnnexPx), from_hex(kAnnexPy)};
    const Bytes id(kDefaultId, kDefaultId + 16), msg{'i', 'n', 'f'};
    const Bytes e = our_e(id, k, msg);
    BN_CTX *bn = BN_CTX_new();
    BIGNUM *n = nullptr, *d = BN_bin2bn(k.d.data(), 32, nullptr), *r = BN_new(), *s = BN_new(), *t = BN_new();
    // n is null at this point, so BN_hex2bn allocates it; it is freed with the others below.
    BN_hex2bn(&n, kN);
    BN_mod(r, BN_bin2bn(e.data(), 32, t), n, bn);  // r = e mod n
    BN_add(t, d, BN_value_one());                  // 1 + d
    // The inverse exists because n is prime and 1 + d is not a multiple of it.
    BN_mod_inverse(t, t, n, bn);                   // (1 + d)^-1
    BN_mod_mul(s, r, d, n, bn);                    // r d
    BN_mod_mul(s, s, t, n, bn);                    // r d (1 + d)^-1
    // Subtracting from one and then taking one away negates s modulo n without needing a zero
    // BIGNUM. With n = 23 and s = 5 the steps give 19, then 18, which is -5 mod 23.
    BN_mod_sub(s, BN_value_one(), s, n, bn);       // 1 - r d (1 + d)^-1
    BN_mod_sub(s, s, BN_value_one(), n, bn);       // -r d (1 + d)^-1
    Bytes rb(32), sb(32);
    // The padded form keeps leading zero bytes, so r and s stay at fixed 32-byte positions in the
    // joined signature.
    BN_bn2binpad(r, rb.data(), 32);
    BN_bn2binpad(s, sb.data(), 32);
    for (BIGNUM *b : {n, d, r, s, t}) BN_free(b);
    BN_CTX_free(bn);

    Pkey key = openssl_key(k.d, k.x, k.y);
    ASSERT_TRUE(key);
    EXPECT_FALSE(openssl_verify(key.get(), id, true, msg, signature_to_der(rb, sb)));

    // our_verify reports refusal as 0, whereas the text and key interfaces below report it as -1
    // and success as 0.
    EXPECT_EQ(our_verify(e, rb, sb, k.x, k.y), 0) << "ZelvoSM2Verify";
    const Bytes rs = concat(rb, sb);
    std::string pub = to_hex(k.x) + to_hex(k.y);
    unsigned char sig_text[96] = {};
    // 64 bytes make 22 Base64 groups of four characters, hence 88. The zero-filled 96-byte buffer
    // leaves the text terminated.
    ASSERT_EQ(iBase64Encode(rs.data(), 64, sig_text), 88);
    Bytes m = msg;
    auto *pub_text = reinterpret_cast<unsigned char *>(pub.data());
    EXPECT_EQ(verify_key(pub_text, m.data(), 3, sig_text), -1) << "verify_key";
    unsigned char uid[17] = "1234567812345678";
    EXPECT_EQ(verify_key1(uid, pub_text, m.data(), 3, sig_text), -1) << "verify_key1";
    mvt_sm2_key *kept = nullptr;
    // No private key is given, as this handle only verifies. It stays open for the batch calls at
    // the end.
    ASSERT_EQ(mvt_sm2_key_new(&kept, nullptr, pub_text, nullptr, 0), 0);
    EXPECT_EQ(mvt_sm2_key_verify(kept, m.data(), 3, rs.data()), -1) << "mvt_sm2_key_verify";

    // The batches, with the signature on every lane of a pass and beyond,
    // beside one valid signature.
    mvt_sm2_key *signer = nullptr;
    std::string prv = to_hex(k.d);
    ASSERT_EQ(mvt_sm2_key_new(&signer, reinterpret_cast<unsigned char *>(prv.data()), pub_text, nullptr, 0), 0);
    // The valid signature is the control: without it, a batch that refused everything would pass.
    // It is made with the same null identity arguments that the batches use.
    Bytes valid(64);
    ASSERT_EQ(mvt_sm2_key_sign(signer, m.data(), 3, valid.data()), 64);
    mvt_sm2_key_free(signer);
    // Item 4 has refused neighbours on both sides, so a verdict written to the wrong slot shows
    // up.
    constexpr int kItems = 10, kValidAt = 4;
    const unsigned char *pubs[kItems], *msgs[kItems], *sigs[kItems];
    int lens[kItems], results[kItems], kept_results[kItems];
    const Bytes point = concat(k.x, k.y);
    for (int i = 0; i < kItems; ++i) {
        // The arrays hold bare pointers into point, m, valid and rs, so these vectors must stay
        // unchanged until the last batch call.
        pubs[i] = point.data();
        msgs[i] = m.data();
        lens[i] = 3;
        sigs[i] = i == kValidAt ? valid.data() : rs.data();
    }
    for (const uint32_t off : {0u, uint32_t{mvt::cpu::kAvx512ifma}}) {  // the lanes, and the scalar code
        mvt_test::CpuFeaturesOff guard(off);
        // The return value describes the call and not the signatures: 0 is expected although nine
        // of the ten items are refused. The verdicts are in results.
        ASSERT_EQ(mvt_sm2_verify_batch(kItems, pubs, nullptr, nullptr, msgs, lens, sigs, results), 0);
        ASSERT_EQ(mvt_sm2_key_verify_batch(kept, kItems, msgs, lens, sigs, kept_results), 0);
        for (int i = 0; i < kItems; ++i) {
            EXPECT_EQ(results[i], i == kValidAt ? 0 : -1) << "mvt_sm2_verify_batch item " << i << " off " << off;
            EXPECT_EQ(kept_results[i], i == kValidAt ? 0 : -1) << "mvt_sm2_key_verify_batch item " << i;
        }
    }
    mvt_sm2_key_free(kept);
}
