// End-to-end tests of the morvetilcane tool: every subcommand run as a
// process, its output checked against known answers and the library itself,
// and its failures checked for the library's status and message on stderr.
#include <gtest/gtest.h>

#ifdef _WIN32
// Drives the tool as a child process through cli_test::run and compares its exit status, standard
// output and standard error with fixed vectors, with libgcrypt and with library functions called
// in this process. The CliTest fixture prepares one temporary directory, one SM2 key pair and one
// SM4 key file before its first test, and the tests write their own files beside them, so file
// names are shared state. Library failures go through expect_status, which expects exit status 1,
// while a malformed command line is expected to give 2. On Windows this skipped placeholder is
// compiled in place of all the rest.
TEST(Cli, RunsOnLinuxOnly) { GTEST_SKIP() << "the tool's end-to-end tests spawn processes with POSIX calls"; }
#else

#include <gcrypt.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "cli_run.h"
#include "morvetilcane.h"
#include "support/gcrypt_env.h"
#include "support/hex.h"

namespace {

using cli_test::KeyPair;
using cli_test::lines;
using cli_test::Result;
using cli_test::run;
using cli_test::TempDir;
using cli_test::write_file;

// A failed operation: exit 1, and "status <code>: <message> (<English>)" on
// stderr, the English the library's own for the pair.
void expect_status(const Result &r, int status, const std::string &message) {
    // The command's output is added to the failure text, since the child's standard error would
    // otherwise be lost with its temporary directory.
    EXPECT_EQ(r.status, 1) << r.err;
    // Status and message are looked up together because neither is enough alone: in Sm4BadInputs
    // -3005 goes with both a short key and bad padding, and the same decryption message goes with
    // both -3014 and -3005.
    const std::string english = mvt_explain(status, message.c_str());
    // The text for status 0 without a message is the baseline. A pair that the library explains
    // with that same text fails here, so a mistyped message cannot slip through the next check on
    // it.
    EXPECT_NE(english, mvt_explain(0, nullptr)) << message;
    // The search may start in the middle of a line, which leaves room for a prefix such as the
    // failed function's name, but the closing parenthesis and line feed pin the end of the line.
    EXPECT_NE(r.err.find("status " + std::to_string(status) + ": " + message + " (" + english + ")\n"),
              std::string::npos)
        << r.err;
    // A failed operation must not leave partial output that a pipeline could take for a result.
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// Copies by range and not as a C string, so zero bytes stay in the child's input and in the files
// written from it.
std::string bytes_str(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// Decodes with the library's own decoder. The division rounds down, so the three extra bytes leave
// room for an incomplete last group: 44 characters give a buffer of 36 bytes, which is then cut to
// the 32 really decoded. A result of zero or below becomes an empty vector, which the callers
// notice by its size.
std::vector<uint8_t> base64_decode(const std::string &text) {
    std::vector<uint8_t> out(3 * (text.size() / 4) + 3);
    int n =
        iBase64Decode(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()), out.data());
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Without a line feed, find gives npos and the whole text is returned, so this works on output
// with or without a line end.
std::string first_line(const std::string &s) { return s.substr(0, s.find('\n')); }

// Kept as 32 hex digits because the tool takes the key as text. The tests also cut it to 31 digits
// for a key that is too short, and decode it to 16 bytes to use as the plaintext of the ECB known
// answer.
const char kSm4Key[] = "0123456789abcdeffedcba9876543210";  // GB/T 32907 App. A
const char kIv[] = "000102030405060708090a0b0c0d0e0f";

// Shares its directory and keys among all tests of the suite, which saves a keygen process per
// test. The price is that names must be chosen with care: a file one test expects to be absent,
// such as "no-such-file", "m17" or "absent", must not be created by another, and the shared key
// files must not be overwritten.
class CliTest : public ::testing::Test {
protected:
    // googletest runs this once before the first test of the suite. The directory has to exist
    // before make_key_pair, which writes a.prv into it; the public key is kept as text in
    // pair_->pub only.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        pair_ = new KeyPair;
        // A fatal assertion returns from this function at once, so after a failed keygen the key
        // file below is not written and key_file_ stays empty.
        ASSERT_TRUE(cli_test::make_key_pair(*dir_, "a", *pair_));
        key_file_ = dir_->file("sm4.key");
        // The line feed makes the file 33 bytes long while the key stays 32 digits, so every test
        // using this file also relies on the tool dropping the line end.
        write_file(key_file_, std::string(kSm4Key) + "\n");
        // Owner-only, the mode that keygen gives its own private key file.
        chmod(key_file_.c_str(), 0600);
    }
    // Deleting the TempDir removes the directory with everything the tests wrote into it.
    static void TearDownTestSuite() {
        delete pair_;
        delete dir_;
    }
    // Pointers, so that the directory is made and removed in the suite's set-up and tear-down, not
    // during static initialization and program exit. A TempDir cannot be copied, so it could not
    // be assigned later as a value.
    static TempDir *dir_;
    static KeyPair *pair_;
    static std::string key_file_;
};
TempDir *CliTest::dir_ = nullptr;
KeyPair *CliTest::pair_ = nullptr;
std::string CliTest::key_file_;

// --- help and usage -----------------------------------------------------------

TEST_F(CliTest, HelpForEverySubcommand) {
    // The general help is fetched once and searched for every command name in the loop; the help
    // of each command takes a process of its own.
    Result top = run({"--help"});
    EXPECT_EQ(top.status, 0);
    struct Case {
        const char *command;
        const char *must_say;  // in-memory notes or streaming notes
    } cases[] = {{"keygen", "private key"},
                 {"sign", "constant memory"},
                 {"verify", "constant memory"},
                 {"encrypt", "held in memory"},
                 {"decrypt", "held in memory"},
                 {"sm4", "constant memory"},
                 {"envelope", "constant memory"},
                 {"sm3", "streamed"},
                 {"hmac", "streamed"},
                 {"keyx", "KA = KB"},
                 {"rand", "secure generator"}};
    for (const auto &c : cases) {
        EXPECT_NE(top.out.find(c.command), std::string::npos) << c.command;
        Result r = run({c.command, "--help"});
        EXPECT_EQ(r.status, 0) << c.command;
        // Looks for the command name right after the program name, so a command that printed the
        // general help or another command's help would fail.
        EXPECT_NE(r.out.find("Usage: morvetilcane " + std::string(c.command)), std::string::npos) << c.command;
        EXPECT_NE(r.out.find(c.must_say), std::string::npos) << c.command << ": " << r.out;
    }
}

TEST_F(CliTest, UsageErrorsExitTwo) {
    // The rows with the key "00" also show an order: a public key of the wrong length is a library
    // failure with exit status 1, so getting 2 here means that the command line is judged before
    // the key is used.
    const std::vector<std::vector<std::string> > cases = {
        {"frobnicate"},
        {"sm4", "ofb", "encrypt", "--key-file", key_file_},
        {"sm4", "ecb", "sideways", "--key-file", key_file_},
        {"sm4", "cbc", "encrypt", "--key-file", key_file_},  // no IV
        {"sm4", "ecb", "encrypt"},                           // no key
        {"sign", "--pub-key", "00"},                         // no private key
        {"verify", "--pub-key", "00", "--bogus"},
        {"hmac", "--key", "00", "--key-file", key_file_},
        {"keyx", "--klen", "0"},
    };
    for (const auto &args : cases) {
        // No input is given, so the child reads from an empty file. A command that wrongly got
        // past its argument checks would see the end of input and not hang the test.
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << r.err;
        // Only the presence of a message is required here, so its wording can change without
        // touching this test.
        EXPECT_FALSE(r.err.empty());
    }
}

TEST_F(CliTest, MissingFilesAreReported) {
    // Nothing creates this file. Every row is a valid command line apart from it, placed in turn
    // as message, key or ciphertext, so the missing path is the one thing that can fail.
    const std::string missing = dir_->file("no-such-file");
    const std::vector<std::vector<std::string> > cases = {
        {"sm3", missing},
        {"hmac", "--key-file", key_file_, missing},
        {"hmac", "--key-file", missing},
        {"sm4", "ecb", "encrypt", "--key-file", key_file_, missing},
        {"sm4", "ecb", "encrypt", "--key-file", missing},
        {"sign", "--prv-key-file", missing, "--pub-key", pair_->pub},
        {"sign", "--prv-key-file", pair_->prv_file, "--pub-key", pair_->pub, missing},
        {"encrypt", "--pub-key-file", missing},
        {"decrypt", "--prv-key-file", pair_->prv_file, missing},
        {"envelope", "encrypt", "--pub-key", pair_->pub, missing},
    };
    for (const auto &args : cases) {
        // Some input is supplied because an empty plaintext is an error of its own, with status
        // -3002, which could hide the missing key file that the row is about. The expected exit
        // status is 1 and not 2, since the command line itself is well formed.
        Result r = run(args, "input");
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find("cannot open '" + missing + "'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;
    }
}

// --- sm3 and hmac -----------------------------------------------------------------

TEST_F(CliTest, Sm3KnownAnswers) {
    // GB/T 32905 App. A examples 1 and 2 (tests/vectors/gm-vectors.json sm3-gbt32905-ex1-abc, -ex2-abcd16).
    Result r = run({"sm3"}, "abc");
    EXPECT_EQ(r.status, 0);
    // Without a file argument the name column shows "-", after two spaces, in the layout of
    // sha256sum.
    EXPECT_EQ(r.out, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0  -\n");

    std::string abcd16;
    // Sixteen times four characters make 64 bytes, exactly one SM3 block, so the padding has to go
    // into a second block.
    for (int i = 0; i < 16; ++i) abcd16 += "abcd";
    const std::string f = dir_->file("abcd16");
    write_file(f, abcd16);
    const std::string empty = dir_->file("empty");
    // An empty file is valid input with a digest of its own, unlike the empty plaintext that sm4
    // and encrypt refuse.
    write_file(empty, "");
    r = run({"sm3", f, empty});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732  " + f + "\n" +
                         // sm3-empty
                         "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b  " + empty + "\n");
}

// The input is 5 * 65536 + 1234 = 328914 bytes. Its tail of 1234 bytes is 19 whole SM3 blocks and
// 18 bytes more, so both the joins between reads and an incomplete last block are covered.
TEST_F(CliTest, Sm3StreamsLargeInputLikeLibgcrypt) {
    // Several 64 KiB reads plus a ragged tail, against libgcrypt.
    const std::vector<uint8_t> data = mvt_test::pseudo_random_bytes(5 * 65536 + 1234, 7);
    const std::string f = dir_->file("big");
    write_file(f, bytes_str(data));
    // libgcrypt must be set up before its digests are used. Each test that needs it makes the call
    // itself, because a test may be run alone through a filter.
    mvt_test::init_gcrypt();
    unsigned char want[32];
    gcry_md_hash_buffer(GCRY_MD_SM3, want, data.data(), data.size());
    Result r = run({"sm3", f});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, mvt_test::to_hex(want, 32) + "  " + f + "\n");
    // The same from standard input.
    r = run({"sm3", "-"}, bytes_str(data));
    // An explicit "-" reads standard input and is printed as the name, the same as giving no file
    // at all.
    EXPECT_EQ(r.out, mvt_test::to_hex(want, 32) + "  -\n");
}

TEST_F(CliTest, Sm3OfManyFilesKeepsTheirOrder) {
    // More files than lanes, of sizes that end inside, at and across 64 KiB
    // pieces, with an unreadable one among them: one line per file in the
    // order given, the missing one reported, exit status 1.
    const std::size_t sizes[] = {0, 1, 55, 56, 64, 65536, 65537, 200000, 3, 131072, 1000};
    std::vector<std::string> args = {"sm3"};
    std::string want;
    mvt_test::init_gcrypt();
    // Forty files go round the eleven sizes nearly four times. Sizes 55 and 56 straddle the
    // padding edge: 55 bytes plus the marker byte and the 8-byte length fill one 64-byte block,
    // while 56 spill into a second.
    for (std::size_t i = 0; i < 40; ++i) {
        std::string name(1, 'm');  // not "m" + ...: gcc 12 -Wrestrict false positive
        name += std::to_string(i);
        const std::string f = dir_->file(name);
        // The path is passed to the tool but no file is made and no line is added to the expected
        // text, which therefore holds 39 lines.
        if (i == 17) {
            args.push_back(f);  // never written
            continue;
        }
        // The seed changes with i, so files of the same size, such as numbers 1 and 12, are filled
        // from different seeds.
        const std::vector<uint8_t> data = mvt_test::pseudo_random_bytes(sizes[i % std::size(sizes)], 100 + i);
        write_file(f, bytes_str(data));
        unsigned char d[32];
        gcry_md_hash_buffer(GCRY_MD_SM3, d, data.data(), data.size());
        want += mvt_test::to_hex(d, 32) + "  " + f + "\n";
        args.push_back(f);
    }
    Result r = run(args);
    EXPECT_EQ(r.status, 1);
    // Files 18 to 39 must still be hashed after the missing one. sign behaves differently: it
    // stops at a missing file, as SignAndVerifyMoreFilesThanABatch checks.
    EXPECT_EQ(r.out, want);
    EXPECT_NE(r.err.find("cannot open '" + dir_->file("m17") + "'"), std::string::npos) << r.err;
}

TEST_F(CliTest, HmacKnownAnswers) {
    // GM/T 0042-2015 App. D.3 (tests/vectors/gm-vectors.json hmac-sm3-gmt0042-D3-3, hmac-sm3-jefe, hmac-sm3-key128).
    struct Case {
        // All three are hex, so that keys and messages can hold any byte. The keys cover both ways
        // HMAC treats a key: the first two are shorter than SM3's 64-byte block and are padded,
        // the third is longer and is hashed first.
        const char *key_hex, *msg_hex, *mac;
    } cases[] = {
        {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265",
         "c0ba18c68b90c88bc07de794bfc7d2c8d19ec31ed8773bc2b390c9604e0be11e"},
        {"4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f",
         "2e87f1d16862e6d964b50a5200bf2b10b764faa9680a296a2405f24bec39f882"},
        {"4974277320636f6d706c69636174656420746f206578706c61696e2c20627574207765206e65656420736f6d652074657874207468"
         "617420636c6561726c792065786365656473207369787479666f7572206279746573206f66206461746120666f7220746865206b65"
         "7920746f207465737420636f7665726167652e2e2e2e",
         "576861742069732074686520707572706f7365206f66207468697320746573743f3f3f",
         "d3dec863e316596238090eace661e6d3c4cbae43dcf0060c71f0e4e5dc5ff7d3"},
    };
    for (const auto &c : cases) {
        const std::string msg = bytes_str(mvt_test::from_hex(c.msg_hex));
        const std::string hex_key = dir_->file("hmac.key"), raw_key = dir_->file("hmac.raw");
        // Each round rewrites the same two files. The hex form carries a line end, which must not
        // become part of the key.
        write_file(hex_key, std::string(c.key_hex) + "\n");
        // Written without a line end, because in a raw key a line feed is a byte like any other
        // and would change the MAC.
        write_file(raw_key, bytes_str(mvt_test::from_hex(c.key_hex)));
        const std::string want = std::string(c.mac) + "  -\n";
        EXPECT_EQ(run({"hmac", "--key-file", hex_key}, msg).out, want);
        EXPECT_EQ(run({"hmac", "--raw-key-file", raw_key}, msg).out, want);
        // The key on the command line gives the same MAC, but a warning must go to standard error,
        // so standard output stays usable by a script.
        Result inl = run({"hmac", "--key", c.key_hex}, msg);
        EXPECT_EQ(inl.out, want);
        EXPECT_NE(inl.err.find("warning"), std::string::npos);  // a secret on the command line
    }
    // A key text that is not hex is refused by the tool.
    const std::string bad = dir_->file("bad.key");
    // Four characters, an even number, so the test turns on the letters outside the hex range and
    // not on half a byte.
    write_file(bad, "xyz0");
    Result r = run({"hmac", "--key-file", bad}, "m");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not hexadecimal"), std::string::npos);
}

// --- sm4 ---------------------------------------------------------------------------

TEST_F(CliTest, Sm4EcbKnownAnswerAndRoundTrip) {
    // GB/T 32907 App. A example 1: the first ciphertext block; then a full block of padding.
    const std::string plain = bytes_str(mvt_test::from_hex(kSm4Key));
    // The 16 plaintext bytes fill one block, and PKCS#7 then adds a whole block of padding, which
    // gives 32 bytes of ciphertext.
    Result r = run({"sm4", "ecb", "encrypt", "--key-file", key_file_}, plain);
    ASSERT_EQ(r.status, 0) << r.err;
    // Base64 turns 32 bytes into 11 groups of four characters, 44 in all, and the line feed makes
    // 45.
    EXPECT_EQ(r.out.size(), 44u + 1);  // 32 bytes of ciphertext, newline
    std::vector<uint8_t> c = base64_decode(first_line(r.out));
    ASSERT_EQ(c.size(), 32u);
    // Only the first block is compared, since the published answer covers one block without
    // padding; the second is checked through the decryption below.
    EXPECT_EQ(mvt_test::to_hex(c.data(), 16), "681edf34d206965e86b3e94f536e4246");

    // The output is passed on with its line feed, so encrypt can be piped straight into decrypt.
    Result d = run({"sm4", "ecb", "decrypt", "--key-file", key_file_}, r.out);
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out, plain);
}

TEST_F(CliTest, Sm4CbcKnownAnswersAndRoundTrip) {
    // tests/vectors/gm-vectors.json derived-sm4-cbc-pkcs7-valid-15B, -16B, -17B (equal to openssl enc -sm4-cbc).
    struct Case {
        // The lengths stand around one block: 15 bytes take one byte of padding and stay at 16, 16
        // take a full extra block, and 17 take 15 bytes of padding, so both of the latter give 32.
        // Those two rows start with the same 16 bytes, because a CBC block depends only on the IV
        // and the plaintext up to it.
        size_t len;
        const char *cipher_hex;
    } cases[] = {{15, "fd751314b3ad9776716ce9e6365e09da"},
                 {16, "db28e818bb6983431ed07f01a9b7f7acc44ac58c1738c8497a79fa9d5164ea3c"},
                 {17, "db28e818bb6983431ed07f01a9b7f7acba67d778f7b63d5f542aa58a791c768f"}};
    const std::string iv_file = dir_->file("iv");
    write_file(iv_file, std::string(kIv) + "\n");
    for (const auto &c : cases) {
        const std::string plain(c.len, 'A');
        Result r = run({"sm4", "cbc", "encrypt", "--key-file", key_file_, "--iv", kIv}, plain);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(mvt_test::to_hex(base64_decode(first_line(r.out))), c.cipher_hex);
        // Encryption took the IV from the command line and decryption takes it from a file with a
        // line end, so the round trip also shows that the two forms agree.
        Result d = run({"sm4", "cbc", "decrypt", "--key-file", key_file_, "--iv-file", iv_file}, r.out);
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.out, plain);
    }
    // Binary data with zero bytes survives, from a file argument.
    const std::vector<uint8_t> data = mvt_test::pseudo_random_bytes(1000, 3);
    const std::string f = dir_->file("bin"), cf = dir_->file("bin.sm4");
    // The zero bytes at the end would be lost if the data were handled as a C string. The total of
    // 1005 bytes is 62 blocks and 13 bytes, so three bytes of padding follow them.
    write_file(f, bytes_str(data) + std::string(5, '\0'));
    Result r = run({"sm4", "cbc", "encrypt", "--key-file", key_file_, "--iv", kIv, f});
    ASSERT_EQ(r.status, 0);
    write_file(cf, r.out);
    Result d = run({"sm4", "cbc", "decrypt", "--key-file", key_file_, "--iv", kIv, cf});
    EXPECT_EQ(d.out, bytes_str(data) + std::string(5, '\0'));
}

