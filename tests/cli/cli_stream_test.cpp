// The tool's streamed commands and its input and output: sm4 and envelope a
// run at a time give the bytes of the library's one-call operations (what
// the tool printed when it held the whole input) at every size around the
// run boundaries, raw with --binary as openssl enc writes them; sign and
// verify hash the message as it is read; --in, --out (whole or not at all,
// owner-only for private material), rand, and SM2 key files in PEM or DER
// form.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(CliStream, RunsOnLinuxOnly) { GTEST_SKIP() << "the tool's end-to-end tests spawn processes with POSIX calls"; }
#else

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "cli_run.h"
#include "morvetilcane.h"

namespace {

using cli_test::contains;
using cli_test::entries;
using cli_test::KeyPair;
using cli_test::read_file;
using cli_test::Result;
using cli_test::run;
using cli_test::run_program;
using cli_test::TempDir;
using cli_test::write_file;

const char kSm4Key[] = "0123456789abcdeffedcba9876543210";  // GB/T 32907 App. A
const char kIv[] = "000102030405060708090a0b0c0d0e0f";
constexpr std::size_t kRun = 3 << 16;  // the tool's run of plaintext bytes

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s) c = static_cast<char>(gen());
    return s;
}

std::string unbase64(const std::string &text) {
    std::vector<uint8_t> out(3 * (text.size() / 4) + 3);
    const int n =
        iBase64Decode(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()), out.data());
    return std::string(reinterpret_cast<const char *>(out.data()), n > 0 ? static_cast<std::size_t>(n) : 0);
}

enum class Mode { ecb, cbc, envelope };

// The library's one-call text of plain (with its line end, as the tool
// prints it).
std::string facade_text(Mode mode, const std::string &plain, const std::string &pub) {
    std::vector<uint8_t> in(plain.begin(), plain.end()), out(4 * ((plain.size() + 16 + 2) / 3) + 1);
    auto *key = reinterpret_cast<unsigned char *>(const_cast<char *>(kSm4Key));
    auto *iv = reinterpret_cast<unsigned char *>(const_cast<char *>(kIv));
    auto *pk = reinterpret_cast<unsigned char *>(const_cast<char *>(pub.c_str()));
    const int n = mode == Mode::ecb   ? sm4_ecb_encrypt_key(key, in.data(), static_cast<int>(in.size()), out.data())
                  : mode == Mode::cbc ? sm4_cbc_encrypt_key(key, iv, in.data(), static_cast<int>(in.size()), out.data())
                                      : gm_ecb_encrypt_key(pk, in.data(), static_cast<int>(in.size()), out.data());
    return n > 0 ? std::string(reinterpret_cast<const char *>(out.data()), static_cast<std::size_t>(n)) + "\n" : "";
}

class CliStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        pair_ = new KeyPair;
        ASSERT_TRUE(cli_test::make_key_pair(*dir_, "a", *pair_));
        pub_file_ = dir_->file("a.pub");
        write_file(pub_file_, pair_->pub + "\n");
        key_file_ = dir_->file("sm4.key");
        write_file(key_file_, std::string(kSm4Key) + "\n");
        chmod(key_file_.c_str(), 0600);
    }
    static void TearDownTestSuite() {
        delete pair_;
        delete dir_;
    }
    static std::vector<std::string> key_args(Mode mode) {
        if (mode == Mode::envelope) return {"envelope", "--pub-key-file", pub_file_};
        std::vector<std::string> a{"sm4", mode == Mode::ecb ? "ecb" : "cbc", "--key-file", key_file_};
        if (mode == Mode::cbc) a.insert(a.end(), {"--iv", kIv});
        return a;
    }
    // The command line of mode in direction op ("encrypt", "decrypt").
    static std::vector<std::string> command(Mode mode, const std::string &op, bool binary = false) {
        std::vector<std::string> a = key_args(mode);
        a.insert(a.begin() + (mode == Mode::envelope ? 1 : 2), op);
        if (binary) a.push_back("--binary");
        return a;
    }
    static TempDir *dir_;
    static KeyPair *pair_;
    static std::string pub_file_, key_file_;
};
TempDir *CliStream::dir_ = nullptr;
KeyPair *CliStream::pair_ = nullptr;
std::string CliStream::pub_file_, CliStream::key_file_;

