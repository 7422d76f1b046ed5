// SM4: known answers of GB/T 32907 and the shared vectors, padding and its
// edge cases, result codes, IV rules and in-place operation; every test runs
// on each implementation the processor has.
#include "sm4/sm4.h"

#include <gtest/gtest.h>
#include <morvetilcane.h>

#include <climits>
#include <cstring>

#include "common/heap.h"
#include "sm4_support.h"

namespace sm4_test {
namespace {

using mvt::sm4::sm4_context;

const char kKey[] = "0123456789abcdeffedcba9876543210";
const char kIv[] = "000102030405060708090a0b0c0d0e0f";

// GB/T 32907-2016 App.A ex.1; openssl/openssl test/sm4_internal_test.c and
// test/recipes/30-test_evp_data/evpciph_sm4.txt; round keys as printed in
// draft-ribose-cfrg-sm4 (tests/vectors/gm-vectors.json "sm4-gbt32907-ex1").
const char kEx1Cipher[] = "681edf34d206965e86b3e94f536e4246";
const uint32_t kEx1RoundKeys[32] = {
    0xf12186f9, 0x41662b61, 0x5a6ab19a, 0x7ba92077, 0x367360f4, 0x776a0c61, 0xb6bb89b3, 0x24763151,
    0xa520307c, 0xb7584dbd, 0xc30753ed, 0x7ee55b57, 0x6988608c, 0x30d895b7, 0x44ba14af, 0x104495a1,
    0xd120b428, 0x73b55fa3, 0xcc874966, 0x92244439, 0xe89e641f, 0x98ca015a, 0xc7159060, 0x99e1fd2e,
    0xb79bd80c, 0x1d2115b0, 0x0e228aeb, 0xf1780c81, 0x428d3654, 0x62293496, 0x01cf72e5, 0x9124a012,
};
// GB/T 32907-2016 App.A ex.2; openssl/openssl test/sm4_internal_test.c
// (expected_iter) ("sm4-gbt32907-ex2-1e6").
const char kEx2Cipher[] = "595298c7c6fd271f0402f804c33d3f66";

class Sm4Impl : public WithImpl {};

std::string param_name(const ::testing::TestParamInfo<Impl> &info) { return impl_name(info.param); }

INSTANTIATE_TEST_SUITE_P(All, Sm4Impl, ::testing::ValuesIn(available_impls()), param_name);

TEST_P(Sm4Impl, GbtExample1RoundKeysAndBlock) {
    Bytes key = from_hex(kKey);
    sm4_context enc{}, dec{};
    mvt::sm4::sm4_setkey_enc(enc, key.data());
    mvt::sm4::sm4_setkey_dec(dec, key.data());
    EXPECT_EQ(enc.mode, 1);
    EXPECT_EQ(dec.mode, 1);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(enc.sk[i], kEx1RoundKeys[i]) << "rk[" << i << "]";
        EXPECT_EQ(dec.sk[i], kEx1RoundKeys[31 - i]) << "reversed rk[" << i << "]";
    }
    unsigned char out[16];
    mvt::sm4::portable::crypt_block(enc.sk, key.data(), out);
    EXPECT_EQ(to_hex(out, 16), kEx1Cipher);
    mvt::sm4::sm4_crypt_ecb(enc, key.data(), out, 16 / 16);
    EXPECT_EQ(to_hex(out, 16), kEx1Cipher);
    mvt::sm4::sm4_crypt_ecb(dec, out, out, 16 / 16);
    EXPECT_EQ(to_hex(out, 16), kKey);
}

// The million encryptions run through the block path of the implementation:
// the block function for the reference, one-block ECB calls otherwise.
TEST_P(Sm4Impl, GbtExample2MillionTimes) {
    Bytes key = from_hex(kKey);
    sm4_context enc{}, dec{};
    mvt::sm4::sm4_setkey_enc(enc, key.data());
    mvt::sm4::sm4_setkey_dec(dec, key.data());
    unsigned char block[16];
    std::memcpy(block, key.data(), 16);
    const bool ref = GetParam() == Impl::portable;
    for (int i = 0; i < 1000000; ++i) {
        if (ref) {
            mvt::sm4::portable::crypt_block(enc.sk, block, block);
        } else {
            mvt::sm4::sm4_crypt_ecb(enc, block, block, 16 / 16);
        }
    }
    EXPECT_EQ(to_hex(block, 16), kEx2Cipher);
    // And back, a smaller number of times on a batch: 1000 decryptions of
    // 40 copies of the same block.
    Bytes many(16 * 40);
    for (int b = 0; b < 40; ++b) std::memcpy(many.data() + 16 * b, key.data(), 16);
    for (int i = 0; i < 1000; ++i) mvt::sm4::sm4_crypt_ecb(enc, many.data(), many.data(), (many.size()) / 16);
    for (int i = 0; i < 1000; ++i) mvt::sm4::sm4_crypt_ecb(dec, many.data(), many.data(), (many.size()) / 16);
    for (int b = 0; b < 40; ++b) EXPECT_EQ(to_hex(many.data() + 16 * b, 16), kKey) << b;
}

// openssl/openssl test/recipes/30-test_evp_data/evpciph_sm4.txt (from
// draft-ribose-cfrg-sm4) ("sm4-cbc-nopad-ribose"): CBC over whole blocks.
TEST_P(Sm4Impl, CbcWithoutPadding) {
    Bytes key = from_hex(kKey), iv = from_hex(kKey);
    Bytes plain = from_hex("0123456789abcdeffedcba98765432100123456789abcdeffedcba9876543210");
    const std::string cipher = "2677f46b09c122cc975533105bd4a22af6125f7275ce552c3a2bbcf533de8a3b";
    sm4_context enc{}, dec{};
    mvt::sm4::sm4_setkey_enc(enc, key.data());
    mvt::sm4::sm4_setkey_dec(dec, key.data());
    Bytes out(32);
    mvt::sm4::sm4_crypt_cbc(enc, mvt::sm4::Direction::encrypt, iv.data(), plain.data(), out.data(), 32 / 16);
    EXPECT_EQ(to_hex(out), cipher);
    EXPECT_EQ(to_hex(iv), cipher.substr(32));
    iv = from_hex(kKey);
    mvt::sm4::sm4_crypt_cbc(dec, mvt::sm4::Direction::decrypt, iv.data(), out.data(), out.data(), 32 / 16);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(to_hex(iv), cipher.substr(32));
}

// The derived CBC/PKCS#7 records of tests/vectors/gm-vectors.json ("DERIVED by us (not
// official); ciphertext must equal openssl enc -sm4-cbc"; bad paddings:
// "categories copied from C2SP/wycheproof aes_cbc_pkcs5_test.json"), under
// key 0123..3210 and IV 0001..0e0f. Our removal reads only the last byte and
// allows 0, so several "invalid" records decrypt here by design; `expect` is
// our result, `note` says where it differs from strict PKCS#7.
struct PadRecord {
    const char *id;
    const char *plain;  // the plaintext, or for bad paddings the raw padded block
    const char *cipher;
    int expect;  // our decryption result
    const char *note;
};

const PadRecord kPadRecords[] = {
    // Empty plaintext: we cannot encrypt length 0 (-1), and its ciphertext,
    // one block of sixteen 0x10, leaves nothing (-3006).
    {"derived-sm4-cbc-pkcs7-valid-empty", "", "4b910651754b5553f10cfa0c8a09e9e5", -3006, "differs: length 0 refused"},
    {"derived-sm4-cbc-pkcs7-valid-15B", "414141414141414141414141414141", "fd751314b3ad9776716ce9e6365e09da", 15, ""},
    {"derived-sm4-cbc-pkcs7-valid-16B", "41414141414141414141414141414141",
     "db28e818bb6983431ed07f01a9b7f7acc44ac58c1738c8497a79fa9d5164ea3c", 16, ""},
    {"derived-sm4-cbc-pkcs7-valid-17B", "4141414141414141414141414141414141",
     "db28e818bb6983431ed07f01a9b7f7acba67d778f7b63d5f542aa58a791c768f", 17, ""},
    {"derived-sm4-cbc-badpad-zero-padding", "30313233343536373839000000000000", "795bf74e637ce9e2afadc09ef47ecd52", 16,
     "differs: last byte 0 removes nothing"},
    {"derived-sm4-cbc-badpad-ff-padding", "30313233343536373839ffffffffffff", "77c29b9805fdee291b528b1c30769ad8", -3005,
     ""},
    {"derived-sm4-cbc-badpad-pad-byte-0x00", "30313233343536373839060606060600", "d3cae54a48dec3a487b19a6574fd07d9", 16,
     "differs: last byte 0 removes nothing"},
    {"derived-sm4-cbc-badpad-pad-byte-0x11-gt-blocksize", "30313233343536373839060606060611",
     "d1ccf5558750507265228ca2d9da2280", -3005, ""},
    {"derived-sm4-cbc-badpad-inconsistent-pad", "30313233343536373839060605060606", "99b9fd6bc8a700cd498a80d34ed9dd98",
     10, "differs: only the last byte is read"},
    {"derived-sm4-cbc-badpad-iso7816-4", "30313233343536373839800000000000", "980c7dea75adb4479ebb97c7454fd4e4", 16,
     "differs: last byte 0 removes nothing"},
    {"derived-sm4-cbc-badpad-ansi-x923", "30313233343536373839000000000006", "0a40acbc4f1c094558cfa2c2cd56e448", 10,
     "differs: only the last byte is read"},
    // "DERIVED by us (Wycheproof NoPadding category)"
    {"derived-sm4-cbc-empty-ciphertext", "", "", -1, ""},
    {"derived-sm4-cbc-not-block-multiple", "", "db28e818bb6983431ed07f01a9b7f7acc44ac58c1738c8497a79fa9d5164ea", -3014,
     ""},
};

TEST_P(Sm4Impl, DerivedCbcPaddingRecords) {
    for (const PadRecord &rec : kPadRecords) {
        SCOPED_TRACE(rec.id);
        Bytes key = from_hex(kKey), plain = from_hex(rec.plain), cipher = from_hex(rec.cipher);
        const bool valid = std::strncmp(rec.id, "derived-sm4-cbc-pkcs7-valid", 27) == 0;
        const bool badpad = std::strncmp(rec.id, "derived-sm4-cbc-badpad", 22) == 0;
        if (valid && !plain.empty()) {
            // Our padding is PKCS#7 on the encrypting side: same ciphertext.
            Bytes iv = from_hex(kIv), out(plain.size() + 16, 0);
            const int n = ZelvoSM4_crypt_cbc(key.data(), 1, int(plain.size()), iv.data(), plain.data(), out.data());
            ASSERT_EQ(n, int(cipher.size()));
            out.resize(std::size_t(n));
            EXPECT_EQ(to_hex(out), rec.cipher);
        }
        if (badpad) {
            // The record's padded block encrypts to its ciphertext.
            sm4_context enc{};
            mvt::sm4::sm4_setkey_enc(enc, key.data());
            Bytes iv = from_hex(kIv), out(16);
            mvt::sm4::sm4_crypt_cbc(enc, mvt::sm4::Direction::encrypt, iv.data(), plain.data(), out.data(), 16 / 16);
            EXPECT_EQ(to_hex(out), rec.cipher);
        }
        Bytes iv = from_hex(kIv), out(cipher.size() + 1, 0xa5);
        const int r = ZelvoSM4_crypt_cbc(key.data(), 0, int(cipher.size()), iv.data(),
                                         cipher.empty() ? out.data() : cipher.data(), out.data());
        EXPECT_EQ(r, rec.expect) << rec.note;
        if (r >= 0) {
            EXPECT_EQ(to_hex(out.data(), std::size_t(r)), to_hex(plain.data(), std::size_t(r)));
            EXPECT_EQ(out[std::size_t(r)], 0);
        }
    }
}

TEST_P(Sm4Impl, PaddingOnEncryption) {
    Bytes key = from_hex(kKey);
    sm4_context dec{};
    mvt::sm4::sm4_setkey_dec(dec, key.data());
    for (int len = 1; len <= 48; ++len) {
        SCOPED_TRACE(len);
        Bytes plain = pseudo_random_bytes(std::size_t(len), 7u + unsigned(len));
        const int p = 16 - len % 16;
        Bytes out(std::size_t(len + p), 0);
        ASSERT_EQ(ZelvoSM4_crypt_ecb(key.data(), 1, len, plain.data(), out.data()), len + p);
        // Raw decryption shows the padding: p bytes of value p.
        mvt::sm4::sm4_crypt_ecb(dec, out.data(), out.data(), (len + p) / 16);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + len), plain);
        for (int i = len; i < len + p; ++i) EXPECT_EQ(out[std::size_t(i)], p);
    }
    // 16 bytes give 32, the second block being E(sixteen 0x10) in ECB.
    Bytes plain(16, 0x33), out(32), pad_block(16, 0x10), expect(16);
    ASSERT_EQ(ZelvoSM4_crypt_ecb(key.data(), 1, 16, plain.data(), out.data()), 32);
    sm4_context enc{};
    mvt::sm4::sm4_setkey_enc(enc, key.data());
    mvt::sm4::portable::crypt_block(enc.sk, pad_block.data(), expect.data());
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), expect);
}