TEST_F(CliTest, Sm4BadInputs) {
    const std::string short_key = dir_->file("short.key");
    write_file(short_key, std::string(kSm4Key, 31) + "\n");  // the newline must not count
    expect_status(run({"sm4", "ecb", "encrypt", "--key-file", short_key}, "data"), -3005,
                  "sm4_key参数传入错误，长度不为32!");
    // The same short key gives the same message as in ECB mode but status -3011 in place of -3005,
    // so callers cannot rely on one status for a wrong key length.
    expect_status(run({"sm4", "cbc", "encrypt", "--key-file", short_key, "--iv", kIv}, "data"), -3011,
                  "sm4_key参数传入错误，长度不为32!");
    // The key is valid and "AAAA" is proper Base64, which leaves the IV of 31 digits as the fault;
    // the message names sm4_iv although the status is the one used for the key.
    expect_status(run({"sm4", "cbc", "decrypt", "--key-file", key_file_, "--iv", std::string(kIv, 31)}, "AAAA"), -3011,
                  "sm4_iv参数传入错误，长度不为32!");
    expect_status(run({"sm4", "ecb", "encrypt", "--key-file", key_file_}, ""), -3002, "明文长度不正确!");
    // A lone line feed is dropped as trailing white space, so the ciphertext counts as empty and
    // fails on its length, not on its Base64.
    expect_status(run({"sm4", "ecb", "decrypt", "--key-file", key_file_}, "\n"), -3002, "密文长度不正确!");
    // Not Base64.
    expect_status(run({"sm4", "ecb", "decrypt", "--key-file", key_file_}, "AAAA-AAA"), -3, "base64解码失败！");
    // A damaged (truncated) ciphertext: 15 bytes, not whole blocks.
    expect_status(run({"sm4", "ecb", "decrypt", "--key-file", key_file_}, "AAAAAAAAAAAAAAAAAAAA"), -3014,
                  "sm4解密失败!");
    // Damaged padding: encrypt 16 bytes, then drop the padding block.
    Result r = run({"sm4", "ecb", "encrypt", "--key-file", key_file_}, std::string(15, 'x') + '\x20');
    std::vector<uint8_t> c = base64_decode(first_line(r.out));
    ASSERT_EQ(c.size(), 32u);
    // The 16 plaintext bytes end in 0x20, that is 32. With the real padding block gone, this byte
    // is read as the padding length, and no PKCS#7 padding for a 16-byte block can be longer than
    // 16.
    std::vector<uint8_t> one_block(c.begin(), c.begin() + 16);  // decrypts to ... 0x20: above 16
    // Sixteen bytes encode to 24 characters. The zeroed buffer keeps the text terminated for its
    // use as a C string below.
    unsigned char text[64] = {0};
    iBase64Encode(one_block.data(), 16, text);
    // The message is that of the truncated ciphertext above, but the status is -3005 instead of
    // -3014: the blocks are whole and the padding is what fails.
    expect_status(run({"sm4", "ecb", "decrypt", "--key-file", key_file_}, reinterpret_cast<char *>(text)), -3005,
                  "sm4解密失败!");
}

