// sm4 ctr, gcm and ccm: at every size around the tool's runs the bytes are
// another implementation's (openssl enc for CTR, libgcrypt for GCM and CCM),
// raw with --binary or as one line of Base64, and decrypt back; a wrong key,
// IV, nonce or AAD, or a changed byte, fails with the library's status and
// message and writes nothing, with --out or without; the command line's
// faults exit 2 and the library's length checks give their statuses before
// anything is read.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(CliModes, RunsOnLinuxOnly) { GTEST_SKIP() << "the tool's end-to-end tests spawn processes with POSIX calls"; }
#else

#include <gcrypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cli_run.h"
#include "morvetilcane.h"
#include "support/gcrypt_env.h"
#include "support/hex.h"

namespace {

using cli_test::contains;
using cli_test::read_file;
using cli_test::Result;
using cli_test::run;
using cli_test::run_program;
using cli_test::TempDir;
using cli_test::write_file;

const char kKey[] = "0123456789abcdeffedcba9876543210";
const char kWrongKey[] = "0123456789abcdeffedcba9876543211";
const char kCtrIv[] = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";  // counts across a byte carry
const char kGcmIv[] = "cafebabefacedbaddecaf888";
const char kNonce[] = "00112233445566778899aabb";  // 12 bytes: up to 16 MiB
constexpr std::size_t kRun = 3 << 16;              // the tool's run of bytes
const char kAuthMessage[] = "sm4认证失败!";

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s) c = static_cast<char>(gen());
    return s;
}

std::vector<uint8_t> bytes_of(const char *hex) { return mvt_test::from_hex(hex); }

std::string base64_line(const std::string &raw) {
    std::vector<uint8_t> out(4 * ((raw.size() + 2) / 3) + 1);
    const int n = raw.empty() ? 0
                              : iBase64Encode(reinterpret_cast<const uint8_t *>(raw.data()),
                                              static_cast<int32_t>(raw.size()), out.data());
    return std::string(reinterpret_cast<const char *>(out.data()), static_cast<std::size_t>(n)) + "\n";
}

enum class Mode { ctr, gcm, ccm };
const char *name(Mode m) { return m == Mode::ctr ? "ctr" : m == Mode::gcm ? "gcm" : "ccm"; }

// libgcrypt's ciphertext || tag.
std::string gcrypt_sealed(Mode mode, const std::string &aad, const std::string &plain, int tag_len) {
    mvt_test::init_gcrypt();
    const std::vector<uint8_t> key = bytes_of(kKey), iv = bytes_of(mode == Mode::gcm ? kGcmIv : kNonce);
    gcry_cipher_hd_t h = nullptr;
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_SM4, mode == Mode::gcm ? GCRY_CIPHER_MODE_GCM : GCRY_CIPHER_MODE_CCM, 0),
              0u);
    EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
    EXPECT_EQ(gcry_cipher_setiv(h, iv.data(), iv.size()), 0u);
    if (mode == Mode::ccm) {
        uint64_t lengths[3] = {plain.size(), aad.size(), static_cast<uint64_t>(tag_len)};
        EXPECT_EQ(gcry_cipher_ctl(h, GCRYCTL_SET_CCM_LENGTHS, lengths, sizeof lengths), 0u);
    }
    EXPECT_EQ(gcry_cipher_authenticate(h, aad.data(), aad.size()), 0u);
    std::string out(plain.size() + static_cast<std::size_t>(tag_len), '\0');
    if (mode == Mode::gcm) {
        EXPECT_EQ(gcry_cipher_final(h), 0u);
    }
    EXPECT_EQ(gcry_cipher_encrypt(h, out.data(), plain.size(), plain.data(), plain.size()), 0u);
    EXPECT_EQ(gcry_cipher_gettag(h, out.data() + plain.size(), static_cast<std::size_t>(tag_len)), 0u);
    gcry_cipher_close(h);
    return out;
}

