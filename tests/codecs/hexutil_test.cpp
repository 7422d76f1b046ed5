// Hex codec: the digit rule for every character pair, the documented cases
// (non-hex characters included), HexToStr against printf's %02X.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ct.h"
#include "morvetilcane.h"

namespace {

// The rule written the obvious way: ASCII upper-casing, (u - 0x30) as a
// signed byte, minus 7 above 9.
unsigned ref_nibble(unsigned c) {
    unsigned u = (c >= 'a' && c <= 'z') ? c - 32 : c;
    int s = static_cast<signed char>(static_cast<unsigned char>(u - 0x30));
    if (s > 9) s -= 7;
    return static_cast<unsigned char>(s);
}

struct HexCase {
    const char *text;  // 2 * bytes.size() characters
    std::vector<uint8_t> bytes;
};

TEST(StrToHex, Cases) {
    const HexCase cases[] = {
        {"0aFf", {0x0A, 0xFF}},
        {"0AFF", {0x0A, 0xFF}},
        {"0123456789abcdefABCDEF", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}},
        {"zz", {0x53}},
        {"GG", {0x10}},
        {"  ", {0xF0}},
        {"gg", {0x10}},
        {"0x", {0x21}},        // 'x' -> 'X' = 0x58: 0x28 - 7 = 0x21
        {"::", {0x33}},        // ':' -> 10 - 7 = 3
        {"\xB0\xFF", {0xCF}},  // 0xB0 -> 0x80 (negative, kept), 0xFF -> 0xCF
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> out(c.bytes.size() + 1, 0xA5);
        StrToHex(out.data(), reinterpret_cast<unsigned char *>(const_cast<char *>(c.text)),
                 static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes);
        EXPECT_EQ(out.back(), 0xA5) << "wrote beyond nLen bytes";
    }
}

TEST(StrToHex, EveryPairFollowsTheRule) {
    std::vector<unsigned char> text(2 * 256 * 256);
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b) {
            text[2 * (a * 256 + b)] = static_cast<unsigned char>(a);
            text[2 * (a * 256 + b) + 1] = static_cast<unsigned char>(b);
        }
    std::vector<unsigned char> out(256 * 256);
    StrToHex(out.data(), text.data(), 256 * 256);
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b)
            ASSERT_EQ(out[a * 256 + b], static_cast<unsigned char>(16 * ref_nibble(a) + ref_nibble(b)))
                << "pair " << a << "," << b;
}

TEST(StrToHex, ReadsPastAZeroByte) {
    unsigned char text[] = {'1', 0, '2', '3'};
    unsigned char out[2] = {0, 0};
    StrToHex(out, text, 2);
    EXPECT_EQ(out[0], 0xE0);  // '1' -> 1, zero byte -> 0xD0: 0x10 + 0xD0
    EXPECT_EQ(out[1], 0x23);
}

TEST(StrToHex, NonPositiveLengthWritesNothing) {
    unsigned char text[] = "00";
    unsigned char out = 0xA5;
    StrToHex(&out, text, 0);
    StrToHex(&out, text, -1);
    EXPECT_EQ(out, 0xA5);
}

TEST(HexToStr, Cases) {
    unsigned char in[] = {0x0A, 0xFF};
    unsigned char out[6];
    std::memset(out, 0xA5, sizeof out);
    HexToStr(out, in, 2);
    EXPECT_EQ(std::memcmp(out, "0AFF", 5), 0);  // with the terminator
    EXPECT_EQ(out[5], 0xA5);

    HexToStr(out, in, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 'A');

    std::memset(out, 0xA5, sizeof out);
    HexToStr(out, in, -1);
    EXPECT_EQ(out[0], 0xA5);
}

TEST(HexToStr, EveryByteIsUpperCaseAndRoundTrips) {
    unsigned char in[256];
    for (int i = 0; i < 256; ++i) in[i] = static_cast<unsigned char>(i);
    unsigned char text[513];
    HexToStr(text, in, 256);
    for (int i = 0; i < 256; ++i) {
        char want[3];
        std::snprintf(want, sizeof want, "%02X", i);
        ASSERT_EQ(std::string(reinterpret_cast<char *>(text) + 2 * i, 2), want);
    }
    EXPECT_EQ(text[512], 0);
    unsigned char back[256];
    StrToHex(back, text, 256);
    EXPECT_EQ(std::memcmp(back, in, 256), 0);
}

// Key texts are secrets: with MVT_CONSTTIME_CHECK under Valgrind memcheck,
// a branch or address depending on them is reported. Elsewhere a round trip.
TEST(HexCodec, SecretTextUnderMemcheck) {
    unsigned char text[] = "0123456789abcdefABCDEFzz  GG\x80\xff";
    const int n = static_cast<int>(sizeof text - 1) / 2;
    unsigned char bytes[32], again[65], want[65];
    CONSTTIME_SECRET(text, sizeof text);
    StrToHex(bytes, text, n);
    HexToStr(again, bytes, n);
    CONSTTIME_DECLASSIFY(text, sizeof text);
    CONSTTIME_DECLASSIFY(again, sizeof again);
    for (int i = 0; i < n; ++i)
        std::snprintf(reinterpret_cast<char *>(want) + 2 * i, 3, "%02X",
                      (16 * ref_nibble(text[2 * i]) + ref_nibble(text[2 * i + 1])) & 0xFF);
    EXPECT_EQ(std::memcmp(again, want, 2 * static_cast<std::size_t>(n) + 1), 0);
}

// In place: HexToStr used to give wrong text when pbDest was pbSrc (it wrote
// characters over bytes not yet read); it now encodes from the last byte
// back. StrToHex reads two characters before it writes their byte.
TEST(HexCodec, InPlace) {
    for (int n : {1, 2, 3, 31, 32, 100}) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i * 37 + 5);
        std::vector<unsigned char> want(2 * bytes.size() + 1), buf(2 * bytes.size() + 1);
        HexToStr(want.data(), bytes.data(), n);
        std::memcpy(buf.data(), bytes.data(), bytes.size());
        HexToStr(buf.data(), buf.data(), n);
        EXPECT_EQ(buf, want) << n;
        StrToHex(buf.data(), buf.data(), n);
        EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + n), bytes) << n;
    }
}

TEST(Test12, PrintsTheFixedText) {
    testing::internal::CaptureStdout();
    test12();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "test12222/n---------------------/n");
}

}  // namespace
