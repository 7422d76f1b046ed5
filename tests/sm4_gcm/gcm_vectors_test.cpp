// SM4-GCM and SM4-CTR known answers on every pair of levels: every
// Wycheproof SM4-GCM case (tests/vectors/wycheproof_sm4_gcm_test.json,
// compiled in), RFC 8998's example and the IV lengths of Tongsuo's EVP test
// data; SM4-CTR of OpenSSL's EVP test data; GmSSL's GCM and CTR test data. Then the statuses and messages of
// every refused call, and the streaming calls' order.
#include <cstring>
#include <string>

#include "common/heap.h"
#include "gcm_support.h"

namespace gcm_test {
namespace {

// The tests drive the C API with fixed inputs: GcmKnown repeats its known answers under each pair
// of levels the CPU can give, while the GcmRefused tests run once at the default levels. GCM
// vectors from the parsed JSON and from the inline tables all become Case objects and pass through
// check_case, which decrypts first and then encrypts. CTR vectors call mvt_sm4_ctr_xor directly
// and compare hex. Refusals go through expect_failure, which reads a per-thread message and so
// must run straight after the failing call. The streaming test walks one context through new, aad,
// update and finish, trying wrong calls in between.
class GcmKnown : public WithLevels {};
// Test names within a suite must be unique and hold only letters, digits and underscores.
// level_pairs keeps each pair once, so the names that pair_name returns differ.
INSTANTIATE_TEST_SUITE_P(All, GcmKnown, ::testing::ValuesIn(level_pairs()), pair_name);

// Everything but id and valid is hex text. The tables and the parser fill the struct by position,
// so reordering the fields would silently swap, say, ct and tag.
struct Case {
    std::string id, key, iv, aad, msg, ct, tag;
    bool valid;
};

// The test objects of the Wycheproof file: flat objects of string fields
// (and a flags array), each opened by its tcId.
std::vector<Case> wycheproof_cases() {
    // The included file has to expand to string literals alone, since it stands between the equals
    // sign and the semicolon as the initialiser of the array.
    static const char kJson[] =
#include "generated/wycheproof_sm4_gcm.inc"
        ;
    const std::string text(kJson);
    std::vector<Case> cases;
    // Searching on from at + 1 steps past the current match; starting again at the same position
    // would find it for ever.
    for (std::size_t at = text.find("\"tcId\""); at != std::string::npos; at = text.find("\"tcId\"", at + 1)) {
        // The slice runs from "tcId" to the next closing brace. Fields that stood before tcId, or
        // after a nested object, would be lost, so this parser fits only this flat layout.
        const std::string obj = text.substr(at, text.find('}', at) - at);
        // The string value of "name" in the object.
        auto field = [&obj](const char *name) {
            // The quotes are part of the search, so that a short name such as iv cannot match
            // inside a longer word. The value is whatever lies between the next two quotes after
            // the colon; escaped quotes are not understood.
            const std::size_t k = obj.find(std::string("\"") + name + "\"");
            const std::size_t open = obj.find('"', obj.find(':', k) + 1);
            return obj.substr(open + 1, obj.find('"', open + 1) - open - 1);
        };
        // "tcId" with its quotes takes 6 characters and the colon one more, so the number starts
        // at offset 7: in "tcId":12, the comma is at 9 and 9 - 7 = 2 characters are taken. Any
        // result other than "invalid" counts as valid.
        cases.push_back({"tcId " + obj.substr(7, obj.find(',') - 7), field("key"), field("iv"), field("aad"),
                         field("msg"), field("ct"), field("tag"), field("result") != "invalid"});
    }
    return cases;
}

// Valid cases encrypt to ct || tag and decrypt back; invalid ones (a changed
// tag, an empty IV) are refused and leave the output untouched.
void check_case(const Case &c) {
    const Bytes key = from_hex(c.key), iv = from_hex(c.iv), aad = from_hex(c.aad), msg = from_hex(c.msg),
                ct = from_hex(c.ct), tag = from_hex(c.tag);
    // The filler is a value the call would hardly leave by chance, so a write to the output of a
    // refused call shows up below.
    Bytes out(ct.size(), 0x5a);
    const uint8_t no_iv = 0;  // an empty IV at a valid address: refused for its length
    // data() of an empty vector may be null, and a null IV has its own status, -3201. The stand-by
    // address makes sure that the length is what gets refused.
    const int s =
        mvt_sm4_gcm_decrypt(key.data(), iv.empty() ? &no_iv : iv.data(), static_cast<int>(iv.size()), aad.data(),
                            aad.size(), ct.data(), ct.size(), out.data(), tag.data(), static_cast<int>(tag.size()));
    if (!c.valid) {
        // An empty IV is refused as an argument, before any tag matters; every other invalid case
        // must get as far as the tag comparison and fail there.
        EXPECT_EQ(s, iv.empty() ? -3202 : -3205) << c.id;
        EXPECT_EQ(out, Bytes(ct.size(), 0x5a)) << c.id;
        return;
    }
    EXPECT_EQ(s, 0) << c.id;
    // This compares text, so the vectors must use the same letter case for hex digits as to_hex
    // writes.
    EXPECT_EQ(to_hex(out), c.msg) << c.id;
    // Ciphertext followed by tag is the layout that encrypt returns. The tag length comes from the
    // case, so shortened tags would be checked as well.
    Bytes expected = ct;
    expected.insert(expected.end(), tag.begin(), tag.end());
    EXPECT_EQ(to_hex(encrypt(key, iv, aad, msg, static_cast<int>(tag.size()))), to_hex(expected)) << c.id;
}

TEST_P(GcmKnown, EveryWycheproofCase) {
    const std::vector<Case> cases = wycheproof_cases();
    // ASSERT rather than EXPECT: if the parser found nothing, the loop would check no case and the
    // test would pass.
    ASSERT_EQ(cases.size(), 104u);  // numberOfTests of the file
    for (const Case &c : cases) check_case(c);
}

// RFC 8998 Appendix A.1, then the same inputs under IVs of 5, 16 and 20
// bytes (Tongsuo test/recipes/30-test_evp_data/evpciph_sm4.txt).
TEST_P(GcmKnown, Rfc8998AndOtherIvLengths) {
    // The message is 64 bytes, four whole blocks, but the AAD is 20, so GHASH has to pad its
    // second block with 12 zero bytes.
    const std::string key = "0123456789abcdeffedcba9876543210", aad = "feedfacedeadbeeffeedfacedeadbeefabaddad2",
                      msg =
                          "aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbccccccccccccccccddddddddddddddddeeeeeeeeeeeeeeeeffffffff"
                          "ffffffffeeeeeeeeeeeeeeeeaaaaaaaaaaaaaaaa";
    // Only a 12-byte IV is used directly, with a 32-bit counter of 1 appended. GCM hashes any
    // other length with GHASH to get the first counter block, even 16 bytes, which might look like
    // a ready counter; 20 bytes make that hash span two padded blocks.
    const Case cases[] = {
        {"RFC 8998 A.1", key, "00001234567800000000abcd", aad, msg,
         "17f399f08c67d5ee19d0dc9969c4bb7d5fd46fd3756489069157b282bb200735d82710ca5c22f0ccfa7cbf93d496ac15a56834cbcf"
         "98c397b4024a2691233b8d",
         "83de3541e4c2b58177e065a9bf7b62ec", true},
        {"5-byte IV", key, "0000123456", aad, msg,
         "afc1ae4d36621d6fc2b70049d1cec502c319be54d3675349b87cb3a28d9e624050d00df3295b36e88f26764143de1aff5b126f44ea"
         "4c3b272024f331afad9344",
         "3a9e89a8eec3c13d039df66050a31eeb", true},
        {"16-byte IV", key, "00001234567800000000abcdeffedcba", aad, msg,
         "1d3070414d4b84a246799e8afa128c19f80633be7d34327ae5d6b137c2b62b2c589ad49e79a5215a1453d8c919db8150ec8d8960a5"
         "cedad99af0e90fe7d3462a",
         "4fd653a77490a98cd3f88ad5a5f472ff", true},
        {"20-byte IV", key, "00001234567800000000abcdeffedcba12345678", aad, msg,
         "ede3d23080bb2f9329e724bebd0fe93ab374f01f2a54c643ae99a25cb8ed0fbac57359d2cfa96c72a4b1ee682de0b31257ed9aeb1f"
         "d8d971d581644a9ad05b17",
         "32b7be61375b56e91087295a33b93d5b", true},
    };
    for (const Case &c : cases) check_case(c);
}

// OpenSSL test/recipes/30-test_evp_data/evpciph_sm4.txt (from
// draft-ribose-cfrg-sm4), whole and cut at every length.
TEST_P(GcmKnown, CtrKnownAnswer) {
    const Bytes key = from_hex("0123456789abcdeffedcba9876543210"), iv = key;
    const Bytes msg = from_hex(
        "aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbccccccccccccccccddddddddddddddddeeeeeeeeeeeeeeeeffffffffffffffffeeeeeeeeeeee"
        "eeeeaaaaaaaaaaaaaaaa");
    const std::string ct =
        "c2b4759e78ac3cf43d0852f4e8d5f9fd7256e8a5fcb65a350ee00630912e44492a0b17e1b85b060d0fba612d8a95831638b361fd5ffa"
        "cd942f081485a83ca35d";
    // In CTR mode each output byte depends only on its position, so a cut message gives a prefix
    // of the full ciphertext. For n = 17, one block and one byte, the first 34 hex digits must
    // match. Length 0 is included.
    for (std::size_t n = 0; n <= msg.size(); ++n) {
        Bytes out(n);
        ASSERT_EQ(mvt_sm4_ctr_xor(key.data(), iv.data(), msg.data(), n, out.data()), 0);
        EXPECT_EQ(to_hex(out), ct.substr(0, 2 * n)) << n;
    }
}

// GmSSL's test data (tests/sm4_gcmtest.c, tests/sm4_ctrtest.c): GCM under
// the zero key and IV, and CTR examples of draft-ribose-cfrg-sm4-10 and
// counters that carry across 8, 16, 32, 64 and 128 bits.
TEST_P(GcmKnown, GmsslTestData) {
    const std::string zero(32, '0'), zero_iv(24, '0');
    // With neither AAD nor text, GHASH is zero and the tag is just the encrypted first counter
    // block, so the first case checks the cipher and the IV handling apart from GHASH.
    const Case gcm[] = {
        {"empty", zero, zero_iv, "", "", "", "232f0cfe308b49ea6fc88229b5dc858d", true},
        {"one zero block", zero, zero_iv, "", zero, "7de2aa7f1110188218063be1bfeb6d89",
         "b851b5f39493752be508f1bb4482c557", true},
        {"64 bytes of 2a", zero, zero_iv, "", to_hex(Bytes(64, 0x2a)),
         "57c880553b3a32a8322c11cb95c147a3af411d0d1bd4d64302520d5045e9215cdfe541de43b9feb02b9f71be2b1aef91d6149e9615aa1"
         "6680e4c172cc72e5930",
         "52be9a13d8a91889cf2aa124efee91f5", true},
    };
    for (const Case &c : gcm) check_case(c);

    // text is 32 bytes, exactly two blocks. Its second block begins with k, not q, and the
    // expected ciphertexts depend on that.
    const std::string
        ab = "aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbccccccccccccccccddddddddddddddddeeeeeeeeeeeeeeeeffffffffffffffff"
             "aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbb",
        text = to_hex(Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
                            'k', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '1', '2', '3', '4', '5', '6'}),
        key = "0123456789abcdeffedcba9876543210";
    // The later counters overflow between the first and second block: ...00ffffffff must become
    // ...0100000000, and the all-ones counter wraps to zero. GCM steps only the low 32 bits of its
    // counter, whereas CTR carries through all 128, so a shared 32-bit step would fail here. The
    // 30-byte plaintext also ends 14 bytes into its second block.
    const struct {
        std::string key, iv, plain, ct;
    } ctr[] = {
        {key, "000102030405060708090a0b0c0d0e0f", ab,
         "ac3236cb970cc20791364c395a1342d1a3cbc1878c6f30cd074cce385cdd70c7f234bc0e24c11980fd1286310ce37b926e02fcd0faa0b"
         "af38b2933851d824514"},
        {"fedcba98765432100123456789abcdef", "000102030405060708090a0b0c0d0e0f", ab,
         "5dcccd25b95ab07417a08512ee160e2f8f661521cbbab44cc87138445bc29e5c0ae0297205d62704173b21239b887f6c8cb5b800917a2"
         "488284bde9e16ea2906"},
        {key, "0000000000000000000000000000ffff", "aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbccccccccccccccccdddddddddddd",
         "7ea678f9f0cbe2000917c63d4e77b4c86e4e8532b0046e4ac1e97da8b831"},
        {key, "000000000000000000000000000000ff", text,
         "0c52aa1703982654be4a61a73beecefa688c23b123d5ac77b3d6c495f2f1399f"},
        {key, "000000000000000000000000ffffffff", text,
         "77569603146f352a68f2a2060ef5869f34cd12f510f4b598cfed42984f33e0c0"},
        {key, "0000000000000000ffffffffffffffff", text,
         "024ffdc1b9b510f6968205b42f6dd15505e5e399e54b08aae25a9298dc9590a1"},
        {key, "ffffffffffffffffffffffffffffffff", text,
         "0973cc1a6c15038fef912ea230f40f804d05871f7cb755b4ee2f022268e0971c"},
    };
    for (const auto &c : ctr) {
        const Bytes k = from_hex(c.key), iv = from_hex(c.iv), plain = from_hex(c.plain);
        Bytes out(plain.size());
        ASSERT_EQ(mvt_sm4_ctr_xor(k.data(), iv.data(), plain.data(), plain.size(), out.data()), 0);
        EXPECT_EQ(to_hex(out), c.ct) << c.iv;
    }
}

// The status and the exact message bytes of the calling thread's failure.
void expect_failure(int status, int expected, const char *message) {
    // The failing call is evaluated as the argument, so its message is already set on entry and no
    // other library call comes between.
    EXPECT_EQ(status, expected);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE(mvt_last_message(), nullptr);
    EXPECT_STREQ(mvt_last_message(), message) << expected;
}

// The bytes are spelled as UTF-8 escapes, so the comparison does not hang on the compiler's source
// encoding. A hex escape swallows every hex digit that follows: NULL can come directly after one
// because N is not a hex digit, but text starting with a to f or a number would need a split
// literal.
constexpr char kNull[] =
    "sm4\xe5\x8f\x82\xe6\x95\xb0\xe4\xbc\xa0\xe5\x85\xa5\xe9\x94\x99\xe8\xaf\xaf\xef\xbc\x8c"
    "\xe4\xb8\x8d\xe8\x83\xbd\xe4\xb8\xbaNULL!";  // sm4参数传入错误，不能为NULL!
constexpr char kIvLen[] = "sm4_iv\xe9\x95\xbf\xe5\xba\xa6\xe4\xb8\x8d\xe6\xad\xa3\xe7\xa1\xae!";  // sm4_iv长度不正确!
constexpr char kTagLen[] =
    "sm4_tag\xe9\x95\xbf\xe5\xba\xa6\xe4\xb8\x8d\xe6\xad\xa3\xe7\xa1\xae!";  // sm4_tag长度不正确!
constexpr char kDataLen[] =
    "sm4\xe6\x95\xb0\xe6\x8d\xae\xe9\x95\xbf\xe5\xba\xa6\xe4\xb8\x8d\xe6\xad\xa3\xe7\xa1"
    "\xae!";                                                                      // sm4数据长度不正确!
constexpr char kAuth[] = "sm4\xe8\xae\xa4\xe8\xaf\x81\xe5\xa4\xb1\xe8\xb4\xa5!";  // sm4认证失败!
constexpr char kState[] = "sm4_gcm\xe7\x8a\xb6\xe6\x80\x81\xe4\xb8\x8d\xe6\xad\xa3\xe7\xa1\xae!";  // sm4_gcm状态不正确!

TEST(GcmRefused, OneCallArguments) {
    const Bytes key(16, 1), iv(12, 2), data(32, 3);
    Bytes out(32, 0x5a), tag(16, 0);
    const auto *k = key.data(), *v = iv.data(), *d = data.data();
    auto *o = out.data(), *t = tag.data();
    struct Row {
        int status;
        const char *message;
        int got;
    };
    // GCM allows at most 2^36 - 32 bytes of text under one IV, so this is one byte too many. It
    // does not fit a 32-bit size_t, where 0 turns the length checks off.
    const std::size_t huge = sizeof(std::size_t) > 4 ? static_cast<std::size_t>((uint64_t{1} << 36) - 31) : 0;
    // The calls run while the array is being initialised, one after another, and only their
    // statuses are kept. Each later failure replaces the message, so the messages are compared
    // separately below; in a row the message is just a label. The last row has valid arguments and
    // an all-zero tag that does not match.
    const Row rows[] = {
        {-3201, kNull, mvt_sm4_gcm_encrypt(nullptr, v, 12, nullptr, 0, d, 32, o, t, 16)},
        {-3201, kNull, mvt_sm4_gcm_encrypt(k, nullptr, 12, nullptr, 0, d, 32, o, t, 16)},
        {-3201, kNull, mvt_sm4_gcm_encrypt(k, v, 12, nullptr, 1, d, 32, o, t, 16)},
        {-3201, kNull, mvt_sm4_gcm_encrypt(k, v, 12, nullptr, 0, nullptr, 32, o, t, 16)},
        {-3201, kNull, mvt_sm4_gcm_encrypt(k, v, 12, nullptr, 0, d, 32, nullptr, t, 16)},
        {-3201, kNull, mvt_sm4_gcm_encrypt(k, v, 12, nullptr, 0, d, 32, o, nullptr, 16)},
        {-3201, kNull, mvt_sm4_gcm_decrypt(k, v, 12, nullptr, 0, d, 32, o, nullptr, 16)},
        {-3201, kNull, mvt_sm4_ctr_xor(nullptr, v, d, 32, o)},
        {-3201, kNull, mvt_sm4_ctr_xor(k, nullptr, d, 32, o)},
        {-3201, kNull, mvt_sm4_ctr_xor(k, v, nullptr, 32, o)},
        {-3201, kNull, mvt_sm4_ctr_xor(k, v, d, 32, nullptr)},
        {-3202, kIvLen, mvt_sm4_gcm_encrypt(k, v, 0, nullptr, 0, d, 32, o, t, 16)},
        {-3202, kIvLen, mvt_sm4_gcm_decrypt(k, v, -1, nullptr, 0, d, 32, o, t, 16)},
        {-3203, kTagLen, mvt_sm4_gcm_encrypt(k, v, 12, nullptr, 0, d, 32, o, t, 11)},
        {-3203, kTagLen, mvt_sm4_gcm_encrypt(k, v, 12, nullptr, 0, d, 32, o, t, 17)},
        {-3203, kTagLen, mvt_sm4_gcm_decrypt(k, v, 12, nullptr, 0, d, 32, o, t, 0)},
        {-3203, kTagLen, mvt_sm4_gcm_decrypt(k, v, 12, nullptr, 0, d, 32, o, t, 6)},
        {-3203, kTagLen, mvt_sm4_gcm_decrypt(k, v, 12, nullptr, 0, d, 32, o, t, -4)},
        {-3205, kAuth, mvt_sm4_gcm_decrypt(k, v, 12, nullptr, 0, d, 32, o, t, 16)},
    };
    for (const Row &r : rows) {
        mvt_sm4_gcm_encrypt(k, v, 12, nullptr, 0, d, 0, nullptr, t, 16);  // a success changes no message
        EXPECT_EQ(r.got, r.status) << r.message;
        EXPECT_EQ(out, Bytes(32, 0x5a));  // checked before anything is written
    }
    expect_failure(mvt_sm4_gcm_encrypt(nullptr, v, 12, nullptr, 0, d, 32, o, t, 16), -3201, kNull);
    expect_failure(mvt_sm4_gcm_encrypt(k, v, 0, nullptr, 0, d, 32, o, t, 16), -3202, kIvLen);
    expect_failure(mvt_sm4_gcm_encrypt(k, v, 12, nullptr, 0, d, 32, o, t, 11), -3203, kTagLen);
    // By now t holds the tag of the empty message, written by the loop above, which does not match
    // these 32 bytes.
    expect_failure(mvt_sm4_gcm_decrypt(k, v, 12, nullptr, 0, d, 32, o, t, 16), -3205, kAuth);
    if (huge != 0) {
        // Refused on the length alone, before the buffers are touched.
        expect_failure(mvt_sm4_gcm_encrypt(k, v, 12, nullptr, 0, d, huge, o, t, 16), -3204, kDataLen);
        expect_failure(mvt_sm4_gcm_decrypt(k, v, 12, nullptr, 0, d, huge, o, t, 16), -3204, kDataLen);
        // AAD is limited to under 2^64 bits, and 2^61 bytes are exactly 2^64 bits. d is not null
        // but has only 32 bytes, so the refusal must come before any read.
        expect_failure(mvt_sm4_gcm_encrypt(k, v, 12, d, static_cast<std::size_t>(uint64_t{1} << 61), d, 0, o, t, 16),
                       -3204, kDataLen);
    }
    // Empty texts and AAD need no buffers; tags of 4, 8 and 12..16 bytes.
    for (int n : {4, 8, 12, 13, 14, 15, 16}) {
        // The encryption leaves its n-byte tag in t for the decryption on the next line to verify,
        // so the two calls must stay in this order.
        EXPECT_EQ(mvt_sm4_gcm_encrypt(k, v, 12, nullptr, 0, nullptr, 0, nullptr, t, n), 0) << n;
        EXPECT_EQ(mvt_sm4_gcm_decrypt(k, v, 12, nullptr, 0, nullptr, 0, nullptr, t, n), 0) << n;
    }
    EXPECT_EQ(mvt_sm4_ctr_xor(k, v, nullptr, 0, nullptr), 0);
}

TEST(GcmRefused, StreamingOrder) {
    const Bytes key(16, 1), iv(12, 2), data(40, 3);
    Bytes out(40), tag(16);
    mvt_sm4_gcm *ctx = nullptr;
    expect_failure(mvt_sm4_gcm_new(nullptr, key.data(), iv.data(), 12, 1), -3201, kNull);
    expect_failure(mvt_sm4_gcm_new(&ctx, nullptr, iv.data(), 12, 1), -3201, kNull);
    expect_failure(mvt_sm4_gcm_new(&ctx, key.data(), iv.data(), 0, 1), -3202, kIvLen);
    // Refused calls to mvt_sm4_gcm_new leave the handle null, so there is nothing to free.
    EXPECT_EQ(ctx, nullptr);
    expect_failure(mvt_sm4_gcm_aad(nullptr, data.data(), 1), -3201, kNull);
    ASSERT_EQ(mvt_sm4_gcm_new(&ctx, key.data(), iv.data(), 12, 1), 0);
    EXPECT_EQ(mvt_sm4_gcm_aad(ctx, data.data(), 5), 0);
    expect_failure(mvt_sm4_gcm_update(ctx, nullptr, 3, out.data()), -3201, kNull);
    // 40 bytes are two blocks and 8 more, so finishing has to deal with a partial block, as it
    // does for the 5 bytes of AAD.
    EXPECT_EQ(mvt_sm4_gcm_update(ctx, data.data(), 40, out.data()), 0);
    // GHASH takes all the AAD, padded, before the first ciphertext block, so no more can be added
    // once text has gone in.
    expect_failure(mvt_sm4_gcm_aad(ctx, data.data(), 1), -3206, kState);
    expect_failure(mvt_sm4_gcm_finish_decrypt(ctx, tag.data(), 16), -3206, kState);
    // A refused tag length does not finish the context, which is why the same call with 16
    // succeeds next.
    expect_failure(mvt_sm4_gcm_finish_encrypt(ctx, tag.data(), 3), -3203, kTagLen);
    ASSERT_EQ(mvt_sm4_gcm_finish_encrypt(ctx, tag.data(), 16), 0);
    // The refusals above changed nothing: the result is the one-call one.
    const Bytes aad(data.begin(), data.begin() + 5);
    Bytes expected = out;
    expected.insert(expected.end(), tag.begin(), tag.end());
    EXPECT_EQ(to_hex(encrypt(key, iv, aad, data)), to_hex(expected));
    // Finishing ends the context for good. out must come through this refusal intact, because it
    // is the ciphertext decrypted below.
    expect_failure(mvt_sm4_gcm_update(ctx, data.data(), 1, out.data()), -3206, kState);
    expect_failure(mvt_sm4_gcm_finish_encrypt(ctx, tag.data(), 16), -3206, kState);
    mvt_sm4_gcm_free(ctx);
    mvt_sm4_gcm_free(nullptr);

    // Decryption: a changed tag fails once, then the state is finished.
    ASSERT_EQ(mvt_sm4_gcm_new(&ctx, key.data(), iv.data(), 12, 0), 0);
    EXPECT_EQ(mvt_sm4_gcm_aad(ctx, aad.data(), aad.size()), 0);
    Bytes plain(40);
    // Streaming decryption hands out plaintext before the tag has been checked, so a caller must
    // not act on it until mvt_sm4_gcm_finish_decrypt returns 0.
    EXPECT_EQ(mvt_sm4_gcm_update(ctx, out.data(), 40, plain.data()), 0);
    EXPECT_EQ(plain, data);
    // Finishing in the wrong direction is refused without ending the context; the tag check below
    // still takes place.
    expect_failure(mvt_sm4_gcm_finish_encrypt(ctx, tag.data(), 16), -3206, kState);
    // One flipped bit in the last byte shows that the comparison reaches the end of the tag.
    tag[15] ^= 1;
    expect_failure(mvt_sm4_gcm_finish_decrypt(ctx, tag.data(), 16), -3205, kAuth);
    expect_failure(mvt_sm4_gcm_finish_decrypt(ctx, tag.data(), 16), -3206, kState);
    mvt_sm4_gcm_free(ctx);
}

// A state that cannot be had reports -3013.
TEST(GcmRefused, NoMemory) {
    const Bytes key(16, 1), iv(12, 2);
    mvt_sm4_gcm *ctx = nullptr;
    // Set only after the vectors exist and right before the call, so that the failure falls on the
    // context's own allocation.
    mvt::test_seam::fail_heap_request(1);
    expect_failure(mvt_sm4_gcm_new(&ctx, key.data(), iv.data(), 12, 1), -3013,
                   "\xe5\x86\x85\xe5\xad\x98\xe5\x88\x86\xe9\x85\x8d\xe5\xa4\xb1\xe8\xb4\xa5!");  // 内存分配失败!
    // This reset keeps the failure from reaching later tests. It runs even after a mismatch, since
    // expect_failure cannot end this test early.
    mvt::test_seam::fail_heap_request(0);
    EXPECT_EQ(ctx, nullptr);
}

}  // namespace
}  // namespace gcm_test
