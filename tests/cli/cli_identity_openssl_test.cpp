// The tool's --id and --id-hex against openssl pkeyutl (distid, hexdistid):
// identities of 0, 1, 20 and 8190 bytes (OpenSSL's longest) both ways, the
// empty ID apart from the default; 8191 bytes (ENTL's longest) against the
// library's kept key. The keys go to OpenSSL through the tool's own export.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "cli_run.h"
#include "morvetilcane.h"
#include "support/hex.h"

namespace {

using cli_test::KeyPair;
using cli_test::read_file;
using cli_test::Result;
using cli_test::run;
using cli_test::run_program;
using cli_test::TempDir;
using cli_test::write_file;

// Turns bytes into upper-case hex, two characters a byte, so no bytes give an empty string. The
// cast matters because toupper is undefined for a negative char.
std::string upper_hex(const std::vector<uint8_t> &b) {
    std::string h = mvt_test::to_hex(b);
    for (char &c : h) c = char(std::toupper(static_cast<unsigned char>(c)));
    return h;
}

// Gives each test a fresh key pair, both keys as PEM files, a message and one signature slot,
// sig_. tool_signs and openssl_signs both overwrite that slot and the two verifiers read it, so a
// verdict is about whichever side signed last.
class CliIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(cli_test::make_key_pair(dir_, "k", kp_));
        pub_pem_ = dir_.file("pub.pem");
        prv_pem_ = dir_.file("prv.pem");
        // Without --prv-key-file the export is the public key, which openssl reads through -pubin;
        // with it, the private key that openssl_signs uses.
        Result p = run({"key", "export", "--pub-key", kp_.pub});
        Result d = run({"key", "export", "--pub-key", kp_.pub, "--prv-key-file", kp_.prv_file});
        ASSERT_EQ(p.status, 0) << p.err;
        ASSERT_EQ(d.status, 0) << d.err;
        write_file(pub_pem_, p.out);
        write_file(prv_pem_, d.out);
        msg_ = dir_.file("msg");
        sig_ = dir_.file("sig.der");
        write_file(msg_, "signed under an identity\n");
    }
    // openssl pkeyutl -verify of sig_ over msg_ with a -pkeyopt.
    bool openssl_verifies(const std::string &opt) {
        // With -rawin openssl gets the message itself rather than a finished digest, so it does
        // the SM3 hashing, in which the identity from opt takes part.
        Result v = run_program("openssl", {"pkeyutl", "-verify", "-rawin", "-digest", "sm3", "-pubin", "-inkey",
                                           pub_pem_, "-in", msg_, "-sigfile", sig_, "-pkeyopt", opt});
        return v.status == 0 && v.out.find("Signature Verified Successfully") != std::string::npos;
    }
    // Returns void because ASSERT_EQ leaves with a bare return; a failure therefore ends this
    // helper, not the test that called it.
    void openssl_signs(const std::string &opt) {
        Result s = run_program("openssl", {"pkeyutl", "-sign", "-rawin", "-digest", "sm3", "-inkey", prv_pem_, "-in",
                                           msg_, "-out", sig_, "-pkeyopt", opt});
        ASSERT_EQ(s.status, 0) << s.err;
    }
    Result tool_signs(const std::vector<std::string> &id_args) {
        std::vector<std::string> args = {"sign",  "--prv-key-file", kp_.prv_file, "--pub-key",
                                         kp_.pub, "--format",       "der"};
        args.insert(args.end(), id_args.begin(), id_args.end());
        args.push_back(msg_);
        Result s = run(args);
        // After a failed run sig_ still holds the earlier signature, so callers assert status 0
        // before they verify anything.
        if (s.status == 0) write_file(sig_, s.out);
        return s;
    }
    // Returns the exit status, 0 for an accepted signature and 1 for a refused one. Empty id_args
    // leave the identity to the tool's default.
    int tool_verifies(const std::vector<std::string> &id_args) {
        std::vector<std::string> args = {"verify", "--pub-key",  kp_.pub, "--format",
                                         "der",    "--sig-file", sig_,    "--quiet"};
        args.insert(args.end(), id_args.begin(), id_args.end());
        args.push_back(msg_);
        return run(args).status;
    }
    TempDir dir_;
    KeyPair kp_;
    std::string pub_pem_, prv_pem_, msg_, sig_;
};

