// key export --encrypt and key import of encrypted keys and certificates,
// end to end: a key GmSSL wrote imports with --pass-file; OpenSSL reads what
// --encrypt --scheme sha256-aes256 writes; wrong or missing passphrases fail
// with their status and write no file; an OpenSSL certificate's key imports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using cli_test::contains;
using cli_test::Result;
using cli_test::run;
using cli_test::run_program;
using cli_test::TempDir;
using cli_test::write_file;

// `gmssl sm2keygen -pass 'P@ssw0rd'` (tests/vectors/gmssl/gmssl_sm2_enc.pem).
const std::string kGmsslKey =
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
    "MIH2MGEGCSqGSIb3DQEFDTBUMDQGCSqGSIb3DQEFDDAnBBAYVI4EigfoXZZMR8Tk\n"
    "MTLrAgMBAAACARAwCwYJKoEcz1UBgxECMBwGCCqBHM9VAWgCBBDwqvBQIsGV0EVj\n"
    "sshE+WUUBIGQR0lBpFGHeGUWyiXGcjv7khJZ2hZ/KgEm7XlaA1PPNeRfgTPpiVGT\n"
    "zNbDsPMKHnH8nFsTg75UKvW/Mosxj+GB22HMlk4pJuSqbGE3ELNvsO/vZQ57ctJw\n"
    "i09VTjUf6QMKpSopWpTdhJGml5Q+rOgHPk4CJ1eEGr5aEmDIcE/N3YK27apeoaTV\n"
    "EkJmCsaADNtr\n"
    "-----END ENCRYPTED PRIVATE KEY-----\n";
const std::string kGmsslPrv = "96D07658A6CBB6EFB67804146BC5FB597D1D1A88BB52D1C29F8D06DBEE94D84A";
const std::string kGmsslPub =
    "51708A5074D8E03D1BC212281EA9DB546D0A6549ABB8DDC552012EE1B00C2D27"
    "A61A6CC8D1450288A298D44B2C0045BA5CB0DB2536C08EE6FDDD87C6B8F13C1E";

Result openssl(const std::vector<std::string> &args) { return run_program("openssl", args); }

class CliEncryptedKey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        key_ = file("gmssl.pem", kGmsslKey);
        pass_ = file("pass", "P@ssw0rd\n");
        chmod(pass_.c_str(), 0600);
    }
    std::string file(const std::string &name, const std::string &content) {
        const std::string path = dir_.file(name);
        write_file(path, content);
        return path;
    }
    TempDir dir_;
    std::string key_, pass_;
};

