// Base64 codec: RFC 4648 section 10 vectors, the documented worked values and
// decoder codes, the branch-free helpers against their tables, and random
// cross-checks against straightforward reference coders written below, on
// every path (AVX2, SSSE3, portable) the processor has.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/base64_kernels.h"
#include "common/cpu.h"
#include "common/ct.h"
#include "morvetilcane.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Indexed by the 6-bit value. The array also holds the literal's closing zero at index 64, which
// ref_value has to keep out of its search.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// ---- Reference coders: the rules transcribed directly, with branches. ----

std::string ref_encode(const Bytes &in) {
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        // Three bytes form one 24-bit word, cut into four 6-bit indices from the top. "foo" is
        // 0x666F6F, which splits into 25, 38, 61, 47 and gives "Zm9v".
        const uint32_t w = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        for (int k = 3; k >= 0; --k) out += kAlphabet[(w >> (6 * k)) & 63];
    }
    // One byte left: its 8 bits fill one character and the top two bits of the next. 'f' (0x66)
    // gives 25 and 0x20 = 32, so "Zg==". When the length is a multiple of 3, neither branch runs
    // and no '=' is added.
    if (in.size() - i == 1) {
        out += kAlphabet[in[i] >> 2];
        out += kAlphabet[(in[i] << 4) & 0x30];
        out += "==";
    } else if (in.size() - i == 2) {
        out += kAlphabet[in[i] >> 2];
        // The middle character joins the low 4 bits of the first byte to the high 4 of the second.
        // For "fo" it is 0x20 | 0x06 = 38, 'm', and the last character takes the remaining 4 bits,
        // 0x3C = 60, '8'.
        out += kAlphabet[((in[i] << 4) & 0x30) | (in[i + 1] >> 4)];
        out += kAlphabet[(in[i + 1] << 2) & 0x3C];
        out += '=';
    }
    return out;
}

int ref_value(uint8_t c) {  // 0..63, 64 for '=', 127 otherwise
    if (c == '=') return 64;
    // strchr also matches the closing zero of the string, so without the test a zero byte would
    // get the value 64, the one that stands for '='.
    const char *p = c != 0 ? std::strchr(kAlphabet, c) : nullptr;
    return p != nullptr ? static_cast<int>(p - kAlphabet) : 127;
}

// The bits of the last character before '=' that no byte holds: its low 4
// bits before "==", its low 2 bits before "=".
bool pad_bits_set(const Bytes &in) {
    const std::size_t n = in.size();
    if (in[n - 1] != '=') return false;
    if (in[n - 2] == '=') return (ref_value(in[n - 3]) & 0x0F) != 0;
    return (ref_value(in[n - 2]) & 0x03) != 0;
}

// Returns the code (< 0) or the byte count with the bytes in out. The
// character checks come first, in text order; then a length that is not a
// multiple of 4 (-5) and bits set under the padding (-6).
int ref_decode(const Bytes &in, Bytes &out) {
    out.clear();
    int pads = 0;
    for (uint8_t c : in) {
        if (c == '=' && ++pads > 2) return -2;
        if (c >= 128 || ref_value(c) == 127) return -3;
        if (ref_value(c) < 64 && pads > 0) return -4;
    }
    if (in.size() % 4 != 0) return -5;
    if (!in.empty() && pad_bits_set(in)) return -6;
    unsigned j = 3, n = 0;
    uint32_t x = 0;
    for (uint8_t c : in) {
        const int v = ref_value(c);
        if (v == 64) --j;
        x = (x << 6) | (v & 0x3F);
        if (++n == 4) {
            n = 0;
            if (j > 0) out.push_back(static_cast<uint8_t>(x >> 16));
            if (j > 1) out.push_back(static_cast<uint8_t>(x >> 8));
            if (j > 2) out.push_back(static_cast<uint8_t>(x));
        }
    }
    return static_cast<int>(out.size());
}

// ---- Calls through the public API with sentinels around the output. ----

constexpr uint8_t kSentinel = 0xA5;
// Extra bytes behind the largest output a call may produce. They must still hold kSentinel
// afterwards, which exposes a vector store that runs past the end.
constexpr std::size_t kGuard = 8;

struct Result {
    int32_t ret;
    Bytes out;       // the bytes the call changed (prefix up to the last change)
    bool untouched;  // no byte of the buffer changed
};

