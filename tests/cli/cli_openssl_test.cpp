// Interoperability of the tool's texts with the openssl command line, through
// the conversions that the README documents:
//   signature text  = Base64(r || s)            <-> DER SEQUENCE { INTEGER r, INTEGER s }
//   ciphertext text = Base64(04 || x || y || C2 || C3)
//                                               <-> DER SEQUENCE { INTEGER x, INTEGER y,
//                                                                  OCTET STRING C3, OCTET STRING C2 }
// openssl pkeyutl needs -pkeyopt distid:1234567812345678 (OpenSSL 3 has no
// default SM2 identity of its own) and -rawin -digest sm3 to sign messages.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "cli_run.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<uint8_t>;
using cli_test::KeyPair;
using cli_test::read_file;
using cli_test::Result;
using cli_test::run;
using cli_test::run_program;
using cli_test::TempDir;
using cli_test::write_file;

// --- DER, just enough for these structures ---------------------------------------

Bytes der(uint8_t tag, const Bytes &content) {
    // The length must use the shortest form that holds it, as DER allows only one encoding for
    // each value. The three branches cover the sizes that these tests build.
    Bytes out{tag};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        // 0x81 announces one length byte: 131 bytes of content give 81 83.
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        // 0x82 announces two length bytes, high byte first: 1104 bytes give 82 04 50. The content
        // must stay below 65536 bytes, as no longer form is written.
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An unsigned big-endian number as a DER INTEGER: no leading zero bytes, one
// zero byte added when the top bit is set.
Bytes der_uint(Bytes v) {
    // The scan stops before the last byte, so the number zero keeps one 00 byte. v must not be
    // empty, since v[0] is read below. For example 00 00 8f is cut to 8f, then becomes 00 8f, and
    // the result is 02 02 00 8f; without the added zero it would read as a negative number.
    size_t i = 0;
    while (i + 1 < v.size() && v[i] == 0) ++i;
    v.erase(v.begin(), v.begin() + static_cast<long>(i));
    if (v[0] & 0x80) v.insert(v.begin(), 0);
    return der(0x02, v);
}

// Reads one TLV at p; returns its content and advances p. Fails the test on
// malformed input.
Bytes der_read(const Bytes &in, size_t &p, uint8_t tag) {
    // This means p + 2 <= in.size(): the tag and the first length byte must be there. The checks
    // are EXPECT and not ASSERT because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_LT(p + 2, in.size() + 1);
    EXPECT_EQ(in[p], tag);
    // hl is the size of the header, tag included: 2, 3 or 4 bytes. For 30 82 04 50 the content
    // length n is 1104 and hl is 4, so p moves on by 1108.
    size_t n = in[p + 1], hl = 2;
    if (n == 0x81)
        n = in[p + 2], hl = 3;
    else if (n == 0x82)
        n = static_cast<size_t>(in[p + 2]) << 8 | in[p + 3], hl = 4;
    Bytes content(in.begin() + static_cast<long>(p + hl), in.begin() + static_cast<long>(p + hl + n));
    p += hl + n;
    return content;
}

// A DER INTEGER's content as 32 bytes, big-endian, zero-filled on the left.
Bytes fixed32(Bytes v) {
    while (v.size() > 32 && v[0] == 0) v.erase(v.begin());
    // The loop above has dropped the sign byte of a 33-byte INTEGER, and a 31-byte one gets a
    // single zero here. The value must fit in 32 bytes, or the unsigned subtraction would wrap
    // around.
    Bytes out(32 - v.size(), 0);
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

// Both constants are complete elements, with tag 06 and length, so they go into cat() without a
// call to der().
const Bytes kOidEcPublicKey = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};  // 1.2.840.10045.2.1
const Bytes kOidSm2 = {0x06, 0x08, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x82, 0x2d};    // 1.2.156.10197.1.301

// SubjectPublicKeyInfo of the public-key text (x || y in hex).
Bytes spki(const std::string &pub_hex) {
    // 00 is the count of unused bits that opens a BIT STRING, and 04 marks an uncompressed point.
    // The key text carries neither of them.
    Bytes point = cat({{0x00, 0x04}, mvt_test::from_hex(pub_hex)});
    return der(0x30, cat({der(0x30, cat({kOidEcPublicKey, kOidSm2})), der(0x03, point)}));
}

// SEC 1 ECPrivateKey of the key texts.
Bytes sec1(const std::string &prv_hex, const std::string &pub_hex) {
    Bytes point = cat({{0x00, 0x04}, mvt_test::from_hex(pub_hex)});
    // The fields are version 1, the private number, [0] with the curve and [1] with the public
    // point. The curve has to be given here because this bare structure has no outer algorithm
    // field to name it.
    return der(0x30, cat({der(0x02, {0x01}), der(0x04, mvt_test::from_hex(prv_hex)), der(0xa0, kOidSm2),
                          der(0xa1, der(0x03, point))}));
}

Bytes base64_decode(const std::string &text) {
    Bytes out(text.size());
    // A negative result means that the text is not Base64. The buffer is as long as the text,
    // which is more than the three bytes per four characters that are written.
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()),
                            static_cast<int>(text.size()));
    EXPECT_GE(n, 0);
    // A 64-byte signature is 88 characters ending in "==": the decoder reports 66 bytes and two
    // are taken off. The '=' must be the very last characters, so callers cut the line end first.
    size_t pad = 0;
    while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);  // EVP_DecodeBlock counts the '=' groups as zero bytes
    return out;
}

