// The tool's key files, DER signatures and DER ciphertexts against the openssl
// command line, both ways: OpenSSL reads what `key export`, `sign --format
// der` and `encrypt --format der` write, and the tool reads what OpenSSL
// writes. OpenSSL 3 signs under an empty identity unless told otherwise, so
// every signature here names ours: -pkeyopt distid:1234567812345678.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using cli_test::KeyPair;
using cli_test::read_file;
using cli_test::Result;
using cli_test::run;
using cli_test::run_program;
using cli_test::TempDir;
using cli_test::write_file;

const std::vector<std::string> kDistId = {"-pkeyopt", "distid:1234567812345678"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Result openssl(const std::vector<std::string> &args) { return run_program("openssl", args); }

class CliForms : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(cli_test::make_key_pair(dir_, "k", kp_));
        pub_file_ = dir_.file("k.pub");
        write_file(pub_file_, kp_.pub + "\n");
        msg_file_ = dir_.file("msg");
        write_file(msg_file_, "a message for two toolkits\n");
    }
    // Writes what the tool printed to a file.
    std::string save(const std::string &name, const Result &r) {
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string path = dir_.file(name);
        write_file(path, r.out);
        return path;
    }
    // A key pair made by OpenSSL, imported: (PEM file, private text, public text).
    void openssl_key(std::string &pem, std::string &prv, std::string &pub) {
        pem = dir_.file("openssl.pem");
        Result g = openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:SM2", "-out", pem});
        ASSERT_EQ(g.status, 0) << g.err;
        Result i = run({"key", "import", pem});
        ASSERT_EQ(i.status, 0) << i.err;
        const std::vector<std::string> l = cli_test::lines(i.out);
        ASSERT_EQ(l.size(), 2u);
        prv = l[0];
        pub = l[1];
    }
    TempDir dir_;
    KeyPair kp_;
    std::string pub_file_, msg_file_;
};

TEST_F(CliForms, OpensslReadsExportedKeysAndDerivesTheSamePublicKey) {
    for (const std::string form : {"pem", "der"}) {
        SCOPED_TRACE(form);
        const std::string p8 =
            save("k.p8." + form,
                 run({"key", "export", "--pub-key-file", pub_file_, "--prv-key-file", kp_.prv_file, "--format", form}));
        const std::string spki = save("k.spki." + form, run({"key", "export", "--pub-key", kp_.pub, "--format", form}));
        const std::string inform = form == "pem" ? "PEM" : "DER";
        // OpenSSL checks the key pair and writes the public key as ours.
        Result check = openssl({"pkey", "-inform", inform, "-in", p8, "-check", "-noout"});
        EXPECT_EQ(check.status, 0) << check.err;
        Result derived = openssl({"pkey", "-inform", inform, "-in", p8, "-pubout", "-outform", inform});
        ASSERT_EQ(derived.status, 0) << derived.err;
        EXPECT_EQ(derived.out, read_file(spki));
        // It rewrites our PKCS #8 byte for byte as PEM; as DER it writes SEC 1,
        // which reads back as our key texts.
        Result again = openssl({"pkey", "-inform", inform, "-in", p8, "-outform", inform});
        if (form == "pem") {
            EXPECT_EQ(again.out, read_file(p8));
        }
        EXPECT_EQ(run({"key", "import", save("again", again)}).out, kp_.prv + "\n" + kp_.pub + "\n");
    }
}