class CliModes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        key_file_ = dir_->file("sm4.key");
        write_file(key_file_, std::string(kKey) + "\n");
        chmod(key_file_.c_str(), 0600);
        aad_file_ = dir_->file("aad");
        write_file(aad_file_, random_bytes(37, 3));
    }
    static void TearDownTestSuite() { delete dir_; }

    // sm4 MODE OP with the key file, the mode's IV or nonce and (gcm, ccm)
    // the AAD file, then extra.
    static std::vector<std::string> command(Mode mode, const std::string &op, std::vector<std::string> extra = {}) {
        std::vector<std::string> a{"sm4", name(mode), op, "--key-file", key_file_};
        if (mode == Mode::ctr) a.insert(a.end(), {"--iv", kCtrIv});
        if (mode == Mode::gcm) a.insert(a.end(), {"--iv", kGcmIv, "--aad", aad_file_});
        if (mode == Mode::ccm) a.insert(a.end(), {"--nonce", kNonce, "--aad", aad_file_});
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    static TempDir *dir_;
    static std::string key_file_, aad_file_;
};
TempDir *CliModes::dir_ = nullptr;
std::string CliModes::key_file_, CliModes::aad_file_;

// Sizes around the block and the tool's runs; the tag length cycles
// through a few the mode allows.
TEST_F(CliModes, RunsGiveTheOtherImplementationsBytes) {
    const std::size_t sizes[] = {0, 1, 15, 16, 17, kRun - 1, kRun, kRun + 1, 2 * kRun + 17};
    const int gcm_tags[] = {16, 12, 8, 4}, ccm_tags[] = {16, 10, 4};
    unsigned seed = 10;
    int turn = 0;
    for (Mode mode : {Mode::ctr, Mode::gcm, Mode::ccm}) {
        for (std::size_t n : sizes) {
            SCOPED_TRACE(std::string(name(mode)) + " size " + std::to_string(n));
            const std::string plain = random_bytes(n, seed++);
            std::vector<std::string> tag_opt;
            std::string expected;
            if (mode == Mode::ctr) {
                Result ossl = run_program("openssl", {"enc", "-sm4-ctr", "-K", kKey, "-iv", kCtrIv}, plain);
                ASSERT_EQ(ossl.status, 0) << ossl.err;
                expected = ossl.out;
            } else {
                const int tag = mode == Mode::gcm ? gcm_tags[turn % 4] : ccm_tags[turn % 3];
                ++turn;
                tag_opt = {"--tag-len", std::to_string(tag)};
                expected = gcrypt_sealed(mode, read_file(aad_file_), plain, tag);
            }
            std::vector<std::string> bin_opt = tag_opt;
            bin_opt.push_back("--binary");
            Result bin = run(command(mode, "encrypt", bin_opt), plain);
            ASSERT_EQ(bin.status, 0) << bin.err;
            ASSERT_EQ(bin.out, expected);
            Result text = run(command(mode, "encrypt", tag_opt), plain);
            ASSERT_EQ(text.status, 0) << text.err;
            ASSERT_EQ(text.out, base64_line(expected));
            Result back = run(command(mode, "decrypt", tag_opt), text.out);
            ASSERT_EQ(back.status, 0) << back.err;
            ASSERT_EQ(back.out, plain);
            Result bin_back = run(command(mode, "decrypt", bin_opt), bin.out);
            ASSERT_EQ(bin_back.status, 0) << bin_back.err;
            ASSERT_EQ(bin_back.out, plain);
        }
    }
}