// --- envelope ------------------------------------------------------------------

TEST_F(CliTest, EnvelopeRoundTripAndEqualsSm4UnderTheDerivedKey) {
    const std::string msg = "envelope payload\n\x00\x01 binary";
    Result e = run({"envelope", "encrypt", "--pub-key", pair_->pub}, msg);
    ASSERT_EQ(e.status, 0) << e.err;
    // Deterministic (ECB, no IV).
    EXPECT_EQ(run({"envelope", "encrypt", "--pub-key", pair_->pub}, msg).out, e.out);
    // Decryption takes the public key too; no private key is involved in this command.
    Result d = run({"envelope", "decrypt", "--pub-key", pair_->pub}, e.out);
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out, msg);

    // Whoever holds the public-key text derives the SM4 key: the envelope is
    // plain SM4-ECB under it.
    std::string pub = pair_->pub;
    // Room for the 32 characters of an SM4 key text and a terminator, which the zeroed array
    // supplies.
    unsigned char picked[33] = {0};
    // Both calls get the same public key text: the value computed from it by get_hashCode goes
    // into get_sm4key together with the text itself. The result is already a key in text form, so
    // it is written to the key file as it stands.
    get_sm4key(get_hashCode(reinterpret_cast<unsigned char *>(pub.data())),
               reinterpret_cast<unsigned char *>(pub.data()), picked);
    const std::string derived = dir_->file("derived.key");
    write_file(derived, reinterpret_cast<char *>(picked));
    // Equal output from the two commands ties the envelope format to plain sm4 ecb: a change of
    // mode, padding or key derivation on one side alone fails here.
    EXPECT_EQ(run({"sm4", "ecb", "encrypt", "--key-file", derived}, msg).out, e.out);

    // From a key file as well.
    const std::string pub_file = dir_->file("pub.txt");
    write_file(pub_file, pair_->pub + "\n");
    EXPECT_EQ(run({"envelope", "decrypt", "--pub-key-file", pub_file}, e.out).out, msg);
}