TEST_F(CliForms, OpensslKeyImportsAndSigns) {
    std::string pem, prv, pub;
    openssl_key(pem, prv, pub);
    const std::string prv_file = dir_.file("o.prv"), pub_file = dir_.file("o.pub");
    Result i = run({"key", "import", pem, "--prv-out", prv_file, "--pub-out", pub_file});
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_TRUE(i.out.empty());
    EXPECT_EQ(read_file(prv_file), prv + "\n");
    struct stat st {};
    ASSERT_EQ(stat(prv_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // SEC 1 ("SM2 PRIVATE KEY"), the SPKI and the compressed SPKI of the same key.
    const std::string sec1 = dir_.file("o.sec1"), spki = dir_.file("o.spki"), comp = dir_.file("o.comp");
    ASSERT_EQ(openssl({"ec", "-in", pem, "-out", sec1}).status, 0);
    ASSERT_EQ(openssl({"pkey", "-in", pem, "-pubout", "-out", spki}).status, 0);
    ASSERT_EQ(openssl({"ec", "-in", pem, "-pubout", "-conv_form", "compressed", "-out", comp}).status, 0);
    EXPECT_EQ(run({"key", "import", sec1}).out, prv + "\n" + pub + "\n");
    EXPECT_EQ(run({"key", "import", spki}).out, pub + "\n");
    EXPECT_EQ(run({"key", "import", comp}).out, pub + "\n");

    // The imported texts sign, and OpenSSL verifies with its own key file.
    const std::string sig = save(
        "o.sig", run({"sign", "--prv-key-file", prv_file, "--pub-key-file", pub_file, "--format", "der", msg_file_}));
    Result v = openssl(std::vector<std::string>{"pkeyutl", "-verify", "-rawin", "-digest", "sm3", "-inkey", pem, "-in",
                                                msg_file_, "-sigfile", sig} +
                       kDistId);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_NE(v.out.find("Signature Verified Successfully"), std::string::npos);
}

// OpenSSL's key files as editors, mail and Windows tools leave them: text
// before the block whose first line starts with '0' (the byte DER starts
// with), a UTF-8 byte-order mark, spaces and tabs around and within body
// lines, blanks after the armour lines, CR LF. OpenSSL reads every one of
// them, and so does key import, to the same key texts.
TEST_F(CliForms, OpensslKeyFilesAlteredByEditorsImport) {
    std::string pem, prv, pub;
    openssl_key(pem, prv, pub);
    const std::string sec1 = dir_.file("o.sec1"), spki = dir_.file("o.spki");
    ASSERT_EQ(openssl({"ec", "-in", pem, "-out", sec1}).status, 0);
    ASSERT_EQ(openssl({"pkey", "-in", pem, "-pubout", "-out", spki}).status, 0);
    using Edit = std::string (*)(const std::string &line, bool armour);
    const struct {
        const char *name;
        Edit edit;
        const char *before;
        bool crlf;
    } edits[] = {
        {"a first line starting with 0", [](const std::string &l, bool) { return l; }, "0 marks the key below\n",
         false},
        {"a byte-order mark", [](const std::string &l, bool) { return l; }, "\xEF\xBB\xBF", false},
        {"trailing spaces", [](const std::string &l, bool) { return l + "   "; }, "", false},
        {"a space after the BEGIN line",
         [](const std::string &l, bool armour) { return armour && l.find("BEGIN") != std::string::npos ? l + " " : l; },
         "", false},
        {"tabs and spaces around the body",
         [](const std::string &l, bool armour) { return armour ? l : "\t  " + l + " \t"; }, "", false},
        {"spaces within the body",
         [](const std::string &l, bool armour) { return armour ? l : l.substr(0, 20) + " " + l.substr(20); }, "",
         false},
        {"CR LF and trailing blanks", [](const std::string &l, bool) { return l + " \t"; }, "", true},
    };
    for (const auto &[file, is_private] : {std::pair{pem, true}, {sec1, true}, {spki, false}}) {
        for (const auto &e : edits) {
            SCOPED_TRACE(file + ", " + e.name);
            std::string text = e.before;
            for (const std::string &line : cli_test::lines(read_file(file)))
                text += e.edit(line, line.rfind("-----", 0) == 0) + (e.crlf ? "\r\n" : "\n");
            const std::string altered = dir_.file("altered.pem");
            write_file(altered, text);
            std::vector<std::string> check = {"pkey", "-in", altered, "-noout"};
            if (!is_private) check.insert(check.begin() + 1, "-pubin");
            const Result o = openssl(check);
            EXPECT_EQ(o.status, 0) << o.err;
            const Result i = run({"key", "import", altered});
            EXPECT_EQ(i.status, 0) << i.err;
            EXPECT_EQ(i.out, is_private ? prv + "\n" + pub + "\n" : pub + "\n");
        }
    }
}

// The empty message is signed and verified as OpenSSL does (both ways in
// DerSignaturesBothWays), from standard input and in a --check list.
TEST_F(CliForms, EmptyMessageSignatures) {
    const std::string empty = dir_.file("empty");
    write_file(empty, "");
    // DER both ways: DerSignaturesBothWays. Standard input, Base64 text;
    // another message's signature fails.
    Result text = run({"sign", "--prv-key-file", kp_.prv_file, "--pub-key-file", pub_file_}, "");
    ASSERT_EQ(text.status, 0) << text.err;
    const std::string sig = cli_test::lines(text.out)[0];
    EXPECT_EQ(run({"verify", "--pub-key-file", pub_file_, "--sig", sig}, "").out, "OK\n");
    Result other = run({"verify", "--pub-key-file", pub_file_, "--sig", sig}, "x");
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("status -1: 验签失败!"), std::string::npos) << other.err;
    Result wrong = run({"verify", "--pub-key-file", pub_file_, "--sig", "AAAA"}, "");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("not 88 Base64 characters"), std::string::npos) << wrong.err;
    // In a list beside a file that is not empty.
    Result list = run({"sign", "--prv-key-file", kp_.prv_file, "--pub-key-file", pub_file_, empty, msg_file_});
    ASSERT_EQ(list.status, 0) << list.err;
    const std::string sums = save("sums", list);
    Result check = run({"verify", "--pub-key-file", pub_file_, "--check", sums});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, empty + ": OK\n" + msg_file_ + ": OK\n");
}