// Every way a sealed text can fail to open gives -3205 with its message
// and the library's English; standard output stays empty and the file of
// --out keeps what it held. GCM's ciphertext spans runs, so plaintext has
// gone to the output file before the tag is seen.
TEST_F(CliModes, BadTagsWriteNothing) {
    const std::string other_aad = dir_->file("aad2");
    write_file(other_aad, read_file(aad_file_) + "x");
    const std::string out = dir_->file("plain.out");
    for (Mode mode : {Mode::gcm, Mode::ccm}) {
        const std::string plain = random_bytes(mode == Mode::gcm ? 2 * kRun + 5 : 1000, 77);
        const std::string sealed = run(command(mode, "encrypt", {"--binary"}), plain).out;
        ASSERT_EQ(sealed.size(), plain.size() + 16);
        std::string in_body = sealed, in_tag = sealed;
        in_body[kRun / 2 % plain.size()] ^= 1;
        in_tag.back() ^= 0x80;
        const std::string iv_opt = mode == Mode::gcm ? "--iv" : "--nonce";
        const std::string wrong_iv = mode == Mode::gcm ? "cafebabefacedbaddecaf889" : "00112233445566778899aabc";
        struct Case {
            const char *what;
            std::vector<std::string> args;
            std::string input;
        } cases[] = {
            {"wrong key",
             {"sm4", name(mode), "decrypt", "--key", kWrongKey, iv_opt, mode == Mode::gcm ? kGcmIv : kNonce, "--aad",
              aad_file_, "--binary"},
             sealed},
            {"wrong IV",
             {"sm4", name(mode), "decrypt", "--key-file", key_file_, iv_opt, wrong_iv, "--aad", aad_file_, "--binary"},
             sealed},
            {"wrong AAD",
             {"sm4", name(mode), "decrypt", "--key-file", key_file_, iv_opt, mode == Mode::gcm ? kGcmIv : kNonce,
              "--aad", other_aad, "--binary"},
             sealed},
            {"no AAD",
             {"sm4", name(mode), "decrypt", "--key-file", key_file_, iv_opt, mode == Mode::gcm ? kGcmIv : kNonce,
              "--binary"},
             sealed},
            {"changed ciphertext", command(mode, "decrypt", {"--binary"}), in_body},
            {"changed tag", command(mode, "decrypt", {"--binary"}), in_tag},
            {"changed text", command(mode, "decrypt"), base64_line(in_tag)},
        };
        const std::string op = mode == Mode::gcm ? "mvt_sm4_gcm_finish_decrypt" : "mvt_sm4_ccm_decrypt";
        write_file(out, "kept\n");
        const std::vector<std::string> before = cli_test::entries(cli_test::parent_of(out));
        // (Without its line end: the Windows build's, run under Wine, ends in CR LF.)
        const std::string line =
            op + " failed: status -3205: " + kAuthMessage + " (" + mvt_explain(-3205, kAuthMessage) + ")";
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(name(mode)) + ": " + c.what);
            Result r = run(c.args, c.input);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(contains(r.err, line)) << r.err;
            EXPECT_TRUE(r.out.empty());
            write_file(out, "kept\n");
            std::vector<std::string> to_file = c.args;
            to_file.insert(to_file.end(), {"--out", out});
            Result f = run(to_file, c.input);
            EXPECT_EQ(f.status, 1);
            EXPECT_TRUE(contains(f.err, line)) << f.err;
            EXPECT_EQ(read_file(out), "kept\n");
            EXPECT_EQ(cli_test::entries(cli_test::parent_of(out)), before);  // no temporary file left
        }
        std::vector<std::string> to_file = command(mode, "decrypt", {"--binary", "--out", out});
        ASSERT_EQ(run(to_file, sealed).status, 0);
        EXPECT_EQ(read_file(out), plain);
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        if (!cli_test::tool_is_windows()) {  // a plaintext (no POSIX modes there)
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
}