// len is passed apart from the vector so that negative lengths can be tried. The buffer holds the
// characters, the terminating zero and the guard: 4 + 1 + 8 = 13 bytes for len = 1.
Result call_encode(const Bytes &in, int32_t len) {
    Bytes buf(static_cast<std::size_t>(lengthEn64(len < 0 ? 0 : len)) + 1 + kGuard, kSentinel);
    Result r;
    r.ret = iBase64Encode(in.data(), len, buf.data());
    r.untouched = true;
    for (uint8_t b : buf) r.untouched = r.untouched && b == kSentinel;
    // The buffer is handed back whole, guard included. Callers take the first ret bytes as the
    // result and compare the bytes behind them with kSentinel.
    r.out = buf;
    return r;
}

Result call_decode(const Bytes &in, int32_t len) {
    // Room for complete groups only: 6 characters get 3 bytes and then the guard, so output for
    // the partial group would land in the guard. No terminator is counted, because the decoder
    // writes none.
    Bytes buf(3 * static_cast<std::size_t>(len < 0 ? 0 : len / 4) + kGuard, kSentinel);
    Result r;
    r.ret = iBase64Decode(in.data(), len, buf.data());
    r.untouched = true;
    for (uint8_t b : buf) r.untouched = r.untouched && b == kSentinel;
    r.out = buf;
    return r;
}

// Checks one text: code, count, bytes, nothing else written.
void expect_decode_like_reference(const Bytes &text) {
    // The text must not be empty: the decoder returns -1 for length 0, while ref_decode returns 0.
    // A failed ASSERT leaves this helper only, and the caller goes on with its next text.
    Bytes want;
    const int want_ret = ref_decode(text, want);
    const Result got = call_decode(text, static_cast<int32_t>(text.size()));
    ASSERT_EQ(got.ret, want_ret);
    // Not only errors but also a count of 0 must leave the buffer alone.
    if (want_ret <= 0) {
        ASSERT_TRUE(got.untouched);
        return;
    }
    ASSERT_EQ(Bytes(got.out.begin(), got.out.begin() + want_ret), want);
    // With '=' in the text the result is shorter than the room for it. Those spare bytes must keep
    // the sentinel as well, so zeros written in place of the pads would fail here.
    for (std::size_t i = static_cast<std::size_t>(want_ret); i < got.out.size(); ++i)
        ASSERT_EQ(got.out[i], kSentinel) << "byte " << i << " written beyond the result";
}

const char *path_name(int p) {
#if defined(MVT_BASE64_NEON)
    return p == 1 ? "NEON" : "portable";
#else
    switch (p) {
        case 3:
            return "AVX-512 VBMI";
        case 2:
            return "AVX2";
        case 1:
            return "SSSE3";
        default:
            return "portable";
    }
#endif
}

// Runs body on every path this processor has: AVX-512 VBMI, AVX2, SSSE3 (or
// NEON), portable.
template <typename F>
void on_all_paths(F body) {
    for (int p = static_cast<int>(mvt::codec::base64::best_level(mvt::cpu::test_seam::detected())); p >= 0; --p) {
        mvt::cpu::test_seam::disable(
            mvt::codec::base64::test_seam::features_above(static_cast<mvt::codec::base64::Level>(p)));
        SCOPED_TRACE(std::string("path ") + path_name(p));
        body();
    }
    mvt::cpu::test_seam::disable(0);
}

// ---- Known answers. ----

TEST(Base64, Rfc4648Section10) {
    // Lengths 1 to 6 cover each remainder modulo 3, with and without a full group before it. The
    // RFC's empty vector is not here because length 0 returns -1.
    const std::pair<const char *, const char *> vectors[] = {
        {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    on_all_paths([&] {
        for (const auto &[plain, text] : vectors) {
            SCOPED_TRACE(plain);
            const Bytes in = bytes_of(plain);
            const Result enc = call_encode(in, static_cast<int32_t>(in.size()));
            ASSERT_EQ(enc.ret, static_cast<int32_t>(std::strlen(text)));
            EXPECT_EQ(std::string(enc.out.begin(), enc.out.begin() + enc.ret), text);
            EXPECT_EQ(enc.out[static_cast<std::size_t>(enc.ret)], 0);
            const Bytes t = bytes_of(text);
            const Result dec = call_decode(t, static_cast<int32_t>(t.size()));
            ASSERT_EQ(dec.ret, static_cast<int32_t>(in.size()));
            EXPECT_EQ(Bytes(dec.out.begin(), dec.out.begin() + dec.ret), in);
        }
    });
}

TEST(Base64, EncodeWorkedValues) {
    struct Case {
        Bytes in;
        const char *text;
    };
    // The last two cases reach the end of the alphabet: FF FF FF is four times index 63, and FB EF
    // BE is 111110 four times, index 62.
    const Case cases[] = {{{0x00}, "AA=="},
                          {{0x00, 0x00}, "AAA="},
                          {{0x00, 0x00, 0x00}, "AAAA"},
                          {{0xFF, 0xFF, 0xFF}, "////"},
                          {{0xFB, 0xEF, 0xBE}, "++++"}};
    on_all_paths([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text);
            const Result r = call_encode(c.in, static_cast<int32_t>(c.in.size()));
            ASSERT_EQ(r.ret, 4);
            EXPECT_EQ(std::string(r.out.begin(), r.out.begin() + 4), c.text);
            EXPECT_EQ(r.out[4], 0);
            // One group takes 4 characters and the terminator, so index 5 is the first byte that
            // must not change.
            EXPECT_EQ(r.out[5], kSentinel);
        }
    });
}