TEST_F(CliEncryptedKey, GmsslKeyImportsWithItsPassphrase) {
    Result r = run({"key", "import", "--pass-file", pass_, key_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kGmsslPrv + "\n" + kGmsslPub + "\n");
    EXPECT_TRUE(r.err.empty()) << r.err;

    Result inline_pass = run({"key", "import", "--pass", "P@ssw0rd", key_});
    EXPECT_EQ(inline_pass.out, r.out);
    EXPECT_TRUE(contains(inline_pass.err, "warning: a passphrase on the command line")) << inline_pass.err;
}

TEST_F(CliEncryptedKey, WrongOrMissingPassphraseWritesNothing) {
    const std::string prv_out = dir_.file("k.prv");
    Result wrong = run({"key", "import", "--pass-file", file("bad", "p@ssw0rd\n"), "--prv-out", prv_out, key_});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(contains(wrong.err, "status -3118: 私钥口令不正确!")) << wrong.err;
    EXPECT_TRUE(wrong.out.empty());
    EXPECT_FALSE(cli_test::exists(prv_out));

    // Standard input is no terminal here: nobody to ask.
    Result none = run({"key", "import", "--prv-out", prv_out, key_});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(contains(none.err, "status -3114: 不支持加密的私钥!")) << none.err;
    EXPECT_TRUE(contains(none.err, "--pass-file")) << none.err;
    EXPECT_FALSE(cli_test::exists(prv_out));

    const std::string prv_file = file("key.prv", kGmsslPrv + "\n");
    chmod(prv_file.c_str(), 0600);
    Result ask = run({"key", "export", "--pub-key", kGmsslPub, "--prv-key-file", prv_file, "--encrypt"});
    EXPECT_EQ(ask.status, 1);
    EXPECT_TRUE(contains(ask.err, "no terminal to ask for the passphrase")) << ask.err;
    EXPECT_TRUE(ask.out.empty());
    EXPECT_EQ(run({"key", "export", "--pub-key", kGmsslPub, "--prv-key-file", prv_file, "--iter", "5"}).status, 2);
    EXPECT_EQ(run({"key", "export", "--pub-key", kGmsslPub, "--prv-key-file", prv_file, "--encrypt", "--iter", "0",
                   "--pass-file", pass_})
                  .status,
              2);
}

// Every scheme reads back through key import; OpenSSL reads the SHA-256
// ones, and its public key is ours.
TEST_F(CliEncryptedKey, ExportEncryptedReadsBackAndInOpenssl) {
    const std::string prv_file = file("key.prv", kGmsslPrv + "\n");
    chmod(prv_file.c_str(), 0600);
    Result spki = run({"key", "export", "--pub-key", kGmsslPub});
    ASSERT_EQ(spki.status, 0) << spki.err;
    for (const std::string scheme : {"sm3-sm4", "sha256-aes256", "sha256-sm4"}) {
        for (const std::string format : {"pem", "der"}) {
            SCOPED_TRACE(scheme + " " + format);
            Result e = run({"key", "export", "--pub-key", kGmsslPub, "--prv-key-file", prv_file, "--encrypt",
                            "--scheme", scheme, "--iter", "1000", "--pass-file", pass_, "--format", format});
            ASSERT_EQ(e.status, 0) << e.err;
            const std::string enc = file("enc." + format, e.out);
            EXPECT_EQ(run({"key", "import", "--pass-file", pass_, enc}).out, kGmsslPrv + "\n" + kGmsslPub + "\n");
            if (scheme == "sm3-sm4") continue;  // OpenSSL 3.0 has no HMAC-SM3 PRF
            Result o = openssl({"pkey", "-in", enc, "-inform", format == "pem" ? "PEM" : "DER", "-passin",
                                "file:" + pass_, "-pubout"});
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, spki.out);
        }
    }
}

TEST_F(CliEncryptedKey, CertificateKeyImports) {
    const std::string sm2 = dir_.file("sm2.pem"), cert = dir_.file("cert.pem"), pub = dir_.file("pub.pem");
    ASSERT_EQ(openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:SM2", "-out", sm2}).status, 0);
    Result c = openssl({"req", "-x509", "-new", "-key", sm2, "-sm3", "-sigopt", "distid:1234567812345678", "-subj",
                        "/CN=partner", "-days", "1", "-out", cert});
    ASSERT_EQ(c.status, 0) << c.err;
    ASSERT_EQ(openssl({"x509", "-in", cert, "-pubkey", "-noout", "-out", pub}).status, 0);
    Result from_cert = run({"key", "import", cert});
    EXPECT_EQ(from_cert.status, 0) << from_cert.err;
    EXPECT_EQ(from_cert.out, run({"key", "import", pub}).out);
    EXPECT_EQ(from_cert.out.size(), 129u);

    const std::string p256 = dir_.file("p256.pem"), p256_cert = dir_.file("p256.der");
    ASSERT_EQ(openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", p256}).status, 0);
    ASSERT_EQ(openssl({"req", "-x509", "-new", "-key", p256, "-subj", "/CN=p256", "-days", "1", "-outform", "DER",
                       "-out", p256_cert})
                  .status,
              0);
    Result q = run({"key", "import", p256_cert});
    EXPECT_EQ(q.status, 1);
    EXPECT_TRUE(contains(q.err, "status -3107: 密钥算法不是SM2!")) << q.err;
}

}  // namespace