TEST_F(CliIdentity, AnyIdentityBothWaysWithOpenssl) {
    for (std::size_t len : {0u, 1u, 20u, 8190u}) {
        SCOPED_TRACE(len);
        // For 8190 bytes this is 16380 hex digits; for 0 it is empty, so both sides get an option
        // with nothing after it.
        const std::string hex = upper_hex(mvt_test::pseudo_random_bytes(len, 0x1d + len));
        ASSERT_EQ(tool_signs({"--id-hex", hex}).status, 0);
        EXPECT_TRUE(openssl_verifies("hexdistid:" + hex));
        // The refusal under the default ID shows that the given identity really entered the
        // signature and was not dropped by both sides.
        EXPECT_FALSE(openssl_verifies("distid:1234567812345678"));
        openssl_signs("hexdistid:" + hex);
        EXPECT_EQ(tool_verifies({"--id-hex", hex}), 0);
        EXPECT_EQ(tool_verifies({}), 1);
        // The same identity as text.
        const std::string text(len, 't');
        ASSERT_EQ(tool_signs({"--id", text}).status, 0);
        EXPECT_TRUE(openssl_verifies("distid:" + text));
        openssl_signs("distid:" + text);
        EXPECT_EQ(tool_verifies({"--id", text}), 0);
        // The text's own bytes as hex, such as 74 for the single 't', must name the same identity
        // as --id.
        EXPECT_EQ(tool_verifies({"--id-hex", upper_hex(std::vector<uint8_t>(text.begin(), text.end()))}), 0);
    }
}

// An option given with an empty value has to stay distinct from an option left out, for signing
// and for verifying.
TEST_F(CliIdentity, TheEmptyIdIsNotTheDefault) {
    ASSERT_EQ(tool_signs({"--id", ""}).status, 0);
    EXPECT_TRUE(openssl_verifies("distid:"));
    EXPECT_FALSE(openssl_verifies("distid:1234567812345678"));
    EXPECT_EQ(tool_verifies({"--id-hex", ""}), 0);
    EXPECT_EQ(tool_verifies({}), 1);
    // Replaces the signature in sig_ with one under the default ID, so the expectations below are
    // the reverse of those above.
    ASSERT_EQ(tool_signs({}).status, 0);
    EXPECT_TRUE(openssl_verifies("distid:1234567812345678"));
    EXPECT_FALSE(openssl_verifies("distid:"));
    EXPECT_EQ(tool_verifies({"--id", ""}), 1);
    EXPECT_EQ(tool_verifies({"--id", "1234567812345678"}), 0);
}

// 8191 bytes: past OpenSSL, so against the library's kept key.
TEST_F(CliIdentity, TheLongestIdentityAgreesWithTheKeptKey) {
    // ENTL holds the identity's length in bits in 16 bits: 8191 * 8 = 65528 still fits, 8192 * 8 =
    // 65536 does not.
    const std::vector<uint8_t> id = mvt_test::pseudo_random_bytes(8191, 8191);
    ASSERT_EQ(tool_signs({"--id-hex", upper_hex(id)}).status, 0);
    const std::string der = read_file(sig_);
    unsigned char rs[64];
    // The tool wrote DER, while the kept key verifies plain r and s, 32 bytes each, hence 64.
    ASSERT_EQ(mvt_signature_from_der(reinterpret_cast<const unsigned char *>(der.data()), int(der.size()), rs, 64), 64);
    mvt_sm2_key *key = nullptr;
    // The null stands in the private key's place, so this key can verify but not sign; the
    // identity is fixed here, not at each verify.
    ASSERT_EQ(mvt_sm2_key_new(&key, nullptr, reinterpret_cast<const unsigned char *>(kp_.pub.c_str()), id.data(), 8191),
              0);
    const std::string msg = read_file(msg_);
    EXPECT_EQ(mvt_sm2_key_verify(key, reinterpret_cast<const unsigned char *>(msg.data()), int(msg.size()), rs), 0);
    unsigned char own[64];
    // Signing with a key that has no private half must fail with this status.
    ASSERT_EQ(mvt_sm2_key_sign(key, reinterpret_cast<const unsigned char *>(msg.data()), int(msg.size()), own), -3003);
    mvt_sm2_key_free(key);
    EXPECT_EQ(tool_verifies({"--id-hex", upper_hex(id)}), 0);
    // Dropping the last byte leaves 8190, and the refusal shows that even the final byte of the
    // longest identity counts.
    EXPECT_EQ(tool_verifies({"--id-hex", upper_hex(std::vector<uint8_t>(id.begin(), id.end() - 1))}), 1);
}

}  // namespace