TEST(Base64, EncodeArguments) {
    const Bytes in = {1, 2, 3};
    uint8_t out[8];
    std::memset(out, kSentinel, sizeof out);
    EXPECT_EQ(iBase64Encode(nullptr, 3, out), -1);
    EXPECT_EQ(iBase64Encode(in.data(), 3, nullptr), -1);
    EXPECT_EQ(iBase64Encode(in.data(), 0, out), -1);
    EXPECT_EQ(out[0], kSentinel);
    // Beyond 1610612733 bytes the count has no int32 value: refused, nothing
    // written and nothing read.
    EXPECT_EQ(iBase64Encode(in.data(), 1610612734, out), -1);
    // 1610612733 bytes are 536870911 groups, or 2147483644 characters. One byte more needs
    // 2147483648, which is INT32_MAX + 1.
    EXPECT_EQ(iBase64Encode(in.data(), INT32_MAX, out), -1);
    EXPECT_EQ(out[0], kSentinel);
    // A negative length writes only the terminator.
    EXPECT_EQ(iBase64Encode(in.data(), -1, out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], kSentinel);
    // The previous call left a zero here; restoring the sentinel makes the next check show a new
    // write.
    out[0] = kSentinel;
    EXPECT_EQ(iBase64Encode(in.data(), INT32_MIN, out), 0);
    EXPECT_EQ(out[0], 0);
}

// text is a std::string so that a case can contain a zero byte; its length then comes from the
// object, not from a search for the end.
struct DecodeCase {
    std::string text;
    int32_t ret;
    std::string bytes;  // when ret > 0
};

TEST(Base64, DecodeWorkedValuesAndCodes) {
    using namespace std::string_literals;
    const DecodeCase cases[] = {
        {"Zm9v\n", -3, ""},
        {"Z===", -2, ""},
        {"Zg=a", -4, ""},
        {"Zg==", 1, "f"},
        {"Zm8=", 2, "fo"},
        {"Zm9vZg==", 4, "foof"},
        {"Zm9=Y", -4, ""},
        {"===", -2, ""},
        {"=A", -4, ""},
        {" Zg==", -3, ""},
        {"Zg== ", -3, ""},
        {"Zm9v\r\n", -3, ""},
        {"Zm9v\t", -3, ""},
        {"Zm\0v"s, -3, ""},
        {"Zm9v\x80", -3, ""},
        {"Zm9v\xFF", -3, ""},
        {"Zm-v", -3, ""},
        {"Zm_v", -3, ""},
        {"A\x80==", -3, ""},   // the bad character comes first
        {"A==\x80", -3, ""},   // after two '=', a bad character is still -3
        {"A===\x80", -2, ""},  // the third '=' comes first
        {"AA=A==", -4, ""},    // 'A' after '=' precedes the third '='
        {"Zg==A", -4, ""},
        {"Zg==\n", -3, ""},
        {"====", -2, ""},
        // A last group of 1 to 3 characters, padded or not, is refused: no
        // character is dropped silently (these decoded to fewer bytes before).
        {"QUJDRA", -5, ""},
        {"Zm9vYg", -5, ""},
        {"Zg=", -5, ""},
        {"AAA", -5, ""},
        {"Zm9v=", -5, ""},
        {"Zm9v==", -5, ""},
        {"AAA==", -5, ""},
        {"==", -5, ""},
        {"A", -5, ""},
        {"AA", -5, ""},
        {"Zm9vY", -5, ""},
        {"Zm9v\n=", -3, ""},
        {"QUJDRA==", 4, "ABCD"},
        {"QUJDRA=", -5, ""},
        // Bits under the padding must be zero: one text per byte string.
        {"Zh==", -6, ""},
        {"Zm9=", -6, ""},
        {"QUJDRB==", -6, ""},
        {"AB==", -6, ""},
        {"AAB=", -6, ""},
        {"AAD=", -6, ""},
        {"A/==", -6, ""},
        {"AQ==", 1, "\x01"},
        {"AAE=", 2, "\0\x01"s},
        {"AAA=", 2, "\0\0"s},
        {"AA==", 1, "\0"s},
    };
    on_all_paths([&] {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.text));
            const Bytes t = bytes_of(c.text);
            const Result r = call_decode(t, static_cast<int32_t>(t.size()));
            ASSERT_EQ(r.ret, c.ret);
            if (c.ret > 0) {
                EXPECT_EQ(std::string(r.out.begin(), r.out.begin() + r.ret), c.bytes);
                EXPECT_EQ(r.out[static_cast<std::size_t>(r.ret)], kSentinel);
            } else {
                EXPECT_TRUE(r.untouched);
            }
            expect_decode_like_reference(t);
        }
    });
}