// Decryption of one or two chosen raw blocks: encrypts them without padding,
// then runs the one-call decryption.
int decrypt_raw(const Bytes &raw, Bytes *out, bool cbc) {
    Bytes key = from_hex(kKey), iv = from_hex(kIv), cipher(raw.size());
    sm4_context enc{};
    mvt::sm4::sm4_setkey_enc(enc, key.data());
    if (cbc) {
        mvt::sm4::sm4_crypt_cbc(enc, mvt::sm4::Direction::encrypt, iv.data(), raw.data(), cipher.data(),
                                (raw.size()) / 16);
        iv = from_hex(kIv);
    } else {
        mvt::sm4::sm4_crypt_ecb(enc, raw.data(), cipher.data(), (raw.size()) / 16);
    }
    out->assign(raw.size() + 1, 0xa5);
    return cbc ? ZelvoSM4_crypt_cbc(key.data(), 0, int(cipher.size()), iv.data(), cipher.data(), out->data())
               : ZelvoSM4_crypt_ecb(key.data(), 0, int(cipher.size()), cipher.data(), out->data());
}

TEST_P(Sm4Impl, UnpaddingEdgeCases) {
    struct Case {
        int blocks;
        uint8_t last;
        int expect;
    };
    const Case cases[] = {
        {1, 0x01, 15}, {1, 0x0f, 1},     {1, 0x10, -3006}, {1, 0x11, -3005}, {1, 0xff, -3005}, {1, 0x00, 16},
        {2, 0x10, 16}, {2, 0x11, -3005}, {2, 0x00, 32},    {2, 0x05, 27},    {3, 0x80, -3005},
    };
    for (bool cbc : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << (cbc ? "cbc" : "ecb") << " blocks " << c.blocks << " last " << int(c.last));
            // Only the last byte matters: the rest is random, not padding.
            Bytes raw = pseudo_random_bytes(std::size_t(16 * c.blocks), 99);
            raw.back() = c.last;
            Bytes out;
            const int r = decrypt_raw(raw, &out, cbc);
            EXPECT_EQ(r, c.expect);
            if (r >= 0) {
                EXPECT_EQ(Bytes(out.begin(), out.begin() + r), Bytes(raw.begin(), raw.begin() + r));
                EXPECT_EQ(out[std::size_t(r)], 0);
                // Bytes after the zero keep the raw decryption.
                for (std::size_t i = std::size_t(r) + 1; i < raw.size(); ++i) EXPECT_EQ(out[i], raw[i]);
            } else {
                // A padding failure leaves the raw decrypted blocks, no zero byte.
                EXPECT_EQ(Bytes(out.begin(), out.end() - 1), raw);
                EXPECT_EQ(out.back(), 0xa5);
            }
        }
    }
}

}  // namespace