// Every size where a run ends or the last run is too short to hold more
// than its padding: the text is the library's one-call text, the bytes of
// --binary are its Base64 decoding, and both decrypt back.
TEST_F(CliStream, Sm4RunsGiveTheOneCallBytes) {
    const std::size_t sizes[] = {1,         15,        16,        17,           47,        48,
                                 49,        kRun - 1,  kRun,      kRun + 1,     kRun + 15, kRun + 16,
                                 kRun + 17, kRun + 32, kRun + 48, 2 * kRun - 1, 2 * kRun,  2 * kRun + 1};
    unsigned seed = 1;
    for (Mode mode : {Mode::ecb, Mode::cbc, Mode::envelope}) {
        for (std::size_t n : sizes) {
            const std::string plain = random_bytes(n, seed++);
            const std::string expected = facade_text(mode, plain, pair_->pub);
            Result enc = run(command(mode, "encrypt"), plain);
            ASSERT_EQ(enc.status, 0) << n << enc.err;
            ASSERT_EQ(enc.out, expected) << "size " << n;
            Result bin = run(command(mode, "encrypt", true), plain);
            ASSERT_EQ(bin.out, unbase64(expected.substr(0, expected.size() - 1))) << "size " << n;
            Result dec = run(command(mode, "decrypt"), enc.out);
            ASSERT_EQ(dec.status, 0) << n << dec.err;
            ASSERT_EQ(dec.out, plain) << "size " << n;
            Result bin_dec = run(command(mode, "decrypt", true), bin.out);
            ASSERT_EQ(bin_dec.out, plain) << "size " << n;
        }
    }
}

// --binary is what openssl enc writes and reads: an independent check of
// the chaining across runs.
TEST_F(CliStream, BinaryMatchesOpensslEnc) {
    const std::string plain = random_bytes(2 * kRun + 5, 99);
    Result ours = run(command(Mode::cbc, "encrypt", true), plain);
    Result theirs = run_program("openssl", {"enc", "-sm4-cbc", "-K", kSm4Key, "-iv", kIv}, plain);
    if (theirs.status != 0) GTEST_SKIP() << "openssl enc has no SM4-CBC: " << theirs.err;
    EXPECT_EQ(ours.out, theirs.out);
    Result back = run_program("openssl", {"enc", "-d", "-sm4-ecb", "-K", kSm4Key},
                              run(command(Mode::ecb, "encrypt", true), plain).out);
    EXPECT_EQ(back.out, plain);
}

// A text may end in white space, as before; white space inside, a damaged
// text or a wrong key fail with the library's status, and with --out leave
// nothing behind, even when found in the last run only.
TEST_F(CliStream, Sm4FailuresAndTheOutputFile) {
    const std::string plain = random_bytes(kRun + 100, 7);
    const std::string text = run(command(Mode::cbc, "encrypt"), plain).out;
    EXPECT_EQ(run(command(Mode::cbc, "decrypt"), text + " \r\n\t\n").out, plain);
    Result inner = run(command(Mode::cbc, "decrypt"), text.substr(0, 1000) + "\n" + text.substr(1000));
    EXPECT_EQ(inner.status, 1);
    EXPECT_TRUE(contains(inner.err, "sm4_cbc_decrypt_key failed: status -3: ")) << inner.err;
    const std::string out = dir_->file("late.out");
    write_file(out, "kept\n");
    std::vector<std::string> wrong_key = {"sm4",  "cbc", "decrypt", "--key", std::string(32, 'f'),
                                          "--iv", kIv,   "--out",   out};
    Result late = run(wrong_key, text);
    EXPECT_EQ(late.status, 1);
    EXPECT_TRUE(contains(late.err, "status -3005: ")) << late.err;
    EXPECT_EQ(read_file(out), "kept\n");
    std::vector<std::string> ok = command(Mode::cbc, "decrypt");
    ok.insert(ok.end(), {"--out", out});
    EXPECT_EQ(run(ok, text).status, 0);
    EXPECT_EQ(read_file(out), plain);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a plaintext
    std::vector<std::string> empty = command(Mode::ecb, "encrypt");
    Result nothing = run(empty, "");
    EXPECT_EQ(nothing.status, 1);
    EXPECT_TRUE(contains(nothing.err, "sm4_ecb_encrypt_key failed: status -3002: ")) << nothing.err;
}