TEST(Base64, DecodeArguments) {
    const Bytes t = bytes_of("Zm9v");
    uint8_t out[4];
    std::memset(out, kSentinel, sizeof out);
    EXPECT_EQ(iBase64Decode(nullptr, 4, out), -1);
    EXPECT_EQ(iBase64Decode(t.data(), 4, nullptr), -1);
    EXPECT_EQ(iBase64Decode(t.data(), 0, out), -1);
    // A negative length returns 0 as in the encoder, but here nothing at all is written, not even
    // a zero.
    EXPECT_EQ(iBase64Decode(t.data(), -1, out), 0);
    EXPECT_EQ(iBase64Decode(t.data(), INT32_MIN, out), 0);
    for (uint8_t b : out) EXPECT_EQ(b, kSentinel);
}

TEST(Base64, LengthEn64) {
    // The expected values follow 4 * ((n + 2) / 3), with division that truncates toward zero: 16
    // gives 18 / 3 = 6 groups and 24, while -5 gives -3 / 3 = -1 and -4. A product outside int32
    // becomes -1.
    const std::pair<int32_t, int32_t> cases[] = {
        {16, 24},
        {32, 44},
        {64, 88},
        {0, 0},
        {1, 4},
        {2, 4},
        {3, 4},
        {4, 8},
        // Truncation toward zero for negative lengths.
        {-1, 0},
        {-2, 0},
        {-3, 0},
        {-4, 0},
        {-5, -4},
        {-6, -4},
        {-8, -8},
        // The largest input with an int32 result, and beyond it -1 (no other
        // input gives -1: every formula value is a multiple of 4).
        {1610612733, 2147483644},
        {1610612734, -1},
        {INT32_MAX, -1},
        {-1610612740, -2147483648},
        {-1610612741, -1},
        {INT32_MIN, -1},
    };
    for (const auto &[n, want] : cases) EXPECT_EQ(lengthEn64(n), want) << "n = " << n;
}

// ---- The branch-free helpers and the arithmetic mapping. ----

TEST(Base64Internal, ArithmeticMappingMatchesTheAlphabet) {
    using namespace mvt::codec;
    EXPECT_EQ(std::memcmp(base64_enc_map, kAlphabet, 64), 0);
    for (uint32_t v = 0; v < 64; ++v) EXPECT_EQ(base64_char_of(v), static_cast<uint8_t>(kAlphabet[v])) << "v = " << v;
    // The character classes every decoder path takes its values from.
    for (uint32_t c = 0; c < 256; ++c) {
        const base64::CharClass k = base64::classify(c);
        const uint32_t other = ~(k.alpha | k.pad);
        const int value = static_cast<int>((k.value & k.alpha) | (64u & k.pad) | (127u & other));
        EXPECT_EQ(value, c < 128 ? ref_value(static_cast<uint8_t>(c)) : 127) << "c = " << c;
    }
}

// ---- Random cross-checks against the reference coders. ----