// A message and the empty message, which OpenSSL signs too.
TEST_F(CliForms, DerSignaturesBothWays) {
    const std::string p8 =
        save("k.p8", run({"key", "export", "--pub-key-file", pub_file_, "--prv-key-file", kp_.prv_file}));
    const std::string empty = dir_.file("empty");
    write_file(empty, "");
    for (int i = 0; i < 6; ++i) {
        const std::string &message = i < 4 ? msg_file_ : empty;
        SCOPED_TRACE(message);
        const std::vector<std::string> verify = {"pkeyutl", "-verify", "-rawin", "-digest", "sm3",
                                                 "-inkey",  p8,        "-in",    message};
        const std::string ours = save("ours.der", run({"sign", "--prv-key-file", kp_.prv_file, "--pub-key-file",
                                                       pub_file_, "--format", "der", message}));
        Result v = openssl(verify + std::vector<std::string>{"-sigfile", ours} + kDistId);
        EXPECT_EQ(v.status, 0) << v.out << v.err;
        // OpenSSL's default, the empty identity, is another one.
        Result empty_id = openssl(verify + std::vector<std::string>{"-sigfile", ours});
        EXPECT_NE(empty_id.status, 0);

        const std::string theirs = dir_.file("theirs.der");
        Result s = openssl(std::vector<std::string>{"pkeyutl", "-sign", "-rawin", "-digest", "sm3", "-inkey", p8, "-in",
                                                    message, "-out", theirs} +
                           kDistId);
        ASSERT_EQ(s.status, 0) << s.err;
        Result w = run({"verify", "--pub-key-file", pub_file_, "--sig-file", theirs, "--format", "der", message});
        EXPECT_EQ(w.status, 0) << w.err;
        EXPECT_EQ(w.out, "OK\n");
    }
    // A DER signature over another message is refused as any other.
    write_file(msg_file_, "another message");
    Result bad = run(
        {"verify", "--pub-key-file", pub_file_, "--sig-file", dir_.file("theirs.der"), "--format", "der", msg_file_});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("status -1: 验签失败!"), std::string::npos) << bad.err;
}

