// The SM2 batch calls against OpenSSL: its signatures (default and other
// IDs) verify in mvt_sm2_verify_batch and damaged ones do not; it verifies
// the signatures of mvt_sm2_key_sign_batch; the ciphertexts it makes decrypt
// in mvt_sm2_key_decrypt_batch; it signs with the pairs of
// mvt_sm2_keygen_batch and its signatures verify under their public keys.
#include <gtest/gtest.h>

#include "batch_support.h"
#include "support/openssl_sm2.h"

namespace batch_test {
namespace {

namespace ossl = mvt_test::openssl_sm2;
using ossl::Pkey;

// A null prv gives a key with the public half only, enough to verify and encrypt; signing needs
// both halves.
Pkey openssl_key(const Bytes &pub, const Bytes *prv) { return ossl::key(pub, prv); }
// r || s of OpenSSL's signature, and its verdict on one.
Bytes openssl_sign(EVP_PKEY *key, const Bytes &id, const Bytes &msg) { return ossl::sign_message(key, id, msg); }
// rs is a bare pointer to 64 bytes, so a caller can point it straight at one slot of a packed
// batch output.
bool openssl_verify(EVP_PKEY *key, const Bytes &id, const Bytes &msg, const unsigned char *rs) {
    return ossl::verify_message(key, id, msg, rs);
}

// The ID that applies when an item's ID is null with length 0: OpenSSL has no such shorthand here
// and must be given the sixteen bytes.
const Bytes kDefaultId = {'1', '2', '3', '4', '5', '6', '7', '8', '1', '2', '3', '4', '5', '6', '7', '8'};
const Bytes kOtherId = {'b', 'a', 't', 'c', 'h', '-', 'i', 'd', '-', '0', '1', '2', '3', '4', '5', '6'};

TEST(BatchOpenssl, VerifyBatchAcceptsOpensslSignatures) {
    std::vector<Pair> pairs;
    for (int i = 0; i < 3; ++i) pairs.push_back(make_pair());
    for (int n : kSizes) {
        // Sizes 0 to 64 remain and 1000 is left out.
        if (n > 64) continue;  // OpenSSL's signing is the slow part
        std::vector<Bytes> pub, msg, sig, id;
        std::vector<int> id_len, want;
        for (int i = 0; i < n; ++i) {
            const Pair &p = pairs[std::size_t(i) % pairs.size()];
            Pkey key = openssl_key(p.pub, &p.prv);
            // Items 2, 5, 8, ... use the other ID. The pairs also cycle by three, so it always
            // falls on the third pair.
            const bool other = i % 3 == 2;
            msg.push_back(message(std::size_t(i)));
            sig.push_back(openssl_sign(key.get(), other ? kOtherId : kDefaultId, msg.back()));
            pub.push_back(p.pub);
            id.push_back(other ? kOtherId : Bytes());
            id_len.push_back(other ? 16 : 0);
            want.push_back(0);
            if (i % 5 == 4) {  // damaged: its s
                // Byte 40 lies in s, which fills bytes 32 to 63. Items 4, 9, 14, ... are hit, and
                // item 14 is damaged and has the other ID as well.
                sig.back()[40] ^= 1;
                want.back() = -1;
            }
        }
        Arrays p(pub), m(msg), s(sig), d(id);
        // data() of an empty vector need not be null, so the null that selects the default ID is
        // set by hand.
        for (int i = 0; i < n; ++i)
            if (id[std::size_t(i)].empty()) d.ptr[std::size_t(i)] = nullptr;
        std::vector<int> results(std::size_t(n), 12345);
        // The call returns 0 even with damaged items in it; their verdicts are in results alone.
        ASSERT_EQ(mvt_sm2_verify_batch(n, p.ptr.data(), d.ptr.data(), id_len.data(), m.ptr.data(), m.len.data(),
                                       s.ptr.data(), results.data()),
                  0);
        EXPECT_EQ(results, want) << "n = " << n;
    }
}

TEST(BatchOpenssl, OpensslVerifiesSignBatch) {
    const Pair p = make_pair();
    Kept key(p.pub_text, &p.prv_text);
    Pkey ossl = openssl_key(p.pub, nullptr);
    const int n = 64;
    std::vector<Bytes> msgs;
    for (int i = 0; i < n; ++i) msgs.push_back(message(std::size_t(i)));
    Arrays m(msgs);
    Bytes sig(64 * n);
    std::vector<int> results(n);
    // Signatures are packed 64 bytes apart in sig, and each item's result is the length written,
    // 64.
    ASSERT_EQ(mvt_sm2_key_sign_batch(key.get(), n, m.ptr.data(), m.len.data(), sig.data(), results.data()), 0);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(results[std::size_t(i)], 64);
        EXPECT_TRUE(openssl_verify(ossl.get(), kDefaultId, msgs[std::size_t(i)], sig.data() + 64 * i)) << i;
    }
}

TEST(BatchOpenssl, DecryptBatchOpensslCiphertexts) {
    const Pair p = make_pair();
    Kept key(p.pub_text, &p.prv_text);
    Pkey ossl = openssl_key(p.pub, nullptr);
    // One more than two passes of 16 or four of 8, so a single item is left over.
    const int n = 33;
    std::vector<Bytes> plain, cts;
    for (int i = 0; i < n; ++i) {
        plain.push_back(message(std::size_t(i)));
        // Items 0, 15 and 30 draw the empty message and get one byte instead.
        if (plain.back().empty()) plain.back().push_back(9);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(ossl.get(), nullptr);
        EXPECT_EQ(EVP_PKEY_encrypt_init(ctx), 1);
        std::size_t len = 0;
        // With a null output OpenSSL only reports an upper bound for the length. The second call
        // writes the ciphertext and sets len to its true size, which is why len and not der.size()
        // goes to the conversion.
        EXPECT_EQ(EVP_PKEY_encrypt(ctx, nullptr, &len, plain.back().data(), plain.back().size()), 1);
        Bytes der(len);
        EXPECT_EQ(EVP_PKEY_encrypt(ctx, der.data(), &len, plain.back().data(), plain.back().size()), 1);
        EVP_PKEY_CTX_free(ctx);
        // The raw form is 97 bytes longer than the plaintext: 65 for the prefix byte and the
        // point, 32 for the hash.
        Bytes ct(plain.back().size() + 97);
        EXPECT_EQ(mvt_ciphertext_from_der(der.data(), int(len), ct.data(), int(ct.size())), int(ct.size()));
        cts.push_back(ct);
    }
    Arrays c(cts);
    std::vector<Bytes> outs;
    std::vector<unsigned char *> out;
    for (const Bytes &b : plain) outs.push_back(Bytes(b.size()));
    for (Bytes &o : outs) out.push_back(o.data());
    std::vector<int> results(n);
    ASSERT_EQ(mvt_sm2_key_decrypt_batch(key.get(), n, c.ptr.data(), c.len.data(), out.data(), results.data()), 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(results[std::size_t(i)], int(plain[std::size_t(i)].size()));
        EXPECT_EQ(outs[std::size_t(i)], plain[std::size_t(i)]);
    }
}

TEST(BatchOpenssl, OpensslSignsWithKeygenBatchPairs) {
    const int n = 17;
    Bytes prv(32 * n), pub(64 * n);
    std::vector<int> results(n);
    ASSERT_EQ(mvt_sm2_keygen_batch(n, prv.data(), pub.data(), results.data()), 0);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(results[std::size_t(i)], 0);
        const Bytes d(prv.begin() + 32 * i, prv.begin() + 32 * (i + 1));
        const Bytes xy(pub.begin() + 64 * i, pub.begin() + 64 * (i + 1));
        // The checker never sees d, so a pair whose halves did not belong together would fail the
        // verification.
        Pkey signer = openssl_key(xy, &d), checker = openssl_key(xy, nullptr);
        const Bytes msg = message(std::size_t(i));
        const Bytes rs = openssl_sign(signer.get(), kDefaultId, msg);
        EXPECT_TRUE(openssl_verify(checker.get(), kDefaultId, msg, rs.data())) << "pair " << i;
    }
}

}  // namespace
}  // namespace batch_test
