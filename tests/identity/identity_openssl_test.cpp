// Any user ID of 0 to 8191 bytes in the kept keys and the batches, against
// OpenSSL: its own SM2 signing with the identity set (up to the 8190 bytes
// it takes) and, for every length, its signing and verifying of a digest
// whose Z is computed here from its definition. The empty ID (a given ID
// of length 0) is not the default (a null ID).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "morvetilcane.h"
#include "support/hex.h"
#include "support/openssl_sm2.h"

namespace {

namespace ossl = mvt_test::openssl_sm2;
using Bytes = std::vector<uint8_t>;

const Bytes kDefaultId = {'1', '2', '3', '4', '5', '6', '7', '8', '1', '2', '3', '4', '5', '6', '7', '8'};

// The identities: the lengths that matter (empty, one byte, the legacy 16,
// others, OpenSSL's longest, ENTL's longest), any bytes, zeros included.
std::vector<Bytes> identities() {
    std::vector<Bytes> ids;
    for (std::size_t len : {0u, 1u, 16u, 20u, 255u, 8190u, 8191u}) {
        Bytes id = mvt_test::pseudo_random_bytes(len, 0x1d00 + len);
        if (len > 2) id[1] = 0;
        ids.push_back(id);
    }
    return ids;
}

struct Pair {
    std::string pub_text, prv_text;
    Bytes pub, prv;
};
Pair keypair() {
    Pair p;
    std::string pub(129, 0), prv(65, 0);
    EXPECT_EQ(sm2_keygen(reinterpret_cast<unsigned char *>(pub.data()), reinterpret_cast<unsigned char *>(prv.data())),
              0);
    p.pub_text = pub.substr(0, 128);
    p.prv_text = prv.substr(0, 64);
    p.pub = mvt_test::from_hex(p.pub_text);
    p.prv = mvt_test::from_hex(p.prv_text);
    return p;
}

const unsigned char *uc(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.c_str()); }

// A kept key under id (null: the default ID); the test fails on a status.
struct Key {
    mvt_sm2_key *k = nullptr;
    Key(const Pair &p, const Bytes *id, bool with_private = true) {
        // A given empty ID still has a pointer: data() of an empty vector may be null.
        static const unsigned char kSomewhere = 0;
        const unsigned char *uid = id ? (id->empty() ? &kSomewhere : id->data()) : nullptr;
        EXPECT_EQ(
            mvt_sm2_key_new(&k, with_private ? uc(p.prv_text) : nullptr, uc(p.pub_text), uid, id ? int(id->size()) : 0),
            0)
            << mvt_last_message();
    }
    ~Key() { mvt_sm2_key_free(k); }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
};

TEST(AnyIdentity, KeptKeySignaturesVerifyInOpenssl) {
    const Pair p = keypair();
    const ossl::Pkey pk = ossl::key(p.pub, nullptr);
    const Bytes msg = {'a', 'n', 'y', ' ', 'i', 'd'};
    for (const Bytes &id : identities()) {
        SCOPED_TRACE(id.size());
        Key key(p, &id);
        unsigned char rs[64];
        ASSERT_EQ(mvt_sm2_key_sign(key.k, msg.data(), int(msg.size()), rs), 64);
        EXPECT_TRUE(ossl::verify_digest(pk.get(), ossl::digest_e(id, p.pub, msg), rs));
        if (id.size() <= ossl::kLongestId) {
            EXPECT_TRUE(ossl::verify_message(pk.get(), id, msg, rs));
            EXPECT_EQ(ossl::verify_message(pk.get(), kDefaultId, msg, rs), id == kDefaultId);
        }
        // The batch of the same key signs under its ID too.
        const unsigned char *msgs[] = {msg.data(), nullptr};
        const int lens[] = {int(msg.size()), 0};
        unsigned char sigs[128];
        int results[2] = {0, 0};
        ASSERT_EQ(mvt_sm2_key_sign_batch(key.k, 2, msgs, lens, sigs, results), 0);
        EXPECT_EQ(results[0], 64);
        EXPECT_EQ(results[1], 64);
        EXPECT_TRUE(ossl::verify_digest(pk.get(), ossl::digest_e(id, p.pub, msg), sigs));
        EXPECT_TRUE(ossl::verify_digest(pk.get(), ossl::digest_e(id, p.pub, {}), sigs + 64));
    }
}

