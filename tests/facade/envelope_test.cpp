// The envelope behind the two exports: key derivation, checks, ciphertext
// against libgcrypt's SM4 under an independently derived key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/heap.h"
#include "facade/envelope_vectors.h"
#include "facade/facade_support.h"
#include "facade/oracle.h"

namespace facade_test {
namespace {

// --- get_hashCode and the stride ------------------------------------------

TEST(HashCode, WorkedValues) {
    struct Row {
        const char *text;
        int hash;
    } rows[] = {
        {"abc", 96354}, {"ABC", 64578}, {"abcdefg", -1206291356}, {"", 0}, {"a", 97},
    };
    for (const auto &row : rows) EXPECT_EQ(get_hashCode(uc(row.text)), row.hash) << row.text;
    EXPECT_EQ(static_cast<uint32_t>(get_hashCode(uc("abcdefg"))), 0xB8197464u);
    EXPECT_EQ(get_hashCode(nullptr), 0);
    // Bytes above 127 count as unsigned values.
    EXPECT_EQ(get_hashCode(uc("\xff")), 255);
    EXPECT_EQ(get_hashCode(uc("\x80\x01")), 128 * 31 + 1);
}

// A text whose byte at position i is i + 1, so that each picked character
// names its position.
std::string position_labelled(std::size_t len) {
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s += static_cast<char>(i + 1);
    return s;
}

std::vector<int> picked_positions(int rand, std::size_t len) {
    std::string s = position_labelled(len);
    unsigned char out[33];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(get_sm4key(rand, uc(s), out), 0);
    EXPECT_EQ(out[32], 0xEE) << "wrote beyond the 32 characters";
    std::vector<int> pos;
    for (int i = 0; i < 32; ++i) pos.push_back(out[i] - 1);
    return pos;
}

TEST(HashCode, StrideFromSignedHash) {
    struct Row {
        int rand;
        int stride;
    } rows[] = {
        {96354, 4},        // "abc"
        {64578, 3},        // "ABC"
        {-1206291356, 1},  // "abcdefg": magnitude, not the bit pattern (that would give 6)
        {INT_MIN, 3},      // magnitude 2^31
        {INT_MAX, 2},     {-7, 2}, {7, 2}, {5, 6}, {0, 6}, {1, 1}, {-4, 4},
    };
    for (const auto &row : rows) {
        // The first character picked sits at position stride.
        EXPECT_EQ(picked_positions(row.rand, 128)[0], row.stride) << row.rand;
    }
    // The worked texts through both functions.
    EXPECT_EQ(picked_positions(get_hashCode(uc("abc")), 128)[0], 4);
    EXPECT_EQ(picked_positions(get_hashCode(uc("ABC")), 128)[0], 3);
    EXPECT_EQ(picked_positions(get_hashCode(uc("abcdefg")), 128)[0], 1);
}

// Positions as runs start, start + step, ..., count of them.
struct Run {
    int start, step, count;
};
std::vector<int> runs(std::initializer_list<Run> list) {
    std::vector<int> out;
    for (const Run &r : list)
        for (int i = 0; i < r.count; ++i) out.push_back(r.start + i * r.step);
    return out;
}

TEST(HashCode, PositionTable) {
    struct Row {
        std::size_t len;
        int stride;
        std::vector<int> positions;
    };
    const Row rows[] = {
        {128, 1, runs({{1, 1, 32}})},
        {128, 2, runs({{2, 2, 32}})},
        {128, 3, runs({{3, 3, 32}})},
        {128, 4, runs({{4, 4, 31}, {1, 0, 1}})},
        {128, 6, runs({{6, 6, 21}, {1, 6, 11}})},
        {129, 1, runs({{1, 1, 32}})},
        {129, 2, runs({{2, 2, 32}})},
        {129, 3, runs({{3, 3, 32}})},
        {129, 4, runs({{4, 4, 32}})},  // the 32nd pick is 128, no wrap
        {129, 6, runs({{6, 6, 21}, {1, 6, 11}})},
        {130, 1, runs({{1, 1, 32}})},
        {130, 2, runs({{2, 2, 32}})},
        {130, 3, runs({{3, 3, 32}})},
        {130, 4, runs({{4, 4, 32}})},
        {130, 6, runs({{6, 6, 21}, {1, 6, 11}})},
    };
    for (const auto &row : rows) {
        const int rand = row.stride == 6 ? 5 : row.stride;
        EXPECT_EQ(picked_positions(rand, row.len), row.positions) << row.len << " chars, stride " << row.stride;
        EXPECT_EQ(picked_positions(-rand, row.len), row.positions) << "negative hash";
    }
}

TEST(HashCode, ShortTextNeverReadsPastTerminator) {
    // Reachable only through get_sm4key itself: the envelope refuses such
    // texts. The picks stay inside the text and its terminator.
    std::string s = "abc";
    unsigned char out[32];
    EXPECT_EQ(get_sm4key(4, uc(s), out), 0);
    EXPECT_EQ(out[0], 'b');
    EXPECT_EQ(out[1], 'c');
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(get_sm4key(1, nullptr, out), 0);
}

// --- the envelope against libgcrypt ----------------------------------------

std::string encrypt_text(std::string pub_key, Bytes plain) {
    std::string out(std::size_t(lengthEn64(int(plain.size() / 16 * 16 + 16))) + 1, '\x5a');
    const int n = sm4_ecb_encrypt_qz(uc(pub_key), plain.data(), int(plain.size()), uc(out));
    return written_text(std::move(out), n);
}

Bytes decrypt_text(std::string pub_key, std::string text, int *status = nullptr) {
    Bytes out(text.size() + 1, 0x5a);
    const int n = sm4_ecb_decrypt_qz(uc(pub_key), uc(text), int(text.size()), out.data());
    if (status) *status = n;
    if (n < 0) return {};
    EXPECT_EQ(out[std::size_t(n)], 0) << "terminator";
    out.resize(std::size_t(n));
    return out;
}

// A hex text of len characters whose hash gives the stride.
std::string text_with_stride(std::size_t len, int stride) {
    for (uint64_t seed = 1;; ++seed) {
        std::string s = hex_text(len, seed * 1000 + len);
        if (ref_stride(ref_hash(s)) == stride) return s;
    }
}

TEST(Envelope, MatchesLibgcryptUnderIndependentDerivation) {
    const std::size_t lens[] = {128, 129, 130, 131, 200, 1000};
    const int strides[] = {1, 2, 3, 4, 6};
    const std::size_t plain_lens[] = {1, 15, 16, 17, 32, 33, 100, 1029};
    for (std::size_t len : lens) {
        for (int stride : strides) {
            const std::string pub = text_with_stride(len, stride);
            const Bytes key = ref_envelope_key(pub);
            ASSERT_EQ(key.size(), 16u);
            for (std::size_t pl : plain_lens) {
                SCOPED_TRACE(testing::Message() << len << " chars, stride " << stride << ", " << pl << " bytes");
                const Bytes plain = mvt_test::pseudo_random_bytes(pl, pl * 7 + len);
                const std::string text = encrypt_text(pub, plain);
                // The test's own Base64 decoder against libgcrypt's ciphertext.
                EXPECT_EQ(b64_decode(text), gcry_sm4(key, {}, pad16(plain), true));
                EXPECT_EQ(text, ref_sm4_text(key, {}, plain));
                EXPECT_EQ(decrypt_text(pub, text), plain);
            }
        }
    }
}

TEST(Envelope, WholeTextEntersTheDerivation) {
    // Same first 128 characters, different tails: different keys.
    std::string a = text_with_stride(128, 1);
    std::string b = a + "0";
    std::string c = a + "00";
    Bytes plain = {1, 2, 3};
    const std::string ta = encrypt_text(a, plain), tb = encrypt_text(b, plain), tc = encrypt_text(c, plain);
    EXPECT_EQ(tb, ref_sm4_text(ref_envelope_key(b), {}, plain));
    EXPECT_EQ(tc, ref_sm4_text(ref_envelope_key(c), {}, plain));
    EXPECT_NE(ref_hash(a), ref_hash(b));
}

TEST(Envelope, LetterCase) {
    // Same key value in both cases: same stride gives the same key; other
    // strides pick other characters.
    int same = 0, differ = 0;
    for (uint64_t seed = 1; seed < 40 && (same == 0 || differ == 0); ++seed) {
        std::string upper = hex_text(128, seed), lower = upper;
        for (char &ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        for (char &ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        const Bytes plain = {'c', 'a', 's', 'e'};
        const std::string tu = encrypt_text(upper, plain), tl = encrypt_text(lower, plain);
        if (ref_stride(ref_hash(upper)) == ref_stride(ref_hash(lower))) {
            ++same;
            EXPECT_EQ(tu, tl);
            EXPECT_EQ(decrypt_text(lower, tu), plain);
        } else {
            ++differ;
            EXPECT_EQ(tl, ref_sm4_text(ref_envelope_key(lower), {}, plain));
            int status = 0;
            const Bytes back = decrypt_text(lower, tu, &status);
            EXPECT_TRUE(status < 0 || back != plain);
        }
    }
    EXPECT_GT(same, 0);
    EXPECT_GT(differ, 0);
}

TEST(Envelope, Lengths) {
    const std::string pub = text_with_stride(128, 3);
    struct Row {
        std::size_t plain_len;
        std::size_t text_len;
    } rows[] = {{1, 24}, {15, 24}, {16, 44}, {31, 44}, {32, 64}, {47, 64}, {48, 88}};
    for (const auto &row : rows) {
        const Bytes plain(row.plain_len, 0x61);
        const std::string text = encrypt_text(pub, plain);
        EXPECT_EQ(text.size(), row.text_len) << row.plain_len;
        EXPECT_EQ(decrypt_text(pub, text), plain);
    }
}

TEST(Envelope, ZeroBytesComeBackWhole) {
    const std::string pub = text_with_stride(128, 2);
    const Bytes plain = {0, 'a', 0, 0, 'b', 0};
    const std::string text = encrypt_text(pub, plain);
    std::string t = text;
    Bytes out(t.size(), 0x5a);
    EXPECT_EQ(sm4_ecb_decrypt_qz(uc(pub.c_str()), uc(t), int(t.size()), out.data()), 6);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), plain);
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[7], 0x5a) << "exactly a + 1 bytes are written";
}

TEST(Envelope, Deterministic) {
    const std::string pub = text_with_stride(130, 6);
    const Bytes plain = mvt_test::pseudo_random_bytes(77, 5);
    EXPECT_EQ(encrypt_text(pub, plain), encrypt_text(pub, plain));
}

TEST(Envelope, FixedVectors) {
    // The same constants are checked through the DLL under Wine and through
    // the Linux shared library (tests/dll).
    for (const auto &v : kEnvelopeVectors) {
        SCOPED_TRACE(v.pub_key);
        const Bytes plain(v.plain, v.plain + v.plain_len);
        EXPECT_EQ(ref_sm4_text(ref_envelope_key(v.pub_key), {}, plain), v.cipher)
            << "constant disagrees with libgcrypt";
        EXPECT_EQ(encrypt_text(v.pub_key, plain), v.cipher);
        EXPECT_EQ(decrypt_text(v.pub_key, v.cipher), plain);
    }
}

// --- status and message table ----------------------------------------------

TEST(Envelope, FailureTable) {
    static std::string pub = text_with_stride(128, 4);
    static std::string pub127 = pub.substr(0, 127);
    static std::string empty;
    static Bytes plain = {1, 2, 3};
    const Bytes key = ref_envelope_key(pub);
    // Decoded lengths and padding bytes that the SM4 step refuses.
    static std::string text20 = b64_encode(Bytes(20, 7));  // not a multiple of 16
    Bytes block(16, 0);
    block[15] = 17;
    static std::string pad17 = b64_encode(gcry_sm4(key, {}, block, true));  // last byte above 16
    block[15] = 16;
    static std::string pad16only = b64_encode(gcry_sm4(key, {}, block, true));  // 16 >= decoded 16
    Bytes blocks(3088, 1);
    blocks.back() = 17;
    static std::string long17 = b64_encode(gcry_sm4(key, {}, blocks, true));

    auto enc = [](unsigned char *k, unsigned char *p, int len, bool null_out) {
        return [=](unsigned char *out) { return sm4_ecb_encrypt_qz(k, p, len, null_out ? nullptr : out); };
    };
    auto dec = [](unsigned char *k, const char *text, int len, bool null_out) {
        return [=](unsigned char *out) { return sm4_ecb_decrypt_qz(k, uc(text), len, null_out ? nullptr : out); };
    };
    auto dect = [](unsigned char *k, std::string *text) {
        return [=](unsigned char *out) { return sm4_ecb_decrypt_qz(k, uc(*text), int(text->size()), out); };
    };
    const char *kPubNull = "pub_key参数传入错误，不能为NULL!";
    const char *kPubShort = "pub_key参数传入错误，长度不为128!";

    expect_failures({
        // Encryption, in check order: each row also breaks every later check.
        {"enc null pub_key first", enc(nullptr, nullptr, -1, true), -3003, kPubNull},
        {"enc empty pub_key", enc(uc(empty), nullptr, 0, true), -3005, kPubShort},
        {"enc 127 chars before nulls", enc(uc(pub127), nullptr, 0, true), -3005, kPubShort},
        {"enc null plain before length", enc(uc(pub), nullptr, 0, false), -3000, kNull},
        {"enc null cipher before length", enc(uc(pub), uc(plain), -1, true), -3000, kNull},
        {"enc plain_len 0", enc(uc(pub), uc(plain), 0, false), -3002, kPlainLen},
        {"enc plain_len -1", enc(uc(pub), uc(plain), -1, false), -3002, kPlainLen},
        {"enc plain_len INT_MIN", enc(uc(pub), uc(plain), INT_MIN, false), -3002, kPlainLen},
        // L = 1610612736 gives a text of 2147483648 characters.
        {"enc plain_len too large", enc(uc(pub), uc(plain), 1610612720, false), -3012, kTooLong},
        {"enc plain_len INT_MAX", enc(uc(pub), uc(plain), INT_MAX, false), -3012, kTooLong},
        // Decryption.
        {"dec null pub_key first", dec(nullptr, nullptr, -1, true), -3003, kPubNull},
        {"dec 127 chars before nulls", dec(uc(pub127), nullptr, 0, true), -3005, kPubShort},
        {"dec null cipher before length", dec(uc(pub), nullptr, 0, false), -3000, kNull},
        {"dec null plain before length", dec(uc(pub), "AAAA", -1, true), -3000, kNull},
        {"dec cipher_len 0", dec(uc(pub), "AAAA", 0, false), -3002, kCipherLen},
        {"dec cipher_len -4", dec(uc(pub), "AAAA", -4, false), -3002, kCipherLen},
        {"dec line feed", dec(uc(pub), "Zm9v\n", 5, false), -3, kB64},
        {"dec space", dec(uc(pub), "Zm9v Zm9v", 9, false), -3, kB64},
        {"dec minus", dec(uc(pub), "Zm9-", 4, false), -3, kB64},
        {"dec underscore", dec(uc(pub), "Zm9_", 4, false), -3, kB64},
        {"dec byte 0x80", dec(uc(pub), "Zm9\x80", 4, false), -3, kB64},
        {"dec zero byte inside", dec(uc(pub), "Zm\0v", 4, false), -3, kB64},
        {"dec three =", dec(uc(pub), "Z===", 4, false), -2, kB64},
        {"dec letter after =", dec(uc(pub), "Zg=a", 4, false), -4, kB64},
        // A partial last group used to decode to nothing (-1, nothing to
        // decrypt); it is refused as Base64 now, as are bits under '='.
        {"dec AAA: a partial group", dec(uc(pub), "AAA", 3, false), -5, kB64},
        {"dec bits under =", dec(uc(pub), "Zh==", 4, false), -6, kB64},
        {"dec 20 bytes", dect(uc(pub), &text20), -3014, kSm4Dec},
        {"dec last byte 17", dect(uc(pub), &pad17), -3005, kSm4Dec},
        {"dec padding 16 of 16", dect(uc(pub), &pad16only), -3006, kSm4Dec},
        // Past the first run of 3072 bytes the runs before the last are
        // decrypted in place: a refused padding wipes them.
        {"dec 193 blocks, last byte 17", dect(uc(pub), &long17), -3005, kSm4Dec, 3072},
    });
}

TEST(Envelope, SuccessKeepsLastMessage) {
    std::string pub = text_with_stride(128, 1);
    Bytes plain = {9};
    unsigned char out[32];
    EXPECT_EQ(sm4_ecb_encrypt_qz(nullptr, plain.data(), 1, out), -3003);
    const char *before = pubErrmsg;
    EXPECT_EQ(sm4_ecb_encrypt_qz(uc(pub), plain.data(), 1, out), 24);
    EXPECT_EQ(pubErrmsg, before);
}

// Neither direction takes heap memory: encryption runs through a stack
// buffer, decryption decodes and decrypts in the caller's buffer.
TEST(Envelope, HeapFailure) {
    std::string pub = text_with_stride(128, 2);
    Bytes plain(40, 3);
    std::string text = encrypt_text(pub, plain);
    struct Op {
        const char *name;
        std::function<int(unsigned char *)> call;
        std::size_t requests;
    } ops[] = {
        {"encrypt", [&](unsigned char *out) { return sm4_ecb_encrypt_qz(uc(pub), plain.data(), 40, out); }, 0},
        {"decrypt", [&](unsigned char *out) { return sm4_ecb_decrypt_qz(uc(pub), uc(text), int(text.size()), out); },
         0},
    };
    for (auto &op : ops) {
        std::vector<unsigned char> out(256, kPattern);
        mvt::test_seam::fail_heap_request(0);
        ASSERT_GT(op.call(out.data()), 0);
        EXPECT_EQ(mvt::test_seam::fail_heap_request(0), op.requests) << op.name;
        expect_each_heap_failure(op.name, op.requests, out, op.call, [](std::size_t, int r) {
            EXPECT_EQ(r, -3013);
            EXPECT_STREQ(pubErrmsg, "内存分配失败!");
        });
    }
}

TEST(Envelope, ConcurrentFailuresAreDefined) {
    // Each thread fails with its own message; afterwards pubErrmsg holds one
    // of them (run under ThreadSanitizer this is also race-free).
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            unsigned char out[8];
            for (int i = 0; i < 200; ++i) {
                if (t % 2)
                    (void)sm4_ecb_encrypt_qz(nullptr, out, 1, out);
                else
                    (void)sm4_ecb_decrypt_qz(uc("short"), out, 1, out);
            }
        });
    }
    for (auto &th : threads) th.join();
    const std::string m = last_message();
    EXPECT_TRUE(m == "pub_key参数传入错误，不能为NULL!" || m == "pub_key参数传入错误，长度不为128!") << m;
}