TEST_F(CliTest, EnvelopeBadInputs) {
    // One digit short of the 128 that hold the two 32-byte coordinates. This command reports a bad
    // public key as -3005, where sign, verify and encrypt report -3006.
    expect_status(run({"envelope", "encrypt", "--pub-key", pair_->pub.substr(0, 127)}, "x"), -3005,
                  "pub_key参数传入错误，长度不为128!");
    // "AAAA" decodes to three bytes, which is no whole block, so getting the key error shows that
    // the key length is checked before the ciphertext is decrypted.
    expect_status(run({"envelope", "decrypt", "--pub-key", pair_->pub.substr(0, 127)}, "AAAA"), -3005,
                  "pub_key参数传入错误，长度不为128!");
    expect_status(run({"envelope", "encrypt", "--pub-key", pair_->pub}, ""), -3002, "明文长度不正确!");
    // Four characters are a valid Base64 length, so the star is the fault.
    expect_status(run({"envelope", "decrypt", "--pub-key", pair_->pub}, "AA*A"), -3, "base64解码失败！");
}

// --- SM2 ------------------------------------------------------------------------

TEST_F(CliTest, KeygenWritesUpperCaseHexAndPrivateFileIsOwnerOnly) {
    Result r = run({"keygen"});
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> l = lines(r.out);
    // The private key comes first and the public key second. make_key_pair depends on this order
    // and on there being exactly two lines.
    ASSERT_EQ(l.size(), 2u);
    // 64 digits are the 32 bytes of the private scalar, and 128 are the X and Y coordinates
    // without a leading format byte.
    EXPECT_EQ(l[0].size(), 64u);
    EXPECT_EQ(l[1].size(), 128u);
    for (const auto &s : l)
        for (char ch : s) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << s;
    // Two runs must give different keys; a chance match of 256-bit keys can be ruled out in
    // practice.
    EXPECT_NE(run({"keygen"}).out, r.out);

    const std::string prv = dir_->file("k.prv"), pub = dir_->file("k.pub");
    r = run({"keygen", "--prv-out", prv, "--pub-out", pub});
    ASSERT_EQ(r.status, 0) << r.err;
    // With both keys sent to files nothing is printed, so the private key does not end up on a
    // terminal or in a log.
    EXPECT_TRUE(r.out.empty());
    struct stat st {};
    ASSERT_EQ(stat(prv.c_str(), &st), 0);
    if (!cli_test::tool_is_windows()) {  // no POSIX modes there
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // 64 digits and a line feed; the public key file has 128 and a line feed.
    EXPECT_EQ(cli_test::read_file(prv).size(), 65u);
    EXPECT_EQ(cli_test::read_file(pub).size(), 129u);
    // An existing key file is not replaced without --force.
    r = run({"keygen", "--prv-out", prv});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exists"), std::string::npos);
    // This step also prepares the next one: k.prv now holds a new key while k.pub still belongs to
    // the old one.
    EXPECT_EQ(run({"keygen", "--prv-out", prv, "--force"}).status, 0);

    // --force replaced the private key, so the pair no longer matches: sign
    // refuses it (it used to sign, with a signature nothing verifies).
    Result s2 = run({"sign", "--prv-key-file", prv, "--pub-key-file", pub}, "m");
    EXPECT_EQ(s2.status, 1);
    EXPECT_NE(s2.err.find("does not belong to the public key in '" + pub + "'"), std::string::npos) << s2.err;
    EXPECT_TRUE(s2.out.empty());
    // A pair written together works.
    ASSERT_EQ(run({"keygen", "--prv-out", prv, "--pub-out", pub, "--force"}).status, 0);
    Result s3 = run({"sign", "--prv-key-file", prv, "--pub-key-file", pub}, "m");
    ASSERT_EQ(s3.status, 0) << s3.err;
    // Verifies with the public key file alone, as a receiver would, and so shows that the two
    // files written in one run match.
    EXPECT_EQ(run({"verify", "--pub-key-file", pub, "--sig", first_line(s3.out)}, "m").status, 0);
}

TEST_F(CliTest, SignVerify) {
    const std::string msg = "message to sign\n";
    Result s = run({"sign", "--prv-key-file", pair_->prv_file, "--pub-key", pair_->pub}, msg);
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string sig = first_line(s.out);
    // A signature is two 32-byte numbers. Base64 turns 64 bytes into 22 groups, 88 characters, and
    // the last group holds a single byte, hence the "==".
    EXPECT_EQ(sig.size(), 88u);
    EXPECT_EQ(sig.substr(86), "==");

    Result v = run({"verify", "--pub-key", pair_->pub, "--sig", sig}, msg);
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, "OK\n");
    // The default ID is 1234567812345678.
    EXPECT_EQ(run({"verify", "--pub-key", pair_->pub, "--sig", sig, "--id", "1234567812345678"}, msg).status, 0);
    // Signature from a file (with its newline), message from a file.
    const std::string sig_file = dir_->file("sig"), msg_file = dir_->file("msg");
    // Keeps the line feed that sign printed, so --sig-file must ignore it.
    write_file(sig_file, s.out);
    write_file(msg_file, msg);
    EXPECT_EQ(run({"verify", "--pub-key", pair_->pub, "--sig-file", sig_file, "--quiet", msg_file}).out, "");

    // Another identity.
    const std::string id = "ALICE123@YAH.COM";
    // The identity is hashed into what SM2 signs, so both sides have to use the same one.
    // Verifying under the default ID below fails just as a changed message does.
    Result s_id = run({"sign", "--prv-key-file", pair_->prv_file, "--pub-key", pair_->pub, "--id", id}, msg);
    ASSERT_EQ(s_id.status, 0) << s_id.err;
    EXPECT_EQ(run({"verify", "--pub-key", pair_->pub, "--sig", first_line(s_id.out), "--id", id}, msg).status, 0);
    expect_status(run({"verify", "--pub-key", pair_->pub, "--sig", first_line(s_id.out)}, msg), -1, "验签失败!");

    // A different message, a damaged signature.
    expect_status(run({"verify", "--pub-key", pair_->pub, "--sig", sig}, msg + "!"), -1, "验签失败!");
    std::string damaged = sig;
    // Swaps one Base64 letter for another, so the text still decodes to 64 bytes. The failure then
    // comes from the verification, -1, and not from the decoder, -3. Character 10 lies in the
    // first of the two numbers.
    damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
    expect_status(run({"verify", "--pub-key", pair_->pub, "--sig", damaged}, msg), -1, "验签失败!");
}