std::string base64_encode(const Bytes &b) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. 64 bytes need 89, and the resize below drops the NUL to leave 88.
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), b.data(), static_cast<int>(b.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Our signature text -> DER, and back.
Bytes signature_to_der(const std::string &text) {
    // The text has two fixed halves of 32 bytes, while der_uint() makes each INTEGER as long as
    // its value needs, so the DER length varies from one signature to the next.
    Bytes rs = base64_decode(text);
    EXPECT_EQ(rs.size(), 64u);
    return der(0x30, cat({der_uint(Bytes(rs.begin(), rs.begin() + 32)), der_uint(Bytes(rs.begin() + 32, rs.end()))}));
}

std::string signature_from_der(const Bytes &d) {
    size_t p = 0;
    Bytes seq = der_read(d, p, 0x30);
    size_t q = 0;
    // The declarators are evaluated from left to right, and each call moves q past one INTEGER, so
    // r is read before s.
    Bytes r = der_read(seq, q, 0x02), s = der_read(seq, q, 0x02);
    return base64_encode(cat({fixed32(r), fixed32(s)}));
}

// Our ciphertext text -> OpenSSL's SM2 ciphertext DER, and back.
Bytes ciphertext_to_der(const std::string &text) {
    Bytes c = base64_decode(text);
    // 97 is the size with an empty message: 1 byte for 04, 64 for the point and 32 for C3. The
    // slices below rely on it.
    EXPECT_GE(c.size(), 97u);
    EXPECT_EQ(c[0], 0x04);
    Bytes x(c.begin() + 1, c.begin() + 33), y(c.begin() + 33, c.begin() + 65);
    // C2 is whatever lies between the point and the last 32 bytes. For a one-byte message c has 98
    // bytes and C2 is the byte at index 65.
    Bytes c2(c.begin() + 65, c.end() - 32), c3(c.end() - 32, c.end());
    // C3 comes before C2 here, the reverse of the text form.
    return der(0x30, cat({der_uint(x), der_uint(y), der(0x04, c3), der(0x04, c2)}));
}

std::string ciphertext_from_der(const Bytes &d) {
    size_t p = 0;
    Bytes seq = der_read(d, p, 0x30);
    size_t q = 0;
    Bytes x = der_read(seq, q, 0x02), y = der_read(seq, q, 0x02);
    Bytes c3 = der_read(seq, q, 0x04), c2 = der_read(seq, q, 0x04);
    // Only the coordinates pass through fixed32(). C2 and C3 are octet strings whose leading zero
    // bytes count and are never dropped by DER.
    return base64_encode(cat({{0x04}, fixed32(x), fixed32(y), c2, c3}));
}

std::string str(const Bytes &b) { return std::string(b.begin(), b.end()); }
// Without a newline, find() returns npos and the whole text comes back.
std::string first_line(const std::string &s) { return s.substr(0, s.find('\n')); }

// Gives every test a new key pair from the tool, and writes the same pair as DER files so that
// openssl can load it. The directory and all files in it go away with the fixture object.
class CliOpenssl : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs with missing
        // key files.
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(cli_test::make_key_pair(dir_, "k", kp_));
        pub_der_ = dir_.file("pub.der");
        prv_der_ = dir_.file("prv.der");
        write_file(pub_der_, str(spki(kp_.pub)));
        write_file(prv_der_, str(sec1(kp_.prv, kp_.pub)));
    }
    TempDir dir_;
    KeyPair kp_;
    std::string pub_der_, prv_der_;
};