// The command line's faults exit 2; the library's checks of the IV, nonce,
// tag and length give their statuses before anything is read.
TEST_F(CliModes, ParameterFaults) {
    const std::string big = dir_->file("big");
    write_file(big, std::string(65536, 'a'));
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string err;  // part of standard error
        std::string input = "abc";
    } cases[] = {
        {{"sm4", "ctr", "encrypt", "--key-file", key_file_, "--iv", kCtrIv, "--aad", aad_file_}, 2, "ctr takes no"},
        {{"sm4", "ctr", "encrypt", "--key-file", key_file_, "--iv", kCtrIv, "--tag-len", "16"}, 2, "ctr takes no"},
        {{"sm4", "gcm", "encrypt", "--key-file", key_file_}, 2, "gcm needs --iv"},
        {{"sm4", "ccm", "encrypt", "--key-file", key_file_}, 2, "ccm needs --nonce"},
        {{"sm4", "gcm", "encrypt", "--key-file", key_file_, "--nonce", kNonce}, 2, "--nonce is ccm's"},
        {{"sm4", "ccm", "encrypt", "--key-file", key_file_, "--nonce", kNonce, "--iv", kNonce}, 2, "not both"},
        {{"sm4", "gcm", "encrypt", "--key-file", key_file_, "--iv", kGcmIv, "--tag-len", "x"}, 2, "--tag-len takes"},
        {{"sm4", "gcm", "encrypt", "--key-file", key_file_, "--iv", kGcmIv, "--aad", "-"}, 2, "standard input"},
        {{"sm4", "cbc", "encrypt", "--key-file", key_file_, "--iv", kCtrIv, "--aad", aad_file_}, 2, "cbc takes no"},
        {{"sm4", "xts", "encrypt", "--key-file", key_file_}, 2, "mode must be"},
        {{"sm4", "gcm", "encrypt", "--key", "0123", "--iv", kGcmIv}, 1, "SM4 takes 32"},
        {{"sm4", "gcm", "encrypt", "--key-file", key_file_, "--iv", "abc"}, 1, "odd number"},
        {{"sm4", "gcm", "encrypt", "--key-file", key_file_, "--iv", "zz"}, 1, "not hexadecimal"},
        {{"sm4", "ctr", "encrypt", "--key-file", key_file_, "--iv", kGcmIv}, 1, "16-byte IV"},
        {{"sm4", "gcm", "encrypt", "--key-file", key_file_, "--iv", ""},
         1,
         "mvt_sm4_gcm_encrypt failed: status -3202: "},
        {{"sm4", "gcm", "decrypt", "--key-file", key_file_, "--iv", kGcmIv, "--tag-len", "9"},
         1,
         "mvt_sm4_gcm_decrypt failed: status -3203: "},
        {{"sm4", "ccm", "encrypt", "--key-file", key_file_, "--nonce", "000102030405"},
         1,
         "mvt_sm4_ccm_encrypt failed: status -3202: "},
        {{"sm4", "ccm", "decrypt", "--key-file", key_file_, "--nonce", kNonce, "--tag-len", "5"},
         1,
         "mvt_sm4_ccm_decrypt failed: status -3203: "},
        {{"sm4", "ccm", "encrypt", "--key-file", key_file_, "--nonce", "00112233445566778899aabbcc", big},
         1,
         "mvt_sm4_ccm_encrypt failed: status -3204: "},
        {{"sm4", "gcm", "decrypt", "--key-file", key_file_, "--iv", kGcmIv, "--tag-len", "4", "--binary", aad_file_},
         1,
         "status -3205: "},  // 33 bytes and a tag that does not match
        {{"sm4", "gcm", "decrypt", "--key-file", key_file_, "--iv", kGcmIv}, 1, "shorter than its 16-byte tag", "AAAA"},
        {{"sm4", "ccm", "decrypt", "--key-file", key_file_, "--nonce", kNonce}, 1, "shorter than its 16-byte tag", ""},
        {{"sm4", "ctr", "decrypt", "--key-file", key_file_, "--iv", kCtrIv}, 1, "not Base64", "AAAA=AAA\n"},
        {{"sm4", "gcm", "decrypt", "--key-file", key_file_, "--iv", kGcmIv},
         1,
         "not Base64",
         std::string(4 * kRun / 3 - 4, 'A') + "AA==AAAAAAAAAAAAAAAAAAAAAAAA"},  // '=' ending a run, more after it
        {{"sm4", "ccm", "decrypt", "--key-file", key_file_, "--nonce", kNonce}, 1, "not Base64", "AAA AAAA"},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        Result r = run(c.args, c.input);
        EXPECT_EQ(r.status, c.exit) << r.err;
        EXPECT_TRUE(contains(r.err, c.err)) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// To standard output GCM decryption holds the plaintext back, up to 64 MiB:
// a larger ciphertext needs --out (refused at once for a file of known size,
// and when standard input grows past it), and decrypts there.
TEST_F(CliModes, LargeGcmDecryptionNeedsOut) {
    const std::size_t n = (std::size_t{64} << 20) + 1;
    const std::string sealed = run(command(Mode::gcm, "encrypt", {"--binary"}), std::string(n, 'z')).out;
    ASSERT_EQ(sealed.size(), n + 16);
    const std::string file = dir_->file("large.gcm"), out = dir_->file("large.out");
    write_file(file, sealed);
    Result known = run(command(Mode::gcm, "decrypt", {"--binary", file}));
    EXPECT_EQ(known.status, 2);
    EXPECT_TRUE(contains(known.err, "give --out FILE")) << known.err;
    // Through a pipe, whose length is not known before the end.
    const char *launcher = std::getenv("MVT_CLI_LAUNCHER"), *tool = std::getenv("MVT_CLI");
    std::string line = "cat \"$0\" | ";
    if (launcher && *launcher) line += std::string(launcher) + " ";
    line += "\"$1\" sm4 gcm decrypt --key-file \"$2\" --iv " + std::string(kGcmIv) + " --aad \"$3\" --binary";
    Result piped = run_program("sh", {"-c", line, file, tool && *tool ? tool : MVT_CLI_PATH, key_file_, aad_file_});
    EXPECT_EQ(piped.status, 2);
    EXPECT_TRUE(contains(piped.err, "give --out FILE")) << piped.err;
    EXPECT_TRUE(piped.out.empty());
    Result to_file = run(command(Mode::gcm, "decrypt", {"--binary", file, "--out", out}));
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(read_file(out), std::string(n, 'z'));
}

}  // namespace

#endif