Bytes random_bytes(std::mt19937 &rng, std::size_t n) {
    // The generator is taken by reference, so successive calls continue one sequence. Tests seed
    // it with constants, which makes a failing input repeatable.
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Lengths 0..200 plus a few that exercise the long SIMD loops and their tails.
std::vector<std::size_t> test_lengths() {
    // Length 0 is included, and both coders answer it with -1, so each test skips it or handles it
    // apart.
    std::vector<std::size_t> v;
    for (std::size_t n = 0; n <= 200; ++n) v.push_back(n);
    for (std::size_t n : {255, 256, 257, 383, 384, 385, 1000, 1023, 1024, 1025, 4099}) v.push_back(n);
    return v;
}

TEST(Base64, EncoderMatchesReference) {
    on_all_paths([] {
        std::mt19937 rng(20240601);
        for (std::size_t n : test_lengths()) {
            if (n == 0) continue;
            for (int rep = 0; rep < 3; ++rep) {
                const Bytes in = random_bytes(rng, n);
                const std::string want = ref_encode(in);
                const Result r = call_encode(in, static_cast<int32_t>(n));
                ASSERT_EQ(r.ret, static_cast<int32_t>(want.size())) << "n = " << n;
                ASSERT_EQ(r.ret, lengthEn64(static_cast<int32_t>(n)));
                ASSERT_EQ(std::string(r.out.begin(), r.out.begin() + r.ret), want) << "n = " << n;
                ASSERT_EQ(r.out[static_cast<std::size_t>(r.ret)], 0);
                // Index ret holds the terminator; the guard check starts one byte later.
                for (std::size_t i = static_cast<std::size_t>(r.ret) + 1; i < r.out.size(); ++i)
                    ASSERT_EQ(r.out[i], kSentinel);
            }
        }
    });
}

// Valid texts (encodings, optionally with a partial group of alphabet
// characters or '=' appended) and mutants with bad characters, '=' or
// alphabet characters put in random places.
TEST(Base64, DecoderMatchesReference) {
    on_all_paths([] {
        std::mt19937 rng(7);
        // A mix of '=', bad characters and valid ones. '-' and '_' belong to the URL-safe alphabet
        // and must be refused here.
        const uint8_t specials[] = {'=', '\n', '\r', ' ', 0, '-', '_', 0x80, 0xFF, 0xC3, '.', 'A', '/', '+', '9'};
        for (std::size_t n : test_lengths()) {
            // A text of exactly n characters built from an encoding.
            const std::size_t reps = n <= 200 ? 12 : 4;
            for (std::size_t rep = 0; rep < reps; ++rep) {
                // The encoding is longer than n and its '=' lie beyond the cut, so text holds
                // alphabet characters only. For n = 6 it encodes 7 bytes into 12 characters and
                // keeps the first 6.
                std::string enc = ref_encode(random_bytes(rng, (n * 3) / 4 + 3));
                Bytes text(enc.begin(), enc.begin() + static_cast<std::ptrdiff_t>(std::min(n, enc.size())));
                while (text.size() < n) text.push_back(static_cast<uint8_t>(kAlphabet[rng() % 64]));
                SCOPED_TRACE("n = " + std::to_string(n) + " rep " + std::to_string(rep));
                if (n == 0) {
                    const Result r = call_decode(text, 0);
                    ASSERT_EQ(r.ret, -1);
                    continue;
                }
                // Clean text, then padded endings.
                expect_decode_like_reference(text);
                // One or two pads are valid at any length; the third makes the reference answer
                // -2.
                for (std::size_t pads = 1; pads <= 3 && pads <= n; ++pads) {
                    Bytes t = text;
                    for (std::size_t k = 0; k < pads; ++k) t[n - 1 - k] = '=';
                    expect_decode_like_reference(t);
                }
                // One to three injected characters at random positions.
                for (int m = 0; m < 6; ++m) {
                    Bytes t = text;
                    const int count = 1 + static_cast<int>(rng() % 3);
                    // Positions may coincide and some specials are valid characters, so a mutant
                    // can still be a good text. The expected result therefore comes from
                    // ref_decode.
                    for (int k = 0; k < count; ++k) t[rng() % n] = specials[rng() % sizeof specials];
                    expect_decode_like_reference(t);
                }
                // Every byte value at one random position.
                if (rep == 0 && n <= 64) {
                    // The 256 values at this place include the whole alphabet, '=' and the bytes
                    // from 128 up, so both accepted and refused texts arise.
                    const std::size_t pos = rng() % n;
                    for (int c = 0; c < 256; ++c) {
                        Bytes t = text;
                        t[pos] = static_cast<uint8_t>(c);
                        expect_decode_like_reference(t);
                    }
                }
            }
        }
    });
}

TEST(Base64, RoundTrip) {
    on_all_paths([] {
        std::mt19937 rng(99);
        for (std::size_t n : test_lengths()) {
            if (n == 0) continue;
            const Bytes in = random_bytes(rng, n);
            const Result enc = call_encode(in, static_cast<int32_t>(n));
            // Cut to ret characters: the terminator behind them is not in the alphabet and would
            // turn the result into -3.
            const Bytes text(enc.out.begin(), enc.out.begin() + enc.ret);
            const Result dec = call_decode(text, enc.ret);
            ASSERT_EQ(dec.ret, static_cast<int32_t>(n));
            ASSERT_EQ(Bytes(dec.out.begin(), dec.out.begin() + dec.ret), in);
        }
    });
}

// With MVT_CONSTTIME_CHECK and under Valgrind memcheck, any branch or
// address that depends on the secret bytes is reported; only the decoder's
// result (code or length) is declassified inside the coder. Elsewhere this
// is a plain round trip on every path.
TEST(Base64, SecretDataUnderMemcheck) {
    // Created outside the body, so each path continues the sequence and works on different bytes.
    std::mt19937 rng(5);
    on_all_paths([&] {
        for (std::size_t n : {1, 2, 3, 47, 48, 49, 200, 1000}) {
            Bytes in = random_bytes(rng, n);
            Bytes text(static_cast<std::size_t>(lengthEn64(static_cast<int32_t>(n))) + 1);
            CONSTTIME_SECRET(in.data(), in.size());
            const int32_t len = iBase64Encode(in.data(), static_cast<int32_t>(n), text.data());
            // Marks the entire buffer, the terminator included, before the decoder sees it.
            CONSTTIME_SECRET(text.data(), text.size());  // the characters are secret too
            Bytes back(n + 3);
            int32_t got = iBase64Decode(text.data(), len, back.data());
            // A bad character and a '=' in the middle of secret text.
            Bytes bad = text;
            // n / 3 falls on a data character ahead of the padding, so the bad character is the
            // first failure and the code is -3.
            bad[n / 3] = '\n';
            // This call and the next reuse back after the good decode. Comparing back with in
            // afterwards thus also shows that failing calls left it unchanged.
            int32_t code = iBase64Decode(bad.data(), len, back.data() + 0);
            Bytes padded = text;
            // The second character of an encoding is from the alphabet, so a '=' in first place
            // fails there with -4.
            padded[0] = '=';
            int32_t code2 = iBase64Decode(padded.data(), len, back.data());
            // The checks below branch on these values, so they must be declassified first or
            // memcheck would report the test itself.
            CONSTTIME_DECLASSIFY(in.data(), in.size());
            CONSTTIME_DECLASSIFY(back.data(), back.size());
            CONSTTIME_DECLASSIFY(&got, sizeof got);
            CONSTTIME_DECLASSIFY(&code, sizeof code);
            CONSTTIME_DECLASSIFY(&code2, sizeof code2);
            ASSERT_EQ(got, static_cast<int32_t>(n));
            ASSERT_EQ(Bytes(back.begin(), back.begin() + got), in);
            ASSERT_EQ(code, -3);
            ASSERT_EQ(code2, -4);
        }
    });
}

// '=' and bad characters at every position, across the chunk boundaries of
// the vector paths (16 and 32 characters): each pattern's first failure.
TEST(Base64, FailuresAtEveryPosition) {
    struct Pattern {
        const char *chars;
        int32_t code;
    };
    // Each pattern contains its own failure, so the code does not depend on the text around it.
    const Pattern patterns[] = {
        {"===", -2}, {"=A", -4}, {"==A", -4}, {"=\n", -3}, {"==\x80", -3}, {"\x80===", -3}, {"=/", -4},
    };
    on_all_paths([&] {
        const std::size_t n = 100;
        Bytes base(n);
        // 7 and 64 have no common factor, so the first 64 characters use every alphabet character
        // once and the base text has no failure of its own.
        for (std::size_t i = 0; i < n; ++i) base[i] = static_cast<uint8_t>(kAlphabet[(i * 7) % 64]);
        for (const auto &pat : patterns) {
            const std::size_t plen = std::strlen(pat.chars);
            for (std::size_t p = 0; p + plen <= n; ++p) {
                Bytes t = base;
                std::memcpy(t.data() + p, pat.chars, plen);
                SCOPED_TRACE(testing::PrintToString(std::string(pat.chars)) + " at " + std::to_string(p));
                const Result r = call_decode(t, static_cast<int32_t>(n));
                ASSERT_EQ(r.ret, pat.code);
                // Even a failure in the last characters must leave the buffer untouched, so no
                // output of earlier chunks may have been stored.
                ASSERT_TRUE(r.untouched);
            }
        }
        // '=' only at the end: valid, two or three bytes fewer per pad as
        // the reference says, whatever the length.
        for (std::size_t len = 1; len <= n; ++len)
            for (std::size_t pads = 1; pads <= 2 && pads <= len; ++pads) {
                Bytes t(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(len));
                // The pads may straddle two groups: with len = 5 and two pads the first group is
                // three characters and one '=', giving 2 bytes, and the second '=' is a dropped
                // partial group.
                for (std::size_t k = 0; k < pads; ++k) t[len - 1 - k] = '=';
                expect_decode_like_reference(t);
            }
    });
}

// Two characters changed to '=' or a bad character anywhere in a text of
// four 64-character chunks and a tail: every path gives the portable path's
// code (the AVX-512 validation looks closely at two chunks only).
TEST(Base64, PairsOfChangesAcrossChunksEqualPortable) {
    const std::size_t n = 4 * 64 + 8;
    Bytes base(n);
    for (std::size_t i = 0; i < n; ++i) base[i] = static_cast<uint8_t>(kAlphabet[(i * 11) % 64]);
    const uint8_t marks[] = {'=', '\n', 0xBD};
    std::vector<Bytes> texts;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n && j <= i + 66; ++j)
            for (uint8_t a : marks)
                for (uint8_t b : {uint8_t{'='}, uint8_t{'A'}, uint8_t{'*'}}) {
                    Bytes t = base;
                    t[i] = a;
                    t[j] = b;
                    texts.push_back(std::move(t));
                }
    // Each text whole and without its last group.
    const int32_t lens[] = {static_cast<int32_t>(n), static_cast<int32_t>(n - 4)};
    std::vector<int32_t> want;
    mvt::cpu::test_seam::disable(mvt::codec::base64::test_seam::features_above(mvt::codec::base64::Level::portable));
    for (const Bytes &t : texts)
        for (int32_t len : lens) want.push_back(call_decode(t, len).ret);
    for (int p = 1; p <= static_cast<int>(mvt::codec::base64::best_level(mvt::cpu::test_seam::detected())); ++p) {
        mvt::cpu::test_seam::disable(
            mvt::codec::base64::test_seam::features_above(static_cast<mvt::codec::base64::Level>(p)));
        SCOPED_TRACE(path_name(p));
        for (std::size_t k = 0; k < texts.size(); ++k)
            for (std::size_t l = 0; l < 2; ++l) ASSERT_EQ(call_decode(texts[k], lens[l]).ret, want[2 * k + l]) << k;
    }
    mvt::cpu::test_seam::disable(0);
}