// Tool to openssl: the tool signs, the text is converted to DER, and openssl must accept it under
// the tool's default identity.
TEST_F(CliOpenssl, ToolSignatureVerifiesWithOpensslPkeyutl) {
    for (const std::string &msg :
         std::vector<std::string>{"a", "message signed by morvetilcane\n", std::string(3000, 'q')}) {
        const std::string msg_file = dir_.file("msg"), sig_file = dir_.file("sig.der");
        write_file(msg_file, msg);
        Result s = run({"sign", "--prv-key-file", kp_.prv_file, "--pub-key", kp_.pub, msg_file});
        ASSERT_EQ(s.status, 0) << s.err;
        write_file(sig_file, str(signature_to_der(first_line(s.out))));
        Result v = run_program(
            "openssl", {"pkeyutl", "-verify", "-rawin", "-digest", "sm3", "-pubin", "-keyform", "DER", "-inkey",
                        pub_der_, "-in", msg_file, "-sigfile", sig_file, "-pkeyopt", "distid:1234567812345678"});
        // Both the exit status and the printed verdict are checked.
        EXPECT_EQ(v.status, 0) << v.out << v.err;
        EXPECT_NE(v.out.find("Signature Verified Successfully"), std::string::npos) << v.out;

        // The identity counts: OpenSSL with another one refuses.
        Result w = run_program(
            "openssl", {"pkeyutl", "-verify", "-rawin", "-digest", "sm3", "-pubin", "-keyform", "DER", "-inkey",
                        pub_der_, "-in", msg_file, "-sigfile", sig_file, "-pkeyopt", "distid:1234567812345679"});
        // The identity differs only in its last digit. It is hashed together with the public key
        // ahead of the message, so the signature no longer fits.
        EXPECT_NE(w.status, 0);
    }
}

// The same check with an identity given explicitly on both sides, which shows that --id reaches
// the hash just as distid does.
TEST_F(CliOpenssl, ToolSignatureWithIdVerifiesWithOpenssl) {
    const std::string msg_file = dir_.file("msg"), sig_file = dir_.file("sig.der");
    write_file(msg_file, "identity");
    Result s =
        run({"sign", "--prv-key-file", kp_.prv_file, "--pub-key", kp_.pub, "--id", "ALICE123@YAH.COM", msg_file});
    ASSERT_EQ(s.status, 0) << s.err;
    write_file(sig_file, str(signature_to_der(first_line(s.out))));
    Result v = run_program(
        "openssl", {"pkeyutl", "-verify", "-rawin", "-digest", "sm3", "-pubin", "-keyform", "DER", "-inkey", pub_der_,
                    "-in", msg_file, "-sigfile", sig_file, "-pkeyopt", "distid:ALICE123@YAH.COM"});
    EXPECT_EQ(v.status, 0) << v.out << v.err;
}