// sign and verify over a message of several pieces: the library's own
// verify_key1 takes the streamed signature, and a signature it made over
// the message verifies streamed.
TEST_F(CliStream, SignAndVerifyStream) {
    const std::string msg = random_bytes(3 * 65536 + 11, 5);
    const std::string msg_file = dir_->file("msg");
    write_file(msg_file, msg);
    Result sig = run({"sign", "--prv-key-file", pair_->prv_file, "--pub-key-file", pub_file_, msg_file});
    ASSERT_EQ(sig.status, 0) << sig.err;
    std::string text = sig.out.substr(0, sig.out.find('\n'));
    std::vector<uint8_t> m(msg.begin(), msg.end());
    auto *pub = reinterpret_cast<unsigned char *>(const_cast<char *>(pair_->pub.c_str()));
    EXPECT_EQ(
        verify_key1(nullptr, pub, m.data(), static_cast<int>(m.size()), reinterpret_cast<unsigned char *>(text.data())),
        0);
    unsigned char theirs[MVT_SM2_SIGNATURE_TEXT_LEN + 1] = {0};
    auto *prv = reinterpret_cast<unsigned char *>(const_cast<char *>(pair_->prv.c_str()));
    ASSERT_EQ(sign_key1(nullptr, prv, pub, m.data(), static_cast<int>(m.size()), theirs), 88);
    const std::string theirs_text(reinterpret_cast<char *>(theirs));
    Result ok = run({"verify", "--pub-key-file", pub_file_, "--sig", theirs_text, "--in", msg_file});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "OK\n");
    m.back() ^= 1;
    Result bad = run({"verify", "--pub-key-file", pub_file_, "--sig", theirs_text}, std::string(m.begin(), m.end()));
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.err, "verify_key1 failed: status -1: ")) << bad.err;
}

// Of several files, one over 4 MiB streams alone between the batches: its
// line is in its place, and verify --check streams it back.
TEST_F(CliStream, SeveralFilesWithALargeOne) {
    TempDir dir;
    write_file(dir.file("a"), "a\n");
    write_file(dir.file("big"), random_bytes((4 << 20) + 1, 3));
    write_file(dir.file("b"), "");
    Result sums = run({"sign", "--prv-key-file", pair_->prv_file, "--pub-key-file", pub_file_, dir.file("a"),
                       dir.file("big"), dir.file("b")});
    ASSERT_EQ(sums.status, 0) << sums.err;
    const std::vector<std::string> lines = cli_test::lines(sums.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(contains(lines[1], "  " + dir.file("big"))) << lines[1];
    write_file(dir.file("sums"), sums.out);
    Result ok = run({"verify", "--pub-key-file", pub_file_, "--check", dir.file("sums")});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, dir.file("a") + ": OK\n" + dir.file("big") + ": OK\n" + dir.file("b") + ": OK\n");
    write_file(dir.file("big"), random_bytes((4 << 20) + 1, 4));
    Result bad = run({"verify", "--pub-key-file", pub_file_, "--check", dir.file("sums")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.out, dir.file("big") + ": FAILED\n")) << bad.out;
}