TEST(AnyIdentity, OpensslSignaturesVerifyInTheKeptKeyAndTheBatch) {
    const Pair p = keypair();
    const ossl::Pkey sk = ossl::key(p.pub, &p.prv);
    const Bytes msg = {'s', 'i', 'g', 'n', 'e', 'd'};
    const std::vector<Bytes> ids = identities();
    std::vector<Bytes> sigs;
    for (const Bytes &id : ids) {
        SCOPED_TRACE(id.size());
        sigs.push_back(id.size() <= ossl::kLongestId ? ossl::sign_message(sk.get(), id, msg)
                                                     : ossl::sign_digest(sk.get(), ossl::digest_e(id, p.pub, msg)));
        Key key(p, &id, false);
        EXPECT_EQ(mvt_sm2_key_verify(key.k, msg.data(), int(msg.size()), sigs.back().data()), 0);
        Key other(p, nullptr, false);
        EXPECT_EQ(mvt_sm2_key_verify(other.k, msg.data(), int(msg.size()), sigs.back().data()),
                  id == kDefaultId ? 0 : -1);
    }
    // All at once in mvt_sm2_verify_batch, each under its own ID; then each
    // under its neighbour's, which none verifies.
    const int n = int(ids.size());
    std::vector<const unsigned char *> pubs(ids.size(), p.pub.data()), uids, msgs(ids.size(), msg.data()), rs;
    std::vector<int> uid_lens, msg_lens(ids.size(), int(msg.size())), results(ids.size(), 1);
    static const unsigned char kSomewhere = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        uids.push_back(ids[i].empty() ? &kSomewhere : ids[i].data());
        uid_lens.push_back(int(ids[i].size()));
        rs.push_back(sigs[i].data());
    }
    ASSERT_EQ(mvt_sm2_verify_batch(n, pubs.data(), uids.data(), uid_lens.data(), msgs.data(), msg_lens.data(),
                                   rs.data(), results.data()),
              0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(results[std::size_t(i)], 0) << ids[std::size_t(i)].size();
    std::rotate(rs.begin(), rs.begin() + 1, rs.end());
    ASSERT_EQ(mvt_sm2_verify_batch(n, pubs.data(), uids.data(), uid_lens.data(), msgs.data(), msg_lens.data(),
                                   rs.data(), results.data()),
              0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(results[std::size_t(i)], -1) << ids[std::size_t(i)].size();
}

TEST(AnyIdentity, TheEmptyIdIsNotTheDefault) {
    const Pair p = keypair();
    const ossl::Pkey pk = ossl::key(p.pub, nullptr);
    const Bytes msg = {'e', 'm', 'p', 't', 'y'};
    const Bytes empty;
    Key empty_key(p, &empty), default_key(p, nullptr);
    unsigned char rs_empty[64], rs_default[64];
    ASSERT_EQ(mvt_sm2_key_sign(empty_key.k, msg.data(), int(msg.size()), rs_empty), 64);
    ASSERT_EQ(mvt_sm2_key_sign(default_key.k, msg.data(), int(msg.size()), rs_default), 64);
    // OpenSSL's empty identity and its 1234567812345678.
    EXPECT_TRUE(ossl::verify_message(pk.get(), empty, msg, rs_empty));
    EXPECT_FALSE(ossl::verify_message(pk.get(), kDefaultId, msg, rs_empty));
    EXPECT_TRUE(ossl::verify_message(pk.get(), kDefaultId, msg, rs_default));
    EXPECT_FALSE(ossl::verify_message(pk.get(), empty, msg, rs_default));
    EXPECT_EQ(mvt_sm2_key_verify(default_key.k, msg.data(), int(msg.size()), rs_empty), -1);
    EXPECT_EQ(mvt_sm2_key_verify(empty_key.k, msg.data(), int(msg.size()), rs_default), -1);

    // In the batch: a given pointer with length 0 is the empty ID; a null
    // entry, or no IDs at all, the default.
    static const unsigned char kSomewhere = 0;
    const unsigned char *pubs[] = {p.pub.data(), p.pub.data(), p.pub.data(), p.pub.data()};
    const unsigned char *uids[] = {&kSomewhere, nullptr, &kSomewhere, nullptr};
    const int uid_lens[] = {0, 0, 0, 5};
    const unsigned char *msgs[] = {msg.data(), msg.data(), msg.data(), msg.data()};
    const int msg_lens[] = {int(msg.size()), int(msg.size()), int(msg.size()), int(msg.size())};
    const unsigned char *rs[] = {rs_empty, rs_default, rs_default, rs_default};
    int results[4] = {1, 1, 1, 1};
    ASSERT_EQ(mvt_sm2_verify_batch(4, pubs, uids, uid_lens, msgs, msg_lens, rs, results), 0);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], -1);
    EXPECT_EQ(results[3], 0);
    ASSERT_EQ(mvt_sm2_verify_batch(4, pubs, nullptr, nullptr, msgs, msg_lens, rs, results), 0);
    EXPECT_EQ(results[0], -1);
    EXPECT_EQ(results[1], 0);
}

TEST(AnyIdentity, LengthsPast8191AndBelow0Refused) {
    const Pair p = keypair();
    static unsigned char id[8192] = {};
    const char *kMessage = "签名参数传入错误，userid长度不为16个字符!";
    for (int len : {-1, 8192, INT_MIN, INT_MAX}) {
        mvt_sm2_key *k = nullptr;
        EXPECT_EQ(mvt_sm2_key_new(&k, uc(p.prv_text), uc(p.pub_text), id, len), -3009) << len;
        EXPECT_EQ(k, nullptr);
        EXPECT_STREQ(mvt_last_message(), kMessage);
    }
    // 8191 bytes is the longest.
    mvt_sm2_key *k = nullptr;
    EXPECT_EQ(mvt_sm2_key_new(&k, uc(p.prv_text), uc(p.pub_text), id, 8191), 0);
    mvt_sm2_key_free(k);
    // A batch item with a bad length gets -3009; its neighbours are checked alone.
    unsigned char rs[64] = {};
    const unsigned char *pubs[] = {p.pub.data(), p.pub.data(), p.pub.data()};
    const unsigned char *uids[] = {id, id, id};
    const int uid_lens[] = {8192, 8191, -1};
    const unsigned char *msgs[] = {rs, rs, rs};
    const int msg_lens[] = {1, 1, 1};
    const unsigned char *sigs[] = {rs, rs, rs};
    int results[3] = {1, 1, 1};
    ASSERT_EQ(mvt_sm2_verify_batch(3, pubs, uids, uid_lens, msgs, msg_lens, sigs, results), 0);
    EXPECT_EQ(results[0], -3009);
    EXPECT_EQ(results[1], -1);
    EXPECT_EQ(results[2], -3009);
}

}  // namespace