// Implementation-independent checks of the arguments and of padding().

TEST(Sm4Padding, Table) {
    struct Case {
        const char *in;
        int mode;
        int len;
        int expect;
    };
    const Case cases[] = {
        {"41", 1, 1, 16},
        {"414141414141414141414141414141", 1, 15, 16},
        {"41414141414141414141414141414141", 1, 16, 32},
        {"4141414141414141414141414141414141", 1, 17, 32},
        {"41", 1, 0, -1},
        {"41", 1, -5, -1},
        {"41", 0, 0, -1},
        {"41", 0, -1, -1},
        {"01", 0, 1, -3006},
        {"00", 0, 1, 1},
        {"4102", 0, 2, -3006},
        {"4101", 0, 2, 1},
        {"41414141414141414141414141414110", 0, 16, -3006},
        {"41414141414141414141414141414111", 0, 16, -3005},
        {"4141414141414141414141414141414141410f", 0, 19, 4},
        {"414141414141414141414141414141414141ff", 0, 19, -3005},
        {"41414141414141414141414141414141414110", 0, 19, 3},
        {"4141414141414141414141414141414141", 7, 17, -3005},  // any mode but 1 removes
        {"41414141414141414141414141414141410c", 2, 18, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.in << " mode " << c.mode << " len " << c.len);
        Bytes in = from_hex(c.in), pad(in.size() + 17, 0xee);
        EXPECT_EQ(padding(in.data(), c.mode, c.len, c.mode == 1 ? pad.data() : nullptr), c.expect);
        if (c.mode == 1 && c.expect > 0) {
            EXPECT_EQ(Bytes(pad.begin(), pad.begin() + c.len), Bytes(in.begin(), in.begin() + c.len));
            for (int i = c.len; i < c.expect; ++i) EXPECT_EQ(pad[std::size_t(i)], c.expect - c.len);
            EXPECT_EQ(pad[std::size_t(c.expect)], 0xee);
        }
    }
    unsigned char b[32] = {};
    EXPECT_EQ(padding(nullptr, 1, 1, b), -1);
    EXPECT_EQ(padding(nullptr, 0, 1, nullptr), -1);
    EXPECT_EQ(padding(b, 1, 1, nullptr), -1);
    // public: length + 16 must fit in an int; nothing is copied.
    EXPECT_EQ(padding(b, 1, INT_MAX - 15, b), -3012);
    EXPECT_EQ(padding(b, 1, INT_MAX, b), -3012);
}