TEST_F(CliForms, DerCiphertextsBothWays) {
    const std::string p8 =
        save("k.p8", run({"key", "export", "--pub-key-file", pub_file_, "--prv-key-file", kp_.prv_file}));
    const std::string spki = save("k.spki", run({"key", "export", "--pub-key-file", pub_file_}));
    for (const std::string &plain : {std::string("x"), std::string("zero \0 byte", 11), std::string(5000, 'c')}) {
        const std::string p_file = dir_.file("plain");
        write_file(p_file, plain);
        const std::string ours =
            save("ours.der", run({"encrypt", "--pub-key-file", pub_file_, "--format", "der", p_file}));
        Result d = openssl({"pkeyutl", "-decrypt", "-inkey", p8, "-in", ours});
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.out, plain);

        const std::string theirs = dir_.file("theirs.der");
        ASSERT_EQ(openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", spki, "-in", p_file, "-out", theirs}).status, 0);
        Result e = run({"decrypt", "--prv-key-file", kp_.prv_file, "--format", "der", theirs});
        EXPECT_EQ(e.status, 0) << e.err;
        EXPECT_EQ(e.out, plain);

        // C1 C3 C2 through the tool and back.
        Result c = run({"encrypt", "--pub-key-file", pub_file_, "--format", "c1c3c2", p_file});
        ASSERT_EQ(c.status, 0);
        Result back = run({"decrypt", "--prv-key-file", kp_.prv_file, "--format", "c1c3c2"}, c.out);
        EXPECT_EQ(back.out, plain);
        // Read as C1 C2 C3, the same text is damaged.
        if (plain.size() > 1) {
            EXPECT_EQ(run({"decrypt", "--prv-key-file", kp_.prv_file}, c.out).status, 1);
        }
    }
}

TEST_F(CliForms, ImportRefusals) {
    std::string pem, prv, pub;
    openssl_key(pem, prv, pub);
    const std::string encrypted = dir_.file("enc.pem");
    ASSERT_EQ(openssl({"pkey", "-in", pem, "-aes128", "-passout", "pass:secret", "-out", encrypted}).status, 0);
    Result e = run({"key", "import", encrypted});
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find("status -3114: 不支持加密的私钥!"), std::string::npos) << e.err;
    EXPECT_TRUE(e.out.empty());

    const std::string spki = dir_.file("o.spki");
    ASSERT_EQ(openssl({"pkey", "-in", pem, "-pubout", "-out", spki}).status, 0);
    const std::string prv_file = dir_.file("none.prv");
    Result p = run({"key", "import", spki, "--prv-out", prv_file});
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("holds a public key"), std::string::npos) << p.err;
    struct stat st {};
    EXPECT_NE(stat(prv_file.c_str(), &st), 0) << "nothing is written";

    const std::string p256 = dir_.file("p256.pem");
    ASSERT_EQ(openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", p256}).status, 0);
    Result q = run({"key", "import", p256});
    EXPECT_EQ(q.status, 1);
    EXPECT_NE(q.err.find("status -3107: 密钥算法不是SM2!"), std::string::npos) << q.err;

    // The key files of keygen are not replaced without --force.
    const std::string pub_file = dir_.file("o.pub");
    ASSERT_EQ(run({"key", "import", spki, "--pub-out", pub_file}).status, 0);
    EXPECT_EQ(run({"key", "import", spki, "--pub-out", pub_file}).status, 1);
    EXPECT_EQ(run({"key", "import", spki, "--pub-out", pub_file, "--force"}).status, 0);

    // A public key that is not the private key's is refused on export.
    Result x = run({"key", "export", "--pub-key", pub, "--prv-key-file", kp_.prv_file});
    EXPECT_EQ(x.status, 1);
    EXPECT_NE(x.err.find("status -3112: 公钥与私钥不匹配!"), std::string::npos) << x.err;
    Result f = run({"sign", "--prv-key-file", kp_.prv_file, "--pub-key", kp_.pub, "--format", "pem", msg_file_});
    EXPECT_EQ(f.status, 2);
}

}  // namespace