// Several files: one kept key, "SIGNATURE  FILE" lines, verify --check.
TEST_F(CliTest, SignAndVerifyManyFiles) {
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(dir_->file("many" + std::to_string(i)));
        write_file(files.back(), "message number " + std::to_string(i) + "\n");
    }
    std::vector<std::string> args = {"sign", "--prv-key-file", pair_->prv_file, "--pub-key", pair_->pub};
    args.insert(args.end(), files.begin(), files.end());
    Result s = run(args);
    ASSERT_EQ(s.status, 0) << s.err;
    const std::vector<std::string> l = lines(s.out);
    ASSERT_EQ(l.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // After the 88 characters of the signature come two spaces and the name, with nothing
        // behind it.
        EXPECT_EQ(l[i].substr(88), "  " + files[i]);
        // Each line's signature is the one-file form's, verified alone.
        EXPECT_EQ(run({"verify", "--pub-key", pair_->pub, "--sig", l[i].substr(0, 88), files[i]}).status, 0);
    }
    const std::string list = dir_->file("list");
    write_file(list, s.out);
    Result v = run({"verify", "--pub-key", pair_->pub, "--check", list});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, files[0] + ": OK\n" + files[1] + ": OK\n" + files[2] + ": OK\n");
    write_file(files[1], "changed\n");
    v = run({"verify", "--pub-key", pair_->pub, "--check", list});
    EXPECT_EQ(v.status, 1);
    // A failing file does not end the check: the file after it still gets its line, and the exit
    // status tells that at least one failed.
    EXPECT_EQ(v.out, files[0] + ": OK\n" + files[1] + ": FAILED\n" + files[2] + ": OK\n");
    // Another ID: none verifies.
    v = run({"verify", "--pub-key", pair_->pub, "--id", "ALICE123@YAH.COM", "--check", list});
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(lines(v.out).size(), 3u);
    // Any ID of 0 to 8191 bytes: one of 5 signs the files and verifies them
    // under itself only; a longer one is refused before any file is read.
    s = run({"sign", "--prv-key-file", pair_->prv_file, "--pub-key", pair_->pub, "--id", "short", files[0], files[1]});
    ASSERT_EQ(s.status, 0) << s.err;
    write_file(list, s.out);
    // The ID is given as text when signing and as hex here. 73 68 6F 72 74 are the bytes of
    // "short", so both forms must lead to the same identity. files[1] holds its changed content by
    // now and was signed in that state.
    v = run({"verify", "--pub-key", pair_->pub, "--id-hex", "73686F7274", "--check", list});
    EXPECT_EQ(v.out, files[0] + ": OK\n" + files[1] + ": OK\n") << v.err;
    EXPECT_EQ(run({"verify", "--pub-key", pair_->pub, "--check", list}).status, 1);
    // One byte over the limit. SM2 stores the length of the ID in bits in two bytes: 8191 bytes
    // are 65528 bits and fit, 8192 are 65536 and do not.
    s = run({"sign", "--prv-key-file", pair_->prv_file, "--pub-key", pair_->pub, "--id", std::string(8192, 'i'),
             files[0], files[1]});
    EXPECT_EQ(s.status, 2);
    EXPECT_TRUE(s.out.empty());
    // With --check the file names come from the list, so a further file argument is a usage error.
    EXPECT_EQ(run({"verify", "--pub-key", pair_->pub, "--check", list, files[0]}).status, 2);
}