TEST(Messages, FullWidthPunctuationBytes) {
    // Written as bytes so that no editor can normalise them: U+FF0C is
    // EF BC 8C, U+FF01 is EF BC 81.
    unsigned char out[8];
    EXPECT_EQ(sm4_ecb_encrypt_qz(nullptr, out, 1, out), -3003);
    EXPECT_STREQ(pubErrmsg,
                 "pub_key\xe5\x8f\x82\xe6\x95\xb0\xe4\xbc\xa0\xe5\x85\xa5\xe9\x94\x99\xe8\xaf\xaf"
                 "\xef\xbc\x8c\xe4\xb8\x8d\xe8\x83\xbd\xe4\xb8\xba"
                 "NULL!");
    std::string pub = text_with_stride(128, 1);
    EXPECT_EQ(sm4_ecb_decrypt_qz(uc(pub), uc("A A="), 4, out), -3);
    EXPECT_STREQ(pubErrmsg, "base64\xe8\xa7\xa3\xe7\xa0\x81\xe5\xa4\xb1\xe8\xb4\xa5\xef\xbc\x81");
    unsigned char plain[16];
    EXPECT_EQ(sm4_ecb_decrypt_qz(uc(pub), uc("AAAAAAAAAAAAAAAAAAAA"), 20, plain), -3014);  // 15 bytes
    EXPECT_STREQ(pubErrmsg, "sm4\xe8\xa7\xa3\xe5\xaf\x86\xe5\xa4\xb1\xe8\xb4\xa5!");
}

}  // namespace
}  // namespace facade_test
