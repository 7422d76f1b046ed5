// SM4-CCM through mvt_sm4_ccm_encrypt / mvt_sm4_ccm_decrypt: every Wycheproof
// case and the RFC 8998 vector on each implementation, the statuses and
// messages of every refusal, decryption that leaves out untouched when it
// fails, in place against out of place.
#include <gtest/gtest.h>
#include <morvetilcane.h>

#include <cstring>
#include <string>

#include "common/heap.h"
#include "sm4_support.h"

namespace sm4_test {
namespace {

struct CcmCase {
    int tc_id;
    bool valid;
    int tag_len;
    const char *nonce, *key, *aad, *msg, *ct, *tag;
};

// Wycheproof's sm4_ccm_test.json (tests/vectors/README.md), then RFC 8998
// Appendix A.2, which GmSSL's SM4-CCM test also uses.
const CcmCase kCases[] = {
#include "ccm_wycheproof.inc"
    {8998, true, 16, "00001234567800000000abcd", "0123456789abcdeffedcba9876543210",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbccccccccccccccccddddddddddddddddeeeeeeeeeeeeeeeeffffffffffffffffeeeeeeeeeeeeeeee"
     "aaaaaaaaaaaaaaaa",
     "48af93501fa62adbcd414cce6034d895dda1bf8f132f042098661572e7483094fd12e518ce062c98acee28d95df4416bed31a2f04476c1"
     "8bb40c84a74b97dc5b",
     "16842d4fa186f56ab33256971fa110f4"},
};

// Bytes that an untouched output keeps.
constexpr uint8_t kFill = 0xa5;

const uint8_t *ptr(const Bytes &b) { return b.empty() ? nullptr : b.data(); }

class Ccm : public WithImpl {};

std::string param_name(const ::testing::TestParamInfo<Impl> &info) { return impl_name(info.param); }

INSTANTIATE_TEST_SUITE_P(All, Ccm, ::testing::ValuesIn(available_impls()), param_name);

// Valid cases encrypt to their ciphertext and tag and decrypt back; invalid
// ones are refused by the status their fault calls for, out untouched.
TEST_P(Ccm, PublishedVectors) {
    for (const CcmCase &c : kCases) {
        SCOPED_TRACE("tcId " + std::to_string(c.tc_id));
        const Bytes nonce = from_hex(c.nonce), key = from_hex(c.key), aad = from_hex(c.aad), msg = from_hex(c.msg),
                    ct = from_hex(c.ct), tag = from_hex(c.tag);
        const int nonce_len = static_cast<int>(nonce.size());
        Bytes out(msg.size() + 1, kFill), got_tag(17, kFill);
        int expected = 0;
        if (nonce_len < 7 || nonce_len > 13) {
            expected = -3202;
        } else if (c.tag_len < 4 || c.tag_len % 2 != 0) {
            expected = -3203;
        } else if (!c.valid) {
            expected = -3205;
        }
        if (c.valid || expected != -3205) {
            EXPECT_EQ(mvt_sm4_ccm_encrypt(key.data(), nonce.data(), nonce_len, ptr(aad), aad.size(), ptr(msg),
                                          msg.size(), out.data(), got_tag.data(), c.tag_len),
                      expected);
        }
        if (c.valid) {
            EXPECT_EQ(to_hex(out.data(), msg.size()), c.ct);
            EXPECT_EQ(to_hex(got_tag.data(), tag.size()), c.tag);
            EXPECT_EQ(got_tag[tag.size()], kFill);
        }
        std::memset(out.data(), kFill, out.size());
        EXPECT_EQ(mvt_sm4_ccm_decrypt(key.data(), nonce.data(), nonce_len, ptr(aad), aad.size(), ptr(ct), ct.size(),
                                      out.data(), tag.data(), c.tag_len),
                  expected);
        if (c.valid) {
            EXPECT_EQ(to_hex(out.data(), msg.size()), c.msg);
        } else {
            EXPECT_EQ(out, Bytes(out.size(), kFill));
        }
        EXPECT_EQ(out.back(), kFill);
    }
}

// Every byte of the ciphertext, the tag, the nonce and the associated data
// is covered by the tag; a changed one leaves out untouched.
TEST_P(Ccm, EveryChangedByteIsRefused) {
    const Bytes key = pseudo_random_bytes(16, 1), nonce = pseudo_random_bytes(12, 2), aad = pseudo_random_bytes(5, 3),
                msg = pseudo_random_bytes(37, 4);
    Bytes ct(msg.size()), tag(8);
    ASSERT_EQ(mvt_sm4_ccm_encrypt(key.data(), nonce.data(), 12, aad.data(), aad.size(), msg.data(), msg.size(),
                                  ct.data(), tag.data(), 8),
              0);
    struct Part {
        const char *name;
        Bytes value;
    };
    Part parts[] = {{"ciphertext", ct}, {"tag", tag}, {"nonce", nonce}, {"aad", aad}};
    for (Part &p : parts) {
        for (std::size_t i = 0; i < p.value.size(); ++i) {
            p.value[i] ^= 0x01;
            const Bytes &c = parts[0].value, &t = parts[1].value, &n = parts[2].value, &a = parts[3].value;
            Bytes out(msg.size(), kFill);
            EXPECT_EQ(mvt_sm4_ccm_decrypt(key.data(), n.data(), 12, a.data(), a.size(), c.data(), c.size(), out.data(),
                                          t.data(), 8),
                      -3205)
                << p.name << " byte " << i;
            EXPECT_EQ(out, Bytes(msg.size(), kFill));
            EXPECT_STREQ(mvt_last_message(), "sm4认证失败!");
            p.value[i] ^= 0x01;
        }
    }
}

// out == in in both directions, across chunk boundaries and partial blocks,
// on the short path and the long one.
TEST_P(Ccm, InPlaceEqualsOutOfPlace) {
    const Bytes key = pseudo_random_bytes(16, 5), nonce = pseudo_random_bytes(7, 6), aad = pseudo_random_bytes(3, 7);
    for (std::size_t len : {1u, 16u, 1023u, 1024u, 1025u, 5000u}) {
        const Bytes msg = pseudo_random_bytes(len, len);
        Bytes ct(len), tag(16), buf = msg, tag2(16);
        ASSERT_EQ(
            mvt_sm4_ccm_encrypt(key.data(), nonce.data(), 7, aad.data(), 3, msg.data(), len, ct.data(), tag.data(), 16),
            0);
        ASSERT_EQ(mvt_sm4_ccm_encrypt(key.data(), nonce.data(), 7, aad.data(), 3, buf.data(), len, buf.data(),
                                      tag2.data(), 16),
                  0);
        EXPECT_EQ(buf, ct) << len;
        EXPECT_EQ(tag2, tag) << len;
        ASSERT_EQ(mvt_sm4_ccm_decrypt(key.data(), nonce.data(), 7, aad.data(), 3, buf.data(), len, buf.data(),
                                      tag.data(), 16),
                  0);
        EXPECT_EQ(buf, msg) << len;
        // A refused message stays as it was in the buffer.
        ct[len - 1] ^= 0x80;
        buf = ct;
        EXPECT_EQ(mvt_sm4_ccm_decrypt(key.data(), nonce.data(), 7, aad.data(), 3, buf.data(), len, buf.data(),
                                      tag.data(), 16),
                  -3205)
            << len;
        EXPECT_EQ(buf, ct) << len;
    }
}

// The refusals in their order of precedence, with their messages, and
// nothing written.
TEST(CcmArguments, StatusesAndMessages) {
    const Bytes key(16, 1), nonce(13, 2), data(32, 3), tag(16, 4);
    const uint8_t *k = key.data(), *n = nonce.data(), *d = data.data(), *t = tag.data();
    struct Case {
        const char *what;
        const uint8_t *key, *nonce, *aad;
        std::size_t aad_len;
        const uint8_t *in;
        std::size_t len;
        bool null_out, null_tag;
        int nonce_len, tag_len, status;
        const char *message;
    };
    const char *null_msg = "sm4参数传入错误，不能为NULL!", *iv_msg = "sm4_iv长度不正确!",
               *tag_msg = "sm4_tag长度不正确!", *len_msg = "sm4数据长度不正确!";
    const std::size_t max13 = 0xffff;  // a 13-byte nonce leaves 2 length bytes
    const Case cases[] = {
        {"null key", nullptr, n, d, 1, d, 1, false, false, 13, 16, -3201, null_msg},
        {"null nonce", k, nullptr, d, 1, d, 1, false, false, 13, 16, -3201, null_msg},
        {"null aad with a length", k, n, nullptr, 1, d, 1, false, false, 13, 16, -3201, null_msg},
        {"null in with a length", k, n, d, 1, nullptr, 1, false, false, 13, 16, -3201, null_msg},
        {"null out with a length", k, n, d, 1, d, 1, true, false, 13, 16, -3201, null_msg},
        {"null tag", k, n, d, 1, d, 0, false, true, 13, 16, -3201, null_msg},
        {"null before bad lengths", nullptr, n, d, 1, d, 1, false, false, 6, 3, -3201, null_msg},
        {"nonce 6", k, n, d, 1, d, 1, false, false, 6, 16, -3202, iv_msg},
        {"nonce 14", k, n, d, 1, d, 1, false, false, 14, 16, -3202, iv_msg},
        {"nonce -1", k, n, d, 1, d, 1, false, false, -1, 16, -3202, iv_msg},
        {"nonce before tag", k, n, d, 1, d, 1, false, false, 14, 3, -3202, iv_msg},
        {"tag 2", k, n, d, 1, d, 1, false, false, 13, 2, -3203, tag_msg},
        {"tag 5", k, n, d, 1, d, 1, false, false, 13, 5, -3203, tag_msg},
        {"tag 18", k, n, d, 1, d, 1, false, false, 13, 18, -3203, tag_msg},
        {"tag before length", k, n, d, 1, d, max13 + 1, false, false, 13, 17, -3203, tag_msg},
        {"2^16 bytes under a 13-byte nonce", k, n, d, 1, d, max13 + 1, false, false, 13, 16, -3204, len_msg},
        {"2^24 bytes under a 12-byte nonce", k, n, d, 1, d, std::size_t{1} << 24, false, false, 12, 16, -3204, len_msg},
    };
    for (const Case &c : cases) {
        for (bool enc : {true, false}) {
            Bytes out(4, kFill), tag_out(16, kFill);
            uint8_t *o = c.null_out ? nullptr : out.data();
            const int r = enc ? mvt_sm4_ccm_encrypt(c.key, c.nonce, c.nonce_len, c.aad, c.aad_len, c.in, c.len, o,
                                                    c.null_tag ? nullptr : tag_out.data(), c.tag_len)
                              : mvt_sm4_ccm_decrypt(c.key, c.nonce, c.nonce_len, c.aad, c.aad_len, c.in, c.len, o,
                                                    c.null_tag ? nullptr : t, c.tag_len);
            EXPECT_EQ(r, c.status) << c.what << (enc ? " (encrypt)" : " (decrypt)");
            EXPECT_STREQ(mvt_last_message(), c.message) << c.what;
            EXPECT_EQ(out, Bytes(4, kFill)) << c.what;
            EXPECT_EQ(tag_out, Bytes(16, kFill)) << c.what;
        }
    }
}

// Empty associated data and payload need no pointers; the largest payload a
// 13-byte nonce allows goes through.
TEST(CcmArguments, EmptyAndLimitLengths) {
    const Bytes key(16, 1), nonce(13, 2);
    Bytes tag(4);
    ASSERT_EQ(mvt_sm4_ccm_encrypt(key.data(), nonce.data(), 13, nullptr, 0, nullptr, 0, nullptr, tag.data(), 4), 0);
    EXPECT_EQ(mvt_sm4_ccm_decrypt(key.data(), nonce.data(), 13, nullptr, 0, nullptr, 0, nullptr, tag.data(), 4), 0);
    const Bytes msg = pseudo_random_bytes(0xffff, 9);
    Bytes ct(msg.size()), back(msg.size());
    ASSERT_EQ(
        mvt_sm4_ccm_encrypt(key.data(), nonce.data(), 13, nullptr, 0, msg.data(), msg.size(), ct.data(), tag.data(), 4),
        0);
    ASSERT_EQ(
        mvt_sm4_ccm_decrypt(key.data(), nonce.data(), 13, nullptr, 0, ct.data(), ct.size(), back.data(), tag.data(), 4),
        0);
    EXPECT_EQ(back, msg);
}

// Decryption's working buffer, from the heap for a payload that does not fit
// beside the header in 4 KiB: its failure is -3013 with out untouched.
TEST(CcmArguments, HeapFailureLeavesOutUntouched) {
    const Bytes key(16, 1), nonce(12, 2), msg = pseudo_random_bytes(5000, 3);
    Bytes ct(msg.size()), tag(16);
    ASSERT_EQ(mvt_sm4_ccm_encrypt(key.data(), nonce.data(), 12, nullptr, 0, msg.data(), msg.size(), ct.data(),
                                  tag.data(), 16),
              0);
    Bytes out(msg.size(), kFill);
    mvt::test_seam::fail_heap_request(1);
    const int r =
        mvt_sm4_ccm_decrypt(key.data(), nonce.data(), 12, nullptr, 0, ct.data(), ct.size(), out.data(), tag.data(), 16);
    mvt::test_seam::fail_heap_request(0);
    EXPECT_EQ(r, -3013);
    EXPECT_STREQ(mvt_last_message(), "内存分配失败!");
    EXPECT_EQ(out, Bytes(msg.size(), kFill));
}

}  // namespace
}  // namespace sm4_test