// More files than one batch takes (64): the lines keep the files' order
// across groups, an empty file is signed, one changed file fails alone, and
// a missing file stops the run after the lines of the files before it.
TEST_F(CliTest, SignAndVerifyMoreFilesThanABatch) {
    std::vector<std::string> files;
    for (int i = 0; i < 70; ++i) {
        files.push_back(dir_->file("group" + std::to_string(i)));
        // The contents grow by seven characters per file, up to 483 for the last, so the messages
        // within a batch differ in length.
        write_file(files.back(), i == 5 ? std::string() : "file " + std::to_string(i) + std::string(i * 7, 'x'));
    }
    std::vector<std::string> args = {"sign", "--prv-key-file", pair_->prv_file, "--pub-key", pair_->pub};
    args.insert(args.end(), files.begin(), files.end());
    Result s = run(args);
    ASSERT_EQ(s.status, 0) << s.err;
    const std::vector<std::string> l = lines(s.out);
    ASSERT_EQ(l.size(), 70u);
    for (int i = 0; i < 70; ++i) EXPECT_EQ(l[std::size_t(i)].substr(88), "  " + files[std::size_t(i)]);
    const std::string list = dir_->file("grouplist");
    write_file(list, s.out);
    // With batches of 64, number 66 falls into the second one, so the FAILED line also shows that
    // results are matched to the right names past the first batch.
    write_file(files[66], "changed");
    Result v = run({"verify", "--pub-key", pair_->pub, "--check", list});
    EXPECT_EQ(v.status, 1);
    std::string want;
    for (int i = 0; i < 70; ++i) want += files[std::size_t(i)] + (i == 66 ? ": FAILED\n" : ": OK\n");
    EXPECT_EQ(v.out, want);
    // The first five elements are the command and its two options with their values; three more
    // places skip the first three files, so the absent one becomes the fourth.
    args.insert(args.begin() + 5 + 3, dir_->file("absent"));  // after three files
    s = run(args);
    EXPECT_NE(s.status, 0);
    // The three signatures made before the error are still printed, although the missing file
    // falls within the first batch.
    EXPECT_EQ(lines(s.out).size(), 3u);
}