// --out: the output in place once complete, never through a link, no file
// left beside it; a public output keeps the usual mode, keys are owner-only.
TEST_F(CliStream, OutputFiles) {
    TempDir dir;
    const std::string sums = dir.file("sums");
    write_file(sums, "old\n");
    Result r = run({"sm3", "--out", sums, "--in", pub_file_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(read_file(sums).size(), 64 + 2 + pub_file_.size() + 1);
    EXPECT_EQ(symlink(sums.c_str(), dir.file("link").c_str()), 0);
    r = run({"sm3", "--out", dir.file("link"), pub_file_});
    EXPECT_EQ(r.status, 2);  // refused before anything is read
    EXPECT_TRUE(contains(r.err, "a symbolic link")) << r.err;
    r = run({"sm3", "--out", dir.file("missing"), pub_file_, dir.file("no-such-input")});
    EXPECT_EQ(r.status, 1);  // the lines of every input, or no file
    EXPECT_EQ(entries(dir.file("")), (std::vector<std::string>{"link", "sums"}));

    const mode_t old_mask = umask(022);
    r = run({"rand", "--hex", "16", "--out", dir.file("sm4.key")});
    EXPECT_EQ(run({"rand", "--binary", "32", "--out", dir.file("mac.key")}).status, 0);
    EXPECT_EQ(run({"sm4", "ecb", "encrypt", "--key-file", dir.file("sm4.key"), "--out", dir.file("c")}, "x").status, 0);
    umask(old_mask);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("sm4.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    const std::string key = read_file(dir.file("sm4.key"));
    EXPECT_EQ(key.size(), 33u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), 32u);
    EXPECT_EQ(read_file(dir.file("mac.key")).size(), 32u);
    EXPECT_EQ(run({"hmac", "--raw-key-file", dir.file("mac.key")}, "m").status, 0);
    EXPECT_NE(run({"rand", "--hex", "16"}).out, run({"rand", "--hex", "16"}).out);
    EXPECT_EQ(run({"rand", "--hex", "0"}).status, 2);
    EXPECT_EQ(run({"rand"}).status, 2);
}

// Key files in the PEM and DER forms that key export (and OpenSSL) write
// work where a key text does.
TEST_F(CliStream, PemAndDerKeyFiles) {
    TempDir dir;
    Result pem = run({"key", "export", "--pub-key-file", pub_file_, "--prv-key-file", pair_->prv_file});
    Result der = run({"key", "export", "--pub-key-file", pub_file_, "--format", "der"});
    ASSERT_EQ(pem.status, 0) << pem.err;
    ASSERT_EQ(der.status, 0) << der.err;
    write_file(dir.file("k.pem"), pem.out);
    chmod(dir.file("k.pem").c_str(), 0600);
    write_file(dir.file("pub.der"), der.out);
    Result sig = run({"sign", "--prv-key-file", dir.file("k.pem"), "--pub-key-file", dir.file("k.pem")}, "hello");
    ASSERT_EQ(sig.status, 0) << sig.err;
    Result ok = run({"verify", "--pub-key-file", dir.file("pub.der"), "--sig", sig.out.substr(0, 88)}, "hello");
    EXPECT_EQ(ok.status, 0) << ok.err;
    Result wrong = run({"decrypt", "--prv-key-file", dir.file("pub.der")}, "AAAA");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(contains(wrong.err, "holds a public key, not the private key")) << wrong.err;
    Result env = run({"envelope", "encrypt", "--pub-key-file", dir.file("pub.der")}, "data");
    EXPECT_EQ(env.out, run({"envelope", "encrypt", "--pub-key", pair_->pub}, "data").out);
}

TEST_F(CliStream, TopLevelHelpListsEveryOption) {
    Result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *word : {"--version", "--help", "--in FILE", "--out FILE", "rand"})
        EXPECT_TRUE(contains(r.out, word)) << word;
}

}  // namespace

#endif  // _WIN32