TEST(Sm4Arguments, ResultCodesBeforeAnyWork) {
    Bytes key = from_hex(kKey), in(64, 0x11), out(64, 0x5a), iv = from_hex(kIv);
    const Bytes out0 = out, iv0 = iv;
    struct Case {
        bool cbc;
        int mode;
        int len;
        bool null_in, null_out, null_key, null_iv;
        int expect;
    };
    const Case cases[] = {
        {false, 1, 0, false, false, false, false, -1},
        {false, 0, 0, false, false, false, false, -1},
        {false, 1, -16, false, false, false, false, -1},
        {false, 0, -16, false, false, false, false, -1},
        {false, 1, 16, true, false, false, false, -1},
        {false, 1, 16, false, true, false, false, -1},
        {false, 0, 16, true, false, false, false, -1},
        {false, 0, 16, false, true, false, false, -1},
        {false, 1, 16, false, false, true, false, -1},
        {true, 1, 0, false, false, false, false, -1},
        {true, 0, 0, false, false, false, false, -1},
        {true, 0, 16, true, false, false, false, -1},
        {true, 1, 16, false, true, false, false, -1},
        {true, 1, 16, false, false, false, true, -1},
        {true, 0, 16, false, false, false, true, -1},
        {false, 0, 17, false, false, false, false, -3014},
        {false, 0, 15, false, false, false, false, -3014},
        {false, 0, 1, false, false, false, false, -3014},
        {true, 0, 31, false, false, false, false, -3014},
        {true, 0, 33, false, false, false, false, -3014},
        {false, 1, INT_MAX - 15, false, false, false, false, -3012},
        {false, 1, INT_MAX, false, false, false, false, -3012},
        {true, 1, INT_MAX - 15, false, false, false, false, -3012},
        {true, 1, INT_MAX, false, false, false, false, -3012},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.cbc ? "cbc" : "ecb") << " mode " << c.mode << " len " << c.len);
        unsigned char *k = c.null_key ? nullptr : key.data();
        unsigned char *i = c.null_in ? nullptr : in.data();
        unsigned char *o = c.null_out ? nullptr : out.data();
        unsigned char *v = c.null_iv ? nullptr : iv.data();
        const int r =
            c.cbc ? ZelvoSM4_crypt_cbc(k, c.mode, c.len, v, i, o) : ZelvoSM4_crypt_ecb(k, c.mode, c.len, i, o);
        EXPECT_EQ(r, c.expect);
        EXPECT_EQ(out, out0);
        EXPECT_EQ(iv, iv0);
    }
}

// The one-call operations take nothing from the heap: encryption pads the
// last block on the stack, decryption works in the output.
TEST(Sm4Arguments, NoHeapUse) {
    Bytes key = from_hex(kKey), in(40, 0x11), out(48, 0x5a), iv = from_hex(kIv);
    for (bool cbc : {false, true}) {
        mvt::test_seam::fail_heap_request(0);
        ASSERT_EQ(cbc ? ZelvoSM4_crypt_cbc(key.data(), 1, 40, iv.data(), in.data(), out.data())
                      : ZelvoSM4_crypt_ecb(key.data(), 1, 40, in.data(), out.data()),
                  48);
        EXPECT_EQ(mvt::test_seam::fail_heap_request(0), 0u);
        Bytes p(49);
        (void)(cbc ? ZelvoSM4_crypt_cbc(key.data(), 0, 48, iv.data(), out.data(), p.data())
                   : ZelvoSM4_crypt_ecb(key.data(), 0, 48, out.data(), p.data()));
        EXPECT_EQ(mvt::test_seam::fail_heap_request(0), 0u);
    }
}

}  // namespace sm4_test