TEST_F(CliTest, SignVerifyBadInputs) {
    const std::string short_prv = dir_->file("short.prv");
    // With the line feed the file has 64 characters, so a tool that counted the line end would
    // take this key for a complete one.
    write_file(short_prv, pair_->prv.substr(0, 63) + "\n");
    expect_status(run({"sign", "--prv-key-file", short_prv, "--pub-key", pair_->pub}, "m"), -3005,
                  "私钥参数传入错误，长度不为64!");
    expect_status(run({"sign", "--prv-key-file", pair_->prv_file, "--pub-key", pair_->pub.substr(0, 127)}, "m"), -3006,
                  "公钥参数传入错误，长度不为128!");
    // An identity past 8191 bytes, or both forms of it, is a wrong command line.
    EXPECT_EQ(
        run({"sign", "--prv-key-file", pair_->prv_file, "--pub-key", pair_->pub, "--id", std::string(8192, 'i')}, "m")
            .status,
        2);
    // "61" is the hex form of "a", so both options name the same identity; giving the two together
    // is refused even when they agree.
    EXPECT_EQ(run({"verify", "--pub-key", pair_->pub, "--sig", "AAAAAAAA", "--id", "a", "--id-hex", "61"}, "m").status,
              2);
    expect_status(run({"verify", "--pub-key", pair_->pub.substr(0, 127), "--sig", "AAAAAAAA"}, "m"), -3006,
                  "公钥参数传入错误，长度不为128!");
    // Seven characters are not a whole number of Base64 groups. This fails with -3007, while the
    // next case, a text that decodes to the wrong number of bytes, has the same message and -3008.
    expect_status(run({"verify", "--pub-key", pair_->pub, "--sig", "AAAAAAA"}, "m"), -3007,
                  "签名参数传入错误，签名数据长度不对!");
    expect_status(run({"verify", "--pub-key", pair_->pub, "--sig", std::string(84, 'A')}, "m"), -3008,
                  "签名参数传入错误，签名数据长度不对!");  // 63 bytes
    // The full 88 characters, so the length is right and the last character is what the decoder
    // rejects.
    expect_status(run({"verify", "--pub-key", pair_->pub, "--sig", std::string(87, 'A') + "!"}, "m"), -3,
                  "base64解码失败！");
    // The tool refuses a key text that is not hex before the library sees it.
    Result r = run({"sign", "--prv-key-file", pair_->prv_file, "--pub-key", std::string(128, 'G')}, "m");
    // The refusal has no library status, which is why expect_status is not used here.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not hexadecimal"), std::string::npos);
    // A private key only comes from a file.
    EXPECT_EQ(run({"sign", "--prv-key", pair_->prv, "--pub-key", pair_->pub}, "m").status, 2);
}

TEST_F(CliTest, EncryptDecrypt) {
    struct Case {
        // A std::string and not a C string, so that the third case keeps its two inner zero bytes
        // and its length of 16.
        std::string plain;
    } cases[] = {{"x"}, {"hello, SM2"}, {std::string("inner\0zero\0bytes", 16)}, {std::string(5000, 'z')}};
    for (const auto &c : cases) {
        Result e = run({"encrypt", "--pub-key", pair_->pub}, c.plain);
        ASSERT_EQ(e.status, 0) << e.err;
        const std::string text = first_line(e.out);
        // The 97 extra bytes are the point C1, one format byte and two 32-byte coordinates, and
        // the 32-byte SM3 check value. The message "x" thus gives 98 bytes, or 132 characters of
        // Base64.
        EXPECT_EQ(text.size(), static_cast<size_t>(lengthEn64(static_cast<int32_t>(c.plain.size() + 97))));
        std::vector<uint8_t> raw = base64_decode(text);
        ASSERT_EQ(raw.size(), c.plain.size() + 97);
        // 0x04 marks an uncompressed point. The public key texts of the tool leave this byte out,
        // but the ciphertext keeps it.
        EXPECT_EQ(raw[0], 0x04);
        Result d = run({"decrypt", "--prv-key-file", pair_->prv_file}, e.out);
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.out, c.plain);  // whole, zero bytes included
        // Fresh randomness every time.
        EXPECT_NE(run({"encrypt", "--pub-key", pair_->pub}, c.plain).out, e.out);
    }
}