// The quick alphabet passes accept a text of alphabet characters whole (in
// whole blocks) and refuse one with any other character in those blocks: a
// pass that refused everything would go unseen, the exact checks decide
// alike.
#if defined(MVT_BASE64_X86)
TEST(Base64, AlphabetPrefixAcceptsAlphabetAndRefusesTheRest) {
    struct Pass {
        const char *name;
        mvt::codec::base64::Level needs;
        std::size_t block;
        std::size_t (*prefix)(const uint8_t *, std::size_t);
    };
    const Pass passes[] = {
        {"AVX2", mvt::codec::base64::Level::avx2, 32, mvt::codec::base64::alphabet_prefix_avx2},
#if defined(MVT_BASE64_AVX512)
        {"AVX-512 VBMI", mvt::codec::base64::Level::avx512vbmi, 64, mvt::codec::base64::alphabet_prefix_avx512},
#endif
    };
    const std::size_t n = 5 * 64 + 9;
    Bytes text(n);
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<uint8_t>(kAlphabet[(i * 7) % 64]);
    std::string missing;
    for (const Pass &pass : passes) {
        if (mvt::codec::base64::best_level(mvt::cpu::test_seam::detected()) < pass.needs) {
            missing += std::string(missing.empty() ? "" : ", ") + pass.name;
            continue;
        }
        SCOPED_TRACE(pass.name);
        EXPECT_EQ(pass.prefix(text.data(), n), n - n % pass.block);
        for (const uint8_t bad : {uint8_t{'='}, uint8_t{'\n'}, uint8_t{0}, uint8_t{0x80}, uint8_t{0xC1}, uint8_t{0xFF}})
            for (const std::size_t at :
                 {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{200}, n - n % 64 - 1}) {
                Bytes t = text;
                t[at] = bad;
                EXPECT_EQ(pass.prefix(t.data(), n), 0u) << int{bad} << " at " << at;
            }
    }
    if (!missing.empty()) GTEST_SKIP() << "skipped for want of " << missing;
}
#endif