// The opposite direction: openssl signs with the DER private key, and fixed32() restores any
// leading zeros that DER left out, so that the tool gets its 64 bytes.
TEST_F(CliOpenssl, OpensslSignatureVerifiesWithTool) {
    const std::string msg_file = dir_.file("msg"), sig_file = dir_.file("sig.der");
    write_file(msg_file, "signed by openssl");
    Result s =
        run_program("openssl", {"pkeyutl", "-sign", "-rawin", "-digest", "sm3", "-keyform", "DER", "-inkey", prv_der_,
                                "-in", msg_file, "-out", sig_file, "-pkeyopt", "distid:1234567812345678"});
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string raw = read_file(sig_file);
    const std::string sig = signature_from_der(Bytes(raw.begin(), raw.end()));
    Result v = run({"verify", "--pub-key", kp_.pub, "--sig", sig, msg_file});
    EXPECT_EQ(v.status, 0) << v.err;
}

// The three plaintext sizes normally lead der() through its three length forms for the outer
// SEQUENCE: about 106, 130 and over 1000 bytes of content.
TEST_F(CliOpenssl, ToolCiphertextDecryptsWithOpensslPkeyutl) {
    for (const std::string &plain :
         std::vector<std::string>{"x", "encrypted by morvetilcane", std::string(1000, '\x7f')}) {
        Result e = run({"encrypt", "--pub-key", kp_.pub}, plain);
        ASSERT_EQ(e.status, 0) << e.err;
        const std::string c_file = dir_.file("c.der");
        write_file(c_file, str(ciphertext_to_der(first_line(e.out))));
        Result d =
            run_program("openssl", {"pkeyutl", "-decrypt", "-keyform", "DER", "-inkey", prv_der_, "-in", c_file});
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.out, plain);
    }
}

// The converted text goes to the tool on standard input without a line end, unlike the tool's own
// output.
TEST_F(CliOpenssl, OpensslCiphertextDecryptsWithTool) {
    const std::string plain = "encrypted by openssl";
    const std::string p_file = dir_.file("p"), c_file = dir_.file("c.der");
    write_file(p_file, plain);
    Result e = run_program("openssl", {"pkeyutl", "-encrypt", "-pubin", "-keyform", "DER", "-inkey", pub_der_, "-in",
                                       p_file, "-out", c_file});
    ASSERT_EQ(e.status, 0) << e.err;
    const std::string raw = read_file(c_file);
    Result d = run({"decrypt", "--prv-key-file", kp_.prv_file}, ciphertext_from_der(Bytes(raw.begin(), raw.end())));
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out, plain);
}

TEST_F(CliOpenssl, Sm3AndSm4MatchOpenssl) {
    const std::string f = dir_.file("data");
    // 70000 bytes is more than 64 KiB and exactly 4375 blocks of 16, so the padding adds a whole
    // block and both ciphertexts have 70016 bytes.
    const Bytes data = mvt_test::pseudo_random_bytes(70000, 11);
    write_file(f, str(data));
    Result ours = run({"sm3", f});
    // With -r openssl prints the digest first, as the tool does. Only the 64 hex digits are
    // compared, not the file name part.
    Result theirs = run_program("openssl", {"dgst", "-sm3", "-r", f});
    ASSERT_EQ(ours.status, 0);
    EXPECT_EQ(first_line(ours.out).substr(0, 64), first_line(theirs.out).substr(0, 64));

    const std::string key = "0123456789abcdeffedcba9876543210", iv = "000102030405060708090a0b0c0d0e0f";
    const std::string key_file = dir_.file("key");
    write_file(key_file, key);
    Result e = run({"sm4", "cbc", "encrypt", "--key-file", key_file, "--iv", iv, f});
    ASSERT_EQ(e.status, 0);
    // -K takes the key itself as hex, so no password derivation or salt header is involved.
    // openssl writes raw bytes, hence the tool's Base64 is decoded before the comparison.
    Result o = run_program("openssl", {"enc", "-sm4-cbc", "-K", key, "-iv", iv, "-in", f});
    EXPECT_EQ(str(base64_decode(first_line(e.out))), o.out);
    Result oe = run_program("openssl", {"enc", "-sm4-ecb", "-K", key, "-in", f});
    Result ee = run({"sm4", "ecb", "encrypt", "--key-file", key_file, f});
    EXPECT_EQ(str(base64_decode(first_line(ee.out))), oe.out);
}

}  // namespace