TEST_F(CliTest, EncryptDecryptBadInputs) {
    Result e = run({"encrypt", "--pub-key", pair_->pub}, "secret");
    ASSERT_EQ(e.status, 0);
    std::vector<uint8_t> raw = base64_decode(first_line(e.out));
    // Damage C1 (the point), C2 (the masked message) and C3 (the check value).
    for (size_t pos : {size_t{5}, size_t{65 + 2}, raw.size() - 1}) {
        std::vector<uint8_t> bad = raw;
        // Flips one bit. For the six bytes of "secret" the ciphertext has 103 bytes, and the
        // positions hit are 5, 67 and 102.
        bad[pos] ^= 0x01;
        // One byte more than the encoded text, and the vector starts out zeroed, so the text is
        // terminated when it is passed on as a C string.
        std::vector<unsigned char> text(static_cast<size_t>(lengthEn64(static_cast<int32_t>(bad.size()))) + 1);
        iBase64Encode(bad.data(), static_cast<int32_t>(bad.size()), text.data());
        // The damaged bytes are encoded afresh, so the Base64 is valid and decryption itself must
        // fail. The three kinds of damage give one and the same error, so it does not tell which
        // part was wrong.
        expect_status(run({"decrypt", "--prv-key-file", pair_->prv_file}, reinterpret_cast<char *>(text.data())), -1,
                      "解密失败!");
    }
    expect_status(run({"decrypt", "--prv-key-file", pair_->prv_file}, std::string(63, 'A')), -3002, "密文长度不正确!");
    // 132 characters are the length of a real ciphertext for a one-byte message, so the length
    // check passes and the star is what fails.
    expect_status(run({"decrypt", "--prv-key-file", pair_->prv_file}, std::string(131, 'A') + "*"), -3,
                  "base64解码失败！");
    // Another private key.
    KeyPair other;
    ASSERT_TRUE(cli_test::make_key_pair(*dir_, "other", other));
    // The ciphertext is intact here; a wrong key is reported exactly like a damaged text.
    expect_status(run({"decrypt", "--prv-key-file", other.prv_file}, e.out), -1, "解密失败!");
    // A public key off the curve, a short one; an empty plaintext.
    std::string off = pair_->pub;
    // Changes the last digit of Y and keeps X. A given X has at most two matching Y values on the
    // curve, so the key keeps its format but is no longer a curve point.
    off[127] = off[127] == '0' ? '1' : '0';
    expect_status(run({"encrypt", "--pub-key", off}, "m"), -1, "加密失败！");
    expect_status(run({"encrypt", "--pub-key", pair_->pub.substr(0, 100)}, "m"), -3006,
                  "公钥参数传入错误，长度不为128!");
    expect_status(run({"encrypt", "--pub-key", pair_->pub}, ""), -3002, "明文长度不正确!");
    const std::string short_prv = dir_->file("short2.prv");
    write_file(short_prv, pair_->prv.substr(0, 60));
    expect_status(run({"decrypt", "--prv-key-file", short_prv}, e.out), -3005, "私钥参数传入错误，长度不为64!");
}

// --- key agreement ----------------------------------------------------------------

TEST_F(CliTest, KeyAgreementAgrees) {
    // SM3 yields 32 bytes at a time, so a key of 16 bytes comes from one round of the key
    // derivation and one of 48 needs two.
    for (const char *klen : {"16", "48"}) {
        Result r = run({"keyx", "--klen", klen, "--ida", "ALICE123@YAHOO.COM", "--idb", "BILL456@YAHOO.COM"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> l = lines(r.out);
        // Finds the line that starts with the label and returns the rest of it: "KA" gives what
        // follows "KA: ". A missing label gives an empty string, so the size check on KA is needed
        // before KA and KB are compared.
        auto value = [&](const std::string &label) {
            for (const auto &s : l)
                if (s.rfind(label + ": ", 0) == 0) return s.substr(label.size() + 2);
            return std::string();
        };
        // The key is printed in hex, two digits per byte, so a length of 16 gives 32 digits.
        EXPECT_EQ(value("KA").size(), 2u * static_cast<size_t>(std::stoi(klen)));
        EXPECT_EQ(value("KA"), value("KB"));
        // One run plays both parties. S1 is what A computes to compare with the SB received from
        // B, and S2 is what B compares with SA.
        EXPECT_EQ(value("S1"), value("SB"));
        EXPECT_EQ(value("S2"), value("SA"));
        // The two confirmation values must differ, otherwise a party could be answered with its
        // own value.
        EXPECT_NE(value("SA"), value("SB"));
        EXPECT_EQ(value("RA").size(), 128u);
        EXPECT_EQ(value("IDA"), "ALICE123@YAHOO.COM");
        EXPECT_NE(r.out.find("keys agree (KA = KB): yes"), std::string::npos);
    }
}

// Identities of any length from 0 to 8191 bytes, any bytes through --ida-hex
// and --idb-hex; the parties agree and confirm.
TEST_F(CliTest, KeyAgreementWithAnyIdentity) {
    for (std::size_t len : {0u, 1u, 20u, 8191u}) {
        std::string hex = mvt_test::to_hex(mvt_test::pseudo_random_bytes(len, len + 5));
        // The tool prints an identity in upper-case hex, so the expected text is converted first.
        // The cast is there because toupper is undefined for negative char values.
        for (char &c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
        // A gets its identity in hex and B as text, so one run covers both forms. With length 0
        // both arguments are empty strings, which count as given identities, not as missing ones.
        Result r = run({"keyx", "--ida-hex", hex, "--idb", std::string(len, 'b')});
        ASSERT_EQ(r.status, 0) << len << r.err;
        // An identity given in hex is shown under its own label with "(hex)", where one given as
        // text appears after a plain "IDA: ".
        EXPECT_NE(r.out.find("IDA (hex): " + hex + "\n"), std::string::npos);
        EXPECT_NE(r.out.find("A confirms B (S1 = SB): yes"), std::string::npos);
        EXPECT_NE(r.out.find("B confirms A (S2 = SA): yes"), std::string::npos);
    }
    // One fault per row: a text of 8192 bytes, the same length in hex, an odd number of digits, a
    // character that is not hex, and both forms at once.
    for (const std::vector<std::string> &bad :
         std::vector<std::vector<std::string> >{{"--ida", std::string(8192, 'a')},
                                                {"--idb-hex", std::string(2 * 8192, '0')},
                                                {"--ida-hex", "ABC"},
                                                {"--idb-hex", "0G"},
                                                {"--ida", "x", "--ida-hex", "78"}}) {
        std::vector<std::string> args = {"keyx"};
        args.insert(args.end(), bad.begin(), bad.end());
        Result r = run(args);
        // A malformed hex identity is a usage error with status 2, while a key text that is not
        // hex ends with 1.
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_TRUE(r.out.empty());
    }
}

}  // namespace

#endif  // _WIN32
