// SM4 under key and IV texts: checks and codes (ECB and CBC differ), and the
// texts against libgcrypt's SM4 and an independent Base64.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "common/heap.h"
#include "facade/facade_support.h"
#include "facade/oracle.h"

namespace facade_test {
namespace {

// Runs the encryption under test and hands back its Base64 text. ECB takes no IV, so iv is ignored
// unless cbc is set. The texts are taken by value because uc gives the API writable pointers,
// which also lets tests pass constants and temporaries.
std::string enc(std::string key, std::string iv, Bytes plain, bool cbc) {
    // Room for exactly the padded text and a terminator. Padding adds 1 to 16 bytes, so 15 bytes
    // become 16 and 16 become 32, which is why the size is size / 16 * 16 + 16 rather than a plain
    // rounding up. The filler makes unwritten bytes visible.
    std::string out(std::size_t(lengthEn64(int(plain.size() / 16 * 16 + 16))) + 1, '\x5a');
    const int n = cbc ? sm4_cbc_encrypt_key(uc(key), uc(iv), plain.data(), int(plain.size()), uc(out))
                      : sm4_ecb_encrypt_key(uc(key), plain.data(), int(plain.size()), uc(out));
    return written_text(std::move(out), n);
}

// Plaintext, or the negative status in *status.
Bytes dec(std::string key, std::string iv, std::string text, bool cbc, int *status = nullptr) {
    // Base64 decodes to fewer bytes than it has characters, so this leaves room for the plaintext
    // and its terminator. The filler is nonzero so that the terminator check below cannot pass on
    // an untouched byte.
    Bytes out(text.size() + 1, 0x5a);
    const int n = cbc ? sm4_cbc_decrypt_key(uc(key), uc(iv), uc(text), int(text.size()), out.data())
                      : sm4_ecb_decrypt_key(uc(key), uc(text), int(text.size()), out.data());
    // Stored before the early return, since a failure otherwise looks like an empty plaintext to
    // the caller.
    if (status) *status = n;
    if (n < 0) return {};
    // Only reached with n at or above 0: a negative status cast to size_t would index far outside
    // the buffer.
    EXPECT_EQ(out[std::size_t(n)], 0);
    out.resize(std::size_t(n));
    return out;
}

TEST(Sm4Key, MatchesLibgcryptOnRandomInputs) {
    for (uint64_t i = 0; i < 60; ++i) {
        // The first 50 cases take 1 to 256 bytes, from one random byte plus 1. The last ten take
        // 4146 to 4155 bytes, long enough for decryption to need more than one run of 3072 bytes.
        const std::size_t len = i < 50 ? 1 + std::size_t(mvt_test::pseudo_random_bytes(1, i)[0]) : 4096 + i;
        // The seeds 100 + i, 200 + i and 300 + i stay apart for i below 60, so plaintext, key and
        // IV never share one within the loop.
        const Bytes plain = mvt_test::pseudo_random_bytes(len, 100 + i);
        // 32 to 40 characters, mixed case; only the first 32 count.
        const std::string key = hex_text(32 + i % 9, 200 + i), iv = hex_text(32 + i % 5, 300 + i);
        // libgcrypt gets the 16 raw bytes that the first 32 hex digits spell; any further
        // characters are cut off here, as the API is expected to do itself.
        const Bytes k = mvt_test::from_hex(key.substr(0, 32)), v = mvt_test::from_hex(iv.substr(0, 32));
        for (bool cbc : {false, true}) {
            SCOPED_TRACE(testing::Message() << (cbc ? "CBC " : "ECB ") << len << " bytes, case " << i);
            const std::string text = enc(key, iv, plain, cbc);
            // The reference works on whole blocks, so the padding is added by pad16 beforehand. An
            // empty IV stands for ECB.
            const Bytes expect = gcry_sm4(k, cbc ? v : Bytes{}, pad16(plain), true);
            // Comparing decoded bytes as well as the text tells a wrong cipher result from a wrong
            // Base64 spelling: if only the next check fails, the cipher is right and the encoding
            // is not.
            EXPECT_EQ(b64_decode(text), expect);
            EXPECT_EQ(text, b64_encode(expect));
            EXPECT_EQ(dec(key, iv, text, cbc), plain);
            // Decrypt what libgcrypt made.
            EXPECT_EQ(dec(key, iv, b64_encode(expect), cbc), plain);
        }
    }
}

// Decryption decodes and decrypts runs of 3072 bytes (4096 characters):
// padded lengths just below, at and above one and two runs, the CBC chain
// carried across them.
TEST(Sm4Key, RunBoundariesMatchLibgcrypt) {
    std::string key = hex_text(32, 400), iv = hex_text(32, 401);
    const Bytes k = mvt_test::from_hex(key), v = mvt_test::from_hex(iv);
    // The padded lengths are 3040, 3056, 3072, 3072, 3088, 3104, 6128, 6144, 6144, 6160 and 9232.
    // So 3056 bytes fill one run exactly with their padding, while 3072 bytes put a block of
    // nothing but padding into a second run.
    for (std::size_t len : {3039u, 3055u, 3056u, 3071u, 3072u, 3088u, 6127u, 6128u, 6143u, 6144u, 9217u}) {
        const Bytes plain = mvt_test::pseudo_random_bytes(len, 500 + len);
        for (bool cbc : {false, true}) {
            SCOPED_TRACE(testing::Message() << (cbc ? "CBC " : "ECB ") << len << " bytes");
            // The ciphertext comes from libgcrypt and not from enc, so a mistake shared by both
            // directions of the code under test cannot cancel out.
            std::string text = b64_encode(gcry_sm4(k, cbc ? v : Bytes{}, pad16(plain), true));
            Bytes out(text.size() + 1, kPattern);
            // Called directly and not through dec, which cuts the buffer to the plaintext and
            // would hide what was written behind it.
            const int n = cbc ? sm4_cbc_decrypt_key(uc(key), uc(iv), uc(text), int(text.size()), out.data())
                              : sm4_ecb_decrypt_key(uc(key), uc(text), int(text.size()), out.data());
            // Must stop the test on a mismatch, because the iterators and the index below are
            // built from n and len.
            ASSERT_EQ(n, int(len));
            EXPECT_EQ(Bytes(out.begin(), out.begin() + n), plain);
            EXPECT_EQ(out[len], 0);
            // Exactly the plaintext and its terminator are written.
            EXPECT_EQ(Bytes(out.begin() + n + 1, out.end()), Bytes(out.size() - len - 1, kPattern));
        }
    }
}

// A refused padding wipes exactly the runs already decrypted in the output:
// 3072 * floor((m - 1) / 3072) bytes of a text decoding to m bytes, every
// whole run but the last, and nothing else is written.
TEST(Sm4Key, RefusedPaddingWipesEveryWholeRunButTheLast) {
    std::string key = hex_text(32, 402), iv = hex_text(32, 403);
    const Bytes k = mvt_test::from_hex(key), v = mvt_test::from_hex(iv);
    // Worked through the formula: 6144 bytes are two whole runs, and floor(6143 / 3072) is 1, so
    // only 3072 are wiped, as the second run is the last one. One block more, 6160, makes a third
    // run and both earlier ones are wiped, 6144 bytes.
    const struct {
        std::size_t decoded, wiped;
    } cases[] = {{16, 0},      {3072, 0},    {3088, 3072}, {6128, 3072},
                 {6144, 3072}, {6160, 6144}, {9216, 6144}, {9232, 9216}};
    for (const auto &c : cases) {
        // Every length is a multiple of 16, and the blocks are encrypted as they are, without
        // pad16, so the chosen last byte is the one decryption meets as its padding.
        Bytes blocks = mvt_test::pseudo_random_bytes(c.decoded, 600 + c.decoded);
        blocks.back() = 17;  // no padding is above 16
        for (bool cbc : {false, true}) {
            SCOPED_TRACE(testing::Message() << (cbc ? "CBC " : "ECB ") << c.decoded << " bytes");
            std::string text = b64_encode(gcry_sm4(k, cbc ? v : Bytes{}, blocks, true));
            // No extra byte for a terminator: each of these calls has to fail, and a failed call
            // writes none.
            Bytes out(text.size(), kPattern);
            const int n = cbc ? sm4_cbc_decrypt_key(uc(key), uc(iv), uc(text), int(text.size()), out.data())
                              : sm4_ecb_decrypt_key(uc(key), uc(text), int(text.size()), out.data());
            EXPECT_EQ(n, -3005);
            // The whole buffer is compared, so a leftover plaintext byte in the wiped runs, any
            // trace of the last run and a write further on all show up.
            Bytes expected(out.size(), kPattern);
            std::fill(expected.begin(), expected.begin() + std::ptrdiff_t(c.wiped), 0);
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(Sm4Key, KeyTextRules) {
    const std::string key = "0123456789abcdefFEDCBA9876543210";
    const std::string iv = "00112233445566778899AABBCCDDEEFF";
    const Bytes plain = {'t', 'e', 'x', 't'};
    for (bool cbc : {false, true}) {
        const std::string text = enc(key, iv, plain, cbc);
        // Longer texts: only the first 32 characters count.
        EXPECT_EQ(enc(key + "zz", iv + "-tail", plain, cbc), text);
        // Letter case does not matter.
        std::string upper = key, lower = iv;
        // The cast matters: toupper and tolower are undefined for negative values other than EOF,
        // which a plain char may hold.
        for (char &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // The key text is mixed case, so upper-casing really changes it. In ECB the IV argument
        // has no effect, whichever spelling is passed.
        EXPECT_EQ(enc(upper, cbc ? lower : iv, plain, cbc), text);
        // The text was made under the mixed-case spellings and is read back under the changed
        // ones, so decryption has to follow the same rule.
        EXPECT_EQ(dec(upper, lower, text, cbc), plain);
    }
    // GB/T 32907 example key and plaintext as one block: the first block of
    // the ECB text is 681edf34d206965e86b3e94f536e4246.
    const Bytes first = b64_decode(enc(key, iv, mvt_test::from_hex(key), false));
    // The 16-byte plaintext is followed by a whole block of padding, hence 32. Only the first
    // block is the published example; the check also guards the 16-byte read below.
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(mvt_test::to_hex(first.data(), 16), "681edf34d206965e86b3e94f536e4246");
}

TEST(Sm4Key, Lengths) {
    const std::string key = hex_text(32, 1), iv = hex_text(32, 2);
    for (bool cbc : {false, true}) {
        // One byte pads to 16, and 16 bytes take 4 * ceil(16 / 3) = 24 characters.
        EXPECT_EQ(enc(key, iv, Bytes(1, 0), cbc).size(), 24u);
        // A full block pads to 32 bytes, and 4 * ceil(32 / 3) = 44 characters.
        EXPECT_EQ(enc(key, iv, Bytes(16, 0), cbc).size(), 44u);
        // Sixteen bytes of 7 look like padding themselves. Only the added block may be removed, so
        // all of them must come back.
        EXPECT_EQ(dec(key, iv, enc(key, iv, Bytes(16, 7), cbc), cbc), Bytes(16, 7));
    }
}

// CBC XORs the IV into the first block before encrypting it. A zero IV changes nothing there, so a
// message that pads to one block gives the same text in both modes.
TEST(Sm4Key, CbcUnderZeroIvEqualsEcbForOneBlock) {
    const std::string key = hex_text(32, 3), zero_iv(32, '0');
    for (std::size_t len = 1; len <= 15; ++len) {
        const Bytes plain = mvt_test::pseudo_random_bytes(len, len);
        EXPECT_EQ(enc(key, zero_iv, plain, true), enc(key, "", plain, false)) << len;
    }
    // Sixteen bytes pad to two blocks. The second is XORed with the first ciphertext block in CBC,
    // so from here on the modes must differ.
    const Bytes plain(16, 1);
    EXPECT_NE(enc(key, zero_iv, plain, true), enc(key, "", plain, false));
}

TEST(Sm4Key, IvIsCopied) {
    // Each call starts from the IV text it is given; the text is not changed.
    const std::string key = hex_text(32, 4), iv = hex_text(32, 5);
    std::string iv_copy = iv;
    const Bytes plain = mvt_test::pseudo_random_bytes(50, 6);
    const std::string first = enc(key, iv_copy, plain, true);
    EXPECT_EQ(enc(key, iv_copy, plain, true), first);
    EXPECT_EQ(iv_copy, iv);
}

// CBC decryption XORs the IV only into the first block; each later block uses the ciphertext block
// before it, which is intact here.
TEST(Sm4Key, WrongIvSpoilsOnlyTheFirstBlock) {
    const std::string key = hex_text(32, 7), iv = hex_text(32, 8), other = hex_text(32, 9);
    const Bytes plain = mvt_test::pseudo_random_bytes(40, 10);
    int status = 0;
    const Bytes back = dec(key, other, enc(key, iv, plain, true), true, &status);
    // Forty bytes pad to 48, three blocks. The padding sits in the third, out of reach of the
    // wrong IV, so the call still succeeds with the right length.
    ASSERT_EQ(status, 40);
    EXPECT_NE(Bytes(back.begin(), back.begin() + 16), Bytes(plain.begin(), plain.begin() + 16));
    EXPECT_EQ(Bytes(back.begin() + 16, back.end()), Bytes(plain.begin() + 16, plain.end()));
}

// A wrong key is not reported as such: it shows only through the padding of the garbled last
// block. Some garbled blocks end in a byte that passes as padding, so success is allowed as long
// as the bytes differ.
TEST(Sm4Key, WrongKeyFailsOrGivesOtherBytes) {
    const std::string key = hex_text(32, 11);
    int failures = 0;
    for (uint64_t s = 0; s < 64; ++s) {
        const Bytes plain = mvt_test::pseudo_random_bytes(20, s);
        int status = 0;
        const Bytes back = dec(hex_text(32, 1000 + s), "", enc(key, "", plain, false), false, &status);
        if (status < 0) {
            ++failures;
            EXPECT_TRUE(status == -3005 || status == -3006) << status;
            // Both padding codes carry the same message, so only the status tells them apart.
            EXPECT_STREQ(pubErrmsg, "sm4解密失败!");
        } else {
            EXPECT_NE(back, plain);
        }
    }
    // About 60 of the 64 tries should fail, so the bound of 32 leaves a wide margin.
    EXPECT_GT(failures, 32);  // a last byte in 1..16 below 32 has chance 16/256
}

TEST(Sm4Key, FailureTable) {
    // Static, so that the raw pointers the table rows hold stay valid for as long as a Call can
    // run. The strings must not be resized or reassigned once a row has taken its pointer.
    static std::string key = hex_text(32, 12), key31 = key.substr(0, 31), empty;
    static std::string iv = hex_text(32, 13), iv31 = iv.substr(0, 31);
    // Three bytes are enough even for the rows with huge lengths, which must be refused before the
    // plaintext is read. A length of 1610612720 pads to 1610612736 bytes, which would encode to
    // 2147483648 characters, one more than INT_MAX.
    static Bytes plain = {1, 2, 3};
    const Bytes k = mvt_test::from_hex(key), v = mvt_test::from_hex(iv);
    // Valid Base64, but 20 bytes are not a whole number of blocks, so this gets past the decoder
    // and fails at the next check.
    static std::string text20 = b64_encode(Bytes(20, 7));
    // Encrypted raw, without pad16, so that decryption ends in exactly the byte set here.
    Bytes block(16, 0);
    block[15] = 17;
    static std::string ecb17 = b64_encode(gcry_sm4(k, {}, block, true));
    static std::string cbc17 = b64_encode(gcry_sm4(k, v, block, true));
    block[15] = 16;
    static std::string ecb16 = b64_encode(gcry_sm4(k, {}, block, true));
    static std::string cbc16 = b64_encode(gcry_sm4(k, v, block, true));
    // 3088 bytes are 193 blocks: one full run and one block in the last run, the shortest text
    // whose refusal has something to wipe.
    Bytes blocks(3088, 2);
    blocks.back() = 17;
    static std::string ecb_long17 = b64_encode(gcry_sm4(k, {}, blocks, true));
    // The 17 from before stays at index 3087, now inside the data; only the new last byte, 200, is
    // taken as padding.
    blocks.resize(3104, 2);
    blocks.back() = 200;
    static std::string cbc_long200 = b64_encode(gcry_sm4(k, v, blocks, true));
    static std::string lf = enc(key, iv, plain, false) + "\n";
    // Texts of two runs (4120 characters, ending in "==") that decrypt as
    // they are, respelt: bits set under the padding, or the padding dropped.
    // The canonical rule holds across the runs and on the vector paths.
    const Bytes long_plain = pad16(Bytes(3080, 5));
    static std::string ecb_long = b64_encode(gcry_sm4(k, {}, long_plain, true));
    static std::string cbc_long = b64_encode(gcry_sm4(k, v, long_plain, true));
    // Takes its argument by value, so the canonical text stays as it is for the unpadded variants.
    auto respelt = [](std::string t) {
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        char &c = t[t.size() - 3];  // before "==": its low 4 bits lie under the padding
        // A canonical character here has its low 4 bits clear, so setting the lowest always
        // changes it. In small: "Zg==" becomes "Zh==", index 32 to 33, which still spells the same
        // byte.
        c = alphabet[alphabet.find(c) | 1];
        return t;
    };
    static std::string ecb_long_bits = respelt(ecb_long), cbc_long_bits = respelt(cbc_long);
    // Leaves 4118 characters, a last group of two, with every remaining character valid.
    static std::string ecb_long_unpadded = ecb_long.substr(0, ecb_long.size() - 2);
    static std::string cbc_long_unpadded = cbc_long.substr(0, cbc_long.size() - 2);

    using Call = std::function<int(unsigned char *)>;
    // These four helpers bind the arguments of a row and leave only the output buffer open.
    // Pointers are captured by value, not the bytes behind them. With null_out the buffer offered
    // is ignored and nullptr passed.
    auto ecb_e = [](unsigned char *kt, unsigned char *p, int len, bool null_out) -> Call {
        return [=](unsigned char *out) { return sm4_ecb_encrypt_key(kt, p, len, null_out ? nullptr : out); };
    };
    auto cbc_e = [](unsigned char *kt, unsigned char *ivt, unsigned char *p, int len, bool null_out) -> Call {
        return [=](unsigned char *out) { return sm4_cbc_encrypt_key(kt, ivt, p, len, null_out ? nullptr : out); };
    };
    // The text is passed as a pointer to its string so that its size can be taken when the call
    // runs. A null text needs a real length, as the whole-text marker reads text->size().
    auto ecb_d = [](unsigned char *kt, std::string *text, int len, bool null_out) -> Call {
        return [=](unsigned char *out) {
            return sm4_ecb_decrypt_key(kt, text ? uc(*text) : nullptr, len < -9000 ? int(text->size()) : len,
                                       null_out ? nullptr : out);
        };
    };
    auto cbc_d = [](unsigned char *kt, unsigned char *ivt, std::string *text, int len, bool null_out) -> Call {
        return [=](unsigned char *out) {
            return sm4_cbc_decrypt_key(kt, ivt, text ? uc(*text) : nullptr, len < -9000 ? int(text->size()) : len,
                                       null_out ? nullptr : out);
        };
    };
    // Must stay below the -9000 that the helpers compare with, so that the lengths under test, 0
    // and -1, reach the API unchanged.
    constexpr int kWhole = -10000;  // decrypt the whole text
    // Each breaks one Base64 rule with its own status: a foreign character -3, a third "=" -2,
    // data after "=" -4, a short last group -5, bits under the padding -6. "Zm9v\n" is also no
    // multiple of 4 long, yet the line feed decides.
    static std::string aaa = "AAA", loose = "Zh==", lf_only = "Zm9v\n", eq3 = "Z===", after_eq = "Zg=a", dash = "Zm9-",
                       under = "Zm9_", space = "Zm 9";
    // In CBC a bad key and a bad IV share their codes, -3010 for null and -3011 for a short text,
    // so only these messages say which one was meant.
    const char *kKeyNull = "sm4_key参数传入错误，不能为NULL!";
    const char *kKeyShort = "sm4_key参数传入错误，长度不为32!";
    const char *kIvNull = "sm4_iv参数传入错误，不能为NULL!";
    const char *kIvShort = "sm4_iv参数传入错误，长度不为32!";

    // Rows that break several rules at once fix the order of the checks: key, then IV, then null
    // pointers, then length. ECB uses -3005 for a short key as well as for a refused padding, told
    // apart by the message. The last number, where given, is how many leading output bytes must be
    // wiped.
    expect_failures({
        // ECB encryption, each row breaking every later check too.
        {"ecb enc null key", ecb_e(nullptr, nullptr, 0, true), -3003, kKeyNull},
        {"ecb enc empty key", ecb_e(uc(empty), nullptr, 0, true), -3005, kKeyShort},
        {"ecb enc 31-char key", ecb_e(uc(key31), nullptr, 0, true), -3005, kKeyShort},
        {"ecb enc null plain", ecb_e(uc(key), nullptr, 0, false), -3000, kNull},
        {"ecb enc null cipher", ecb_e(uc(key), uc(plain), -1, true), -3000, kNull},
        {"ecb enc plain_len 0", ecb_e(uc(key), uc(plain), 0, false), -3002, kPlainLen},
        {"ecb enc plain_len -1", ecb_e(uc(key), uc(plain), -1, false), -3002, kPlainLen},
        {"ecb enc plain_len too large", ecb_e(uc(key), uc(plain), 1610612720, false), -3012, kTooLong},
        // CBC encryption: one code for a key failure and the matching IV one.
        {"cbc enc null key", cbc_e(nullptr, nullptr, nullptr, 0, true), -3010, kKeyNull},
        {"cbc enc 31-char key", cbc_e(uc(key31), nullptr, nullptr, 0, true), -3011, kKeyShort},
        {"cbc enc null iv", cbc_e(uc(key), nullptr, nullptr, 0, true), -3010, kIvNull},
        {"cbc enc empty iv", cbc_e(uc(key), uc(empty), nullptr, 0, true), -3011, kIvShort},
        {"cbc enc 31-char iv", cbc_e(uc(key), uc(iv31), nullptr, 0, true), -3011, kIvShort},
        {"cbc enc null plain", cbc_e(uc(key), uc(iv), nullptr, 0, false), -3000, kNull},
        {"cbc enc null cipher", cbc_e(uc(key), uc(iv), uc(plain), 0, true), -3000, kNull},
        {"cbc enc plain_len 0", cbc_e(uc(key), uc(iv), uc(plain), 0, false), -3002, kPlainLen},
        {"cbc enc plain_len too large", cbc_e(uc(key), uc(iv), uc(plain), INT_MAX, false), -3012, kTooLong},
        // ECB decryption.
        {"ecb dec null key", ecb_d(nullptr, nullptr, 0, true), -3003, kKeyNull},
        {"ecb dec 31-char key", ecb_d(uc(key31), nullptr, 0, true), -3005, kKeyShort},
        {"ecb dec null cipher", ecb_d(uc(key), nullptr, 0, false), -3000, kNull},
        {"ecb dec null plain", ecb_d(uc(key), &aaa, 0, true), -3000, kNull},
        {"ecb dec cipher_len 0", ecb_d(uc(key), &aaa, 0, false), -3002, kCipherLen},
        {"ecb dec cipher_len -1", ecb_d(uc(key), &aaa, -1, false), -3002, kCipherLen},
        {"ecb dec trailing line feed", ecb_d(uc(key), &lf, kWhole, false), -3, kB64},
        {"ecb dec line feed", ecb_d(uc(key), &lf_only, kWhole, false), -3, kB64},
        {"ecb dec space", ecb_d(uc(key), &space, kWhole, false), -3, kB64},
        {"ecb dec minus", ecb_d(uc(key), &dash, kWhole, false), -3, kB64},
        {"ecb dec underscore", ecb_d(uc(key), &under, kWhole, false), -3, kB64},
        {"ecb dec three =", ecb_d(uc(key), &eq3, kWhole, false), -2, kB64},
        {"ecb dec after =", ecb_d(uc(key), &after_eq, kWhole, false), -4, kB64},
        // A partial last group used to decode to nothing (-1, nothing to
        // decrypt); it is refused as Base64 now, as are bits under '='.
        {"ecb dec AAA", ecb_d(uc(key), &aaa, kWhole, false), -5, kB64},
        {"ecb dec bits under =", ecb_d(uc(key), &loose, kWhole, false), -6, kB64},
        {"ecb dec 20 bytes", ecb_d(uc(key), &text20, kWhole, false), -3014, kSm4Dec},
        {"ecb dec last byte 17", ecb_d(uc(key), &ecb17, kWhole, false), -3005, kSm4Dec},
        {"ecb dec padding 16 of 16", ecb_d(uc(key), &ecb16, kWhole, false), -3006, kSm4Dec},
        // CBC decryption.
        {"cbc dec null key", cbc_d(nullptr, nullptr, nullptr, 0, true), -3010, kKeyNull},
        {"cbc dec 31-char key", cbc_d(uc(key31), nullptr, nullptr, 0, true), -3011, kKeyShort},
        {"cbc dec null iv", cbc_d(uc(key), nullptr, nullptr, 0, true), -3010, kIvNull},
        {"cbc dec 31-char iv", cbc_d(uc(key), uc(iv31), nullptr, 0, true), -3011, kIvShort},
        {"cbc dec null cipher", cbc_d(uc(key), uc(iv), nullptr, 0, false), -3000, kNull},
        {"cbc dec null plain", cbc_d(uc(key), uc(iv), &aaa, 0, true), -3000, kNull},
        {"cbc dec cipher_len 0", cbc_d(uc(key), uc(iv), &aaa, 0, false), -3002, kCipherLen},
        {"cbc dec trailing line feed", cbc_d(uc(key), uc(iv), &lf, kWhole, false), -3, kB64},
        {"cbc dec three =", cbc_d(uc(key), uc(iv), &eq3, kWhole, false), -2, kB64},
        {"cbc dec after =", cbc_d(uc(key), uc(iv), &after_eq, kWhole, false), -4, kB64},
        {"cbc dec AAA", cbc_d(uc(key), uc(iv), &aaa, kWhole, false), -5, kB64},
        {"cbc dec bits under =", cbc_d(uc(key), uc(iv), &loose, kWhole, false), -6, kB64},
        {"cbc dec 20 bytes", cbc_d(uc(key), uc(iv), &text20, kWhole, false), -3014, kSm4Dec},
        {"cbc dec last byte 17", cbc_d(uc(key), uc(iv), &cbc17, kWhole, false), -3005, kSm4Dec},
        {"cbc dec padding 16 of 16", cbc_d(uc(key), uc(iv), &cbc16, kWhole, false), -3006, kSm4Dec},
        // Past the first run of 3072 bytes the runs before the last are
        // decrypted in place: a refused padding wipes them.
        {"ecb dec 193 blocks, last byte 17", ecb_d(uc(key), &ecb_long17, kWhole, false), -3005, kSm4Dec, 3072},
        {"cbc dec 194 blocks, last byte 200", cbc_d(uc(key), uc(iv), &cbc_long200, kWhole, false), -3005, kSm4Dec,
         3072},
        // Two runs, respelt: refused before anything is decrypted.
        {"ecb dec two runs, bits under =", ecb_d(uc(key), &ecb_long_bits, kWhole, false), -6, kB64},
        {"ecb dec two runs without =", ecb_d(uc(key), &ecb_long_unpadded, kWhole, false), -5, kB64},
        {"cbc dec two runs, bits under =", cbc_d(uc(key), uc(iv), &cbc_long_bits, kWhole, false), -6, kB64},
        {"cbc dec two runs without =", cbc_d(uc(key), uc(iv), &cbc_long_unpadded, kWhole, false), -5, kB64},
    });
}

TEST(Sm4Key, HeapFailure) {
    std::string key = hex_text(32, 14), iv = hex_text(32, 15);
    Bytes plain(40, 3);
    std::string ecb_text = enc(key, iv, plain, false), cbc_text = enc(key, iv, plain, true);
    // Neither direction takes heap memory: encryption runs through a stack
    // buffer, decryption decodes and decrypts in the caller's buffer.
    struct Op {
        const char *name;
        std::function<int(unsigned char *)> call;
        // How many heap requests a successful call is expected to make; it must be changed along
        // with the code if an operation starts to allocate.
        std::size_t requests;
    } ops[] = {
        {"ecb enc", [&](unsigned char *o) { return sm4_ecb_encrypt_key(uc(key), plain.data(), 40, o); }, 0},
        {"cbc enc", [&](unsigned char *o) { return sm4_cbc_encrypt_key(uc(key), uc(iv), plain.data(), 40, o); }, 0},
        {"ecb dec",
         [&](unsigned char *o) { return sm4_ecb_decrypt_key(uc(key), uc(ecb_text), int(ecb_text.size()), o); }, 0},
        {"cbc dec",
         [&](unsigned char *o) { return sm4_cbc_decrypt_key(uc(key), uc(iv), uc(cbc_text), int(cbc_text.size()), o); },
         0},
    };
    for (auto &op : ops) {
        std::vector<unsigned char> out(256, kPattern);
        // The first call sets the count back without arming a failure, and the second, after the
        // operation, returns the requests made in between. Nothing else that uses the seam may
        // come between the two.
        mvt::test_seam::fail_heap_request(0);
        ASSERT_GT(op.call(out.data()), 0) << op.name;
        EXPECT_EQ(mvt::test_seam::fail_heap_request(0), op.requests) << op.name;
        // The callback states what a call must return when one of its heap requests fails, for use
        // with any operation whose count is above 0.
        expect_each_heap_failure(op.name, op.requests, out, op.call, [](std::size_t, int r) {
            EXPECT_EQ(r, -3013);
            EXPECT_STREQ(pubErrmsg, "内存分配失败!");
        });
    }
}

}  // namespace
// mvt_random_bytes, the source of rand's SM4 and HMAC keys: its statuses
// and messages, nothing written for len 0, and two draws that differ.
TEST(Sm4Key, RandomBytesForKeys) {
    unsigned char a[32], b[32];
    // A known filler, so that the count after the zero-length call shows whether a byte was
    // touched.
    std::fill(a, a + sizeof a, 0x5a);
    EXPECT_EQ(mvt_random_bytes(a, 0), 0);
    EXPECT_EQ(std::count(a, a + sizeof a, 0x5a), 32);
    // Null is accepted with length 0 but refused with 16 below, so a caller with nothing to fill
    // needs no buffer.
    EXPECT_EQ(mvt_random_bytes(nullptr, 0), 0);
    EXPECT_EQ(mvt_random_bytes(nullptr, 16), -3000);
    EXPECT_STREQ(mvt_last_message(), "参数传入错误，不能为NULL!");
    EXPECT_EQ(mvt_random_bytes(a, -1), -3002);
    EXPECT_STREQ(mvt_last_message(), "消息长度不正确!");
    // Both draws must succeed before the comparison, since b has no contents until its draw fills
    // it.
    ASSERT_EQ(mvt_random_bytes(a, int(sizeof a)), 0);
    ASSERT_EQ(mvt_random_bytes(b, int(sizeof b)), 0);
    // Two honest draws of 32 bytes agree with a chance of 1 in 2^256, so equality means the output
    // does not vary.
    EXPECT_FALSE(std::equal(a, a + sizeof a, b));
}

}  // namespace facade_test