// The AVX-512 validation continues a count of '=' carried in as the
// character-by-character validation does.
#if defined(MVT_BASE64_AVX512)
TEST(Base64, Avx512ValidationWithCarriedState) {
    if (mvt::codec::base64::best_level(mvt::cpu::test_seam::detected()) < mvt::codec::base64::Level::avx512vbmi)
        GTEST_SKIP() << "skipped: this processor lacks AVX-512 VBMI";
    const char *texts[] = {"", "A", "=", "==", "=A", "\n", "AAAA", "====", "A=", "=\x80"};
    for (const char *t : texts)
        for (uint32_t pads = 0; pads <= 2; ++pads)
            for (std::size_t pad_to : {std::size_t{0}, std::size_t{70}}) {
                std::string text(pad_to, 'Q');
                text += t;
                mvt::codec::base64::ValidationState a, b;
                a.pads = b.pads = pads;
                const auto *p = reinterpret_cast<const uint8_t *>(text.data());
                ASSERT_EQ(mvt::codec::base64::validate_avx512(a, p, text.size()), text.size());
                mvt::codec::base64::validate_portable(b, p, text.size());
                EXPECT_EQ(a.code, b.code) << testing::PrintToString(text) << " pads " << pads;
                if (b.code == 0) {
                    EXPECT_EQ(a.pads, b.pads) << testing::PrintToString(text) << " pads " << pads;
                }
            }
}
#endif

// In place and overlapping buffers. iBase64Encode used to write a wrong text
// over its own input; its text is longer than the bytes, so any overlap is
// refused now (-1, nothing written). iBase64Decode decodes in place (each
// group read before its bytes are written) on every path, and refuses any
// other overlap.
TEST(Base64, InPlaceAndOverlap) {
    on_all_paths([] {
        std::mt19937 rng(17);
        for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{47}, std::size_t{48},
                              std::size_t{200}, std::size_t{1000}}) {
            SCOPED_TRACE(n);
            const Bytes in = random_bytes(rng, n);
            const std::string text = ref_encode(in);
            Bytes buf(text.size() + 1, kSentinel);
            std::memcpy(buf.data(), in.data(), n);
            EXPECT_EQ(iBase64Encode(buf.data(), static_cast<int32_t>(n), buf.data()), -1);
            EXPECT_EQ(iBase64Encode(buf.data(), static_cast<int32_t>(n), buf.data() + n - 1), -1);
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n)), in);
            EXPECT_EQ(buf[n], kSentinel);

            Bytes t(text.begin(), text.end());
            ASSERT_EQ(iBase64Decode(t.data(), static_cast<int32_t>(t.size()), t.data()), static_cast<int32_t>(n));
            EXPECT_EQ(Bytes(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n)), in);
            Bytes u(text.begin(), text.end());
            u.resize(u.size() + 1, kSentinel);
            EXPECT_EQ(iBase64Decode(u.data(), static_cast<int32_t>(text.size()), u.data() + 1), -1);
            EXPECT_EQ(std::string(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(text.size())), text);
        }
    });
}

// The vector paths against the portable one on the same inputs, byte for
// byte and code for code.
TEST(Base64, AcceleratedEqualsPortable) {
    std::printf("[   INFO   ] best Base64 path here: %s\n",
                path_name(static_cast<int>(mvt::codec::base64::best_level(mvt::cpu::test_seam::detected()))));
    if (static_cast<int>(mvt::codec::base64::best_level(mvt::cpu::test_seam::detected())) == 0)
        GTEST_SKIP() << "no vector path on this processor";
    std::mt19937 rng(3);
    // Codes >= 128 whose low 7 bits are alphabet characters or '=' as well:
    // the AVX-512 lookup reads the low 7 bits.
    const uint8_t specials[] = {'=', '\n', 0, 0x80, '-', 'Q', 0xC1, 0xBD, 0xAB, 0xFF};
    for (std::size_t n = 1; n <= 600; ++n) {
        const Bytes in = random_bytes(rng, n);
        mvt::cpu::test_seam::disable(
            mvt::codec::base64::test_seam::features_above(mvt::codec::base64::Level::portable));
        const Result pe = call_encode(in, static_cast<int32_t>(n));
        const Bytes text(pe.out.begin(), pe.out.begin() + pe.ret);
        std::vector<Bytes> texts;
        std::vector<Result> pd;
        for (int m = 0; m < 4; ++m) {
            Bytes t = text;
            if (m > 0) t[rng() % t.size()] = specials[rng() % sizeof specials];
            if (m > 1) t[rng() % t.size()] = specials[rng() % sizeof specials];
            pd.push_back(call_decode(t, static_cast<int32_t>(t.size())));
            texts.push_back(std::move(t));
        }
        for (int p = 1; p <= static_cast<int>(mvt::codec::base64::best_level(mvt::cpu::test_seam::detected())); ++p) {
            mvt::cpu::test_seam::disable(
                mvt::codec::base64::test_seam::features_above(static_cast<mvt::codec::base64::Level>(p)));
            SCOPED_TRACE(std::string(path_name(p)) + ", n = " + std::to_string(n));
            const Result fe = call_encode(in, static_cast<int32_t>(n));
            ASSERT_EQ(fe.ret, pe.ret);
            ASSERT_EQ(fe.out, pe.out);
            for (std::size_t m = 0; m < texts.size(); ++m) {
                const Result fd = call_decode(texts[m], static_cast<int32_t>(texts[m].size()));
                ASSERT_EQ(fd.ret, pd[m].ret);
                ASSERT_EQ(fd.out, pd[m].out);
            }
        }
        mvt::cpu::test_seam::disable(0);
    }
}

}  // namespace
