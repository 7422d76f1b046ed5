// The forms of other toolkits: keys, signatures and ciphertexts as OpenSSL 3
// writes them, byte for byte both ways, and a table of refusals for every
// kind of malformed input, each with its status and message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "facade/facade_support.h"
#include "morvetilcane.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<uint8_t>;
using facade_test::expect_failures;
using facade_test::FailureRow;
using mvt_test::from_hex;

// One key pair made by `openssl genpkey -algorithm EC -pkeyopt
// ec_paramgen_curve:SM2` (OpenSSL 3.0), and OpenSSL's forms of it: `openssl
// pkey` (PKCS #8), `openssl ec` (SEC 1, "SM2 PRIVATE KEY"), `-pubout` (SPKI)
// and `-conv_form compressed -pubout`.
const std::string kPrv = "DF6FBDDD71D2BF7C59C33F7D592CFFB7B7D289F01773CD394ADF0D527235815A";
const std::string kPub =
    "F025B919D71231A437D0FC42102FE94D771C96BF33F07D4BAD735335EE0AC68F"
    "B9FEA1411D9B0AACE7DA85FE4DBED1B14A50782D0B556726913B6D762E2BFD1F";
const std::string kPkcs8Pem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqBHM9VAYItBG0wawIBAQQg32+93XHSv3xZwz99\n"
    "WSz/t7fSifAXc805St8NUnI1gVqhRANCAATwJbkZ1xIxpDfQ/EIQL+lNdxyWvzPw\n"
    "fUutc1M17grGj7n+oUEdmwqs59qF/k2+0bFKUHgtC1VnJpE7bXYuK/0f\n"
    "-----END PRIVATE KEY-----\n";
const std::string kSec1Pem =
    "-----BEGIN SM2 PRIVATE KEY-----\n"
    "MHcCAQEEIN9vvd1x0r98WcM/fVks/7e30onwF3PNOUrfDVJyNYFaoAoGCCqBHM9V\n"
    "AYItoUQDQgAE8CW5GdcSMaQ30PxCEC/pTXcclr8z8H1LrXNTNe4Kxo+5/qFBHZsK\n"
    "rOfahf5NvtGxSlB4LQtVZyaRO212Liv9Hw==\n"
    "-----END SM2 PRIVATE KEY-----\n";
const std::string kSpkiPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoEcz1UBgi0DQgAE8CW5GdcSMaQ30PxCEC/pTXcclr8z\n"
    "8H1LrXNTNe4Kxo+5/qFBHZsKrOfahf5NvtGxSlB4LQtVZyaRO212Liv9Hw==\n"
    "-----END PUBLIC KEY-----\n";
const Bytes kSpkiCompressed = from_hex(
    "3039301306072a8648ce3d020106082a811ccf5501822d03220003f025b919d71231a437d0fc42102fe94d771c96bf33f07d4bad735335ee0a"
    "c68f");

const std::string kNHex = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";
const std::string kNMinus1Hex = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122";
const std::string kGHex =
    "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7"
    "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";

constexpr const char *kNull = facade_test::kNull;
constexpr const char *kCipherLen = facade_test::kCipherLen;
constexpr const char *kForm = "格式参数传入错误，不是DER或PEM!";
constexpr const char *kNotHex = "密钥参数传入错误，不是十六进制文本!";
constexpr const char *kDerLength = "DER长度编码不正确!";
constexpr const char *kDerStructure = "DER结构不正确!";
constexpr const char *kDerTrailing = "DER数据后有多余字节!";
constexpr const char *kDerInteger = "DER整数不正确!";
constexpr const char *kAlgorithm = "密钥算法不是SM2!";
constexpr const char *kVersion = "密钥版本不正确!";
constexpr const char *kPointFormat = "公钥格式不正确!";
constexpr const char *kPointInvalid = "点不在SM2曲线上!";
constexpr const char *kPrvRange = "私钥参数传入错误，不在[1, n-2]范围内!";
constexpr const char *kMismatch = "公钥与私钥不匹配!";
constexpr const char *kPem = "PEM格式不正确!";
constexpr const char *kEncrypted = "不支持加密的私钥!";
constexpr const char *kSmall = "输出缓冲区长度不足!";
constexpr const char *kPrefix = "密文格式不正确，首字节不是04!";

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
const unsigned char *u(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.c_str()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A DER element with its length in the shortest form.
Bytes tlv(uint8_t tag, const Bytes &content) {
    Bytes len;
    for (std::size_t n = content.size(); n != 0; n >>= 8) len.insert(len.begin(), static_cast<uint8_t>(n));
    if (content.size() < 0x80)
        len = {static_cast<uint8_t>(content.size())};
    else
        len.insert(len.begin(), static_cast<uint8_t>(0x80 | len.size()));
    return cat({{tag}, len, content});
}

const Bytes kOidEc = tlv(0x06, from_hex("2a8648ce3d0201"));
const Bytes kOidSm2 = tlv(0x06, from_hex("2a811ccf5501822d"));
const Bytes kOidP256 = tlv(0x06, from_hex("2a8648ce3d030107"));
const Bytes kOidRsa = tlv(0x06, from_hex("2a864886f70d010101"));

Bytes algorithm(const Bytes &oid = kOidEc, const Bytes &params = kOidSm2) { return tlv(0x30, cat({oid, params})); }
Bytes point_bits(const Bytes &point, uint8_t unused = 0) { return tlv(0x03, cat({{unused}, point})); }
Bytes uncompressed(const std::string &pub_hex) { return cat({{0x04}, from_hex(pub_hex)}); }

// The parts of a key that the refusal rows change, defaulting to OpenSSL's.
struct KeyParts {
    Bytes version = {0x02, 0x01, 0x01};
    Bytes d = tlv(0x04, from_hex(kPrv));
    Bytes params = {};  // [0], absent inside PKCS #8
    Bytes point = uncompressed(kPub);
    bool with_point = true;
    Bytes alg = algorithm();
    Bytes outer_version = {0x02, 0x01, 0x00};
    Bytes attributes = {};
};

Bytes ec_private_key(const KeyParts &k) {
    Bytes pub = k.with_point ? tlv(0xA1, point_bits(k.point)) : Bytes{};
    return tlv(0x30, cat({k.version, k.d, k.params, pub}));
}
Bytes pkcs8(const KeyParts &k) {
    return tlv(0x30, cat({k.outer_version, k.alg, tlv(0x04, ec_private_key(k)), k.attributes}));
}
Bytes sec1(KeyParts k) {
    if (k.params.empty()) k.params = tlv(0xA0, kOidSm2);
    return ec_private_key(k);
}
Bytes spki(const Bytes &point = uncompressed(kPub), const Bytes &alg = algorithm()) {
    return tlv(0x30, cat({alg, point_bits(point)}));
}

std::string pem(const std::string &label, const std::string &body_lines) {
    return "-----BEGIN " + label + "-----\n" + body_lines + "-----END " + label + "-----\n";
}

// Imports in; "" for the private key when the result is a public key.
struct Imported {
    int status;
    std::string prv, pub;
};
Imported import(const Bytes &in) {
    unsigned char prv[65] = {0}, pub[129] = {0};
    const int r = mvt_key_import(in.data(), static_cast<int>(in.size()), prv, pub);
    return {r, reinterpret_cast<char *>(prv), reinterpret_cast<char *>(pub)};
}

// A PEM text with each line changed by edit(line, index, is_armour): what
// editors, mail and Windows tools do to a file.
template <typename Edit>
std::string edit_lines(const std::string &text, Edit edit) {
    std::string out;
    std::size_t index = 0;
    for (std::size_t at = 0; at < text.size(); ++index) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        out += edit(line, index, line.rfind("-----", 0) == 0) + "\n";
        at = end + 1;
    }
    return out;
}

TEST(KeyForms, OpensslStructuresAreRebuiltByTheTestHelpers) {
    // The helpers below build the refusal rows; with no change they give
    // OpenSSL's bytes.
    EXPECT_EQ(spki(), from_hex("3059301306072a8648ce3d020106082a811ccf5501822d03420004" + kPub));
    const Bytes pkcs8_pem_der = from_hex("308187020100301306072a8648ce3d020106082a811ccf5501822d046d306b0201010420" +
                                         kPrv + "a144034200" + "04" + kPub);
    EXPECT_EQ(pkcs8({}), pkcs8_pem_der);
}

TEST(KeyForms, ImportReadsEveryFormOpensslWrites) {
    const std::string sm2_parameters =
        "-----BEGIN SM2 PARAMETERS-----\nBggqgRzPVQGCLQ==\n-----END SM2 PARAMETERS-----\n";
    std::string crlf;
    for (char c : kPkcs8Pem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string ec_label = kSec1Pem;
    ec_label.replace(ec_label.find("SM2 PRIVATE"), 3, "EC");
    ec_label.replace(ec_label.find("SM2 PRIVATE"), 3, "EC");
    const struct {
        const char *name;
        Bytes in;
        int status;
    } rows[] = {
        {"PKCS #8 PEM", bytes(kPkcs8Pem), 1},
        {"PKCS #8 DER", pkcs8({}), 1},
        {"PKCS #8 PEM, CR LF", bytes(crlf), 1},
        {"PKCS #8 after `openssl ecparam -genkey` parameters", bytes(sm2_parameters + kPkcs8Pem), 1},
        {"PKCS #8 after text", bytes("a comment\n" + kPkcs8Pem), 1},
        {"PKCS #8 version 1 with attributes", pkcs8({.outer_version = {0x02, 0x01, 0x01}, .attributes = tlv(0xA0, {})}),
         1},
        {"PKCS #8 without the public key", pkcs8({.with_point = false}), 1},
        {"PKCS #8 with [0] naming SM2", pkcs8({.params = tlv(0xA0, kOidSm2)}), 1},
        {"SEC 1 PEM (SM2 PRIVATE KEY)", bytes(kSec1Pem), 1},
        {"SEC 1 PEM (EC PRIVATE KEY)", bytes(ec_label), 1},
        {"SEC 1 DER", sec1({}), 1},
        {"SPKI PEM", bytes(kSpkiPem), 0},
        {"SPKI DER", spki(), 0},
        {"SPKI compressed", kSpkiCompressed, 0},
        {"SPKI hybrid", spki(cat({{0x07}, from_hex(kPub)})), 0},
        // PEM by its "-----BEGIN ", not by its first byte ('0' is 0x30, the
        // byte DER starts with); a byte-order mark; blanks that editors add.
        {"PKCS #8 after a line starting with 0", bytes("0 is where it starts\n" + kPkcs8Pem), 1},
        {"SPKI after the text 0", bytes("0\n" + kSpkiPem), 0},
        {"PKCS #8 after a byte-order mark", bytes("\xEF\xBB\xBF" + kPkcs8Pem), 1},
        {"PKCS #8 after a byte-order mark, CR LF", bytes("\xEF\xBB\xBF" + crlf), 1},
        {"PKCS #8, spaces after every line", bytes(edit_lines(kPkcs8Pem, [](auto l, auto, bool) { return l + "  "; })),
         1},
        {"PKCS #8, a space after the BEGIN line",
         bytes(edit_lines(kPkcs8Pem, [](auto l, auto i, bool) { return i == 0 ? l + " " : l; })), 1},
        {"PKCS #8, tabs and spaces around body lines",
         bytes(edit_lines(kPkcs8Pem, [](auto l, auto, bool armour) { return armour ? l : "\t " + l + " \t"; })), 1},
        {"PKCS #8, spaces and tabs within body lines",
         bytes(edit_lines(
             kPkcs8Pem, [](auto l, auto, bool armour) { return armour ? l : l.substr(0, 9) + " \t " + l.substr(9); })),
         1},
        {"SEC 1, blanks around armour lines",
         bytes(edit_lines(kSec1Pem, [](auto l, auto, bool armour) { return armour ? " " + l + "\t" : l; })), 1},
        {"SPKI, blanks everywhere, CR LF",
         bytes(edit_lines(kSpkiPem, [](auto l, auto, bool) { return "  " + l + " \r"; })), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Imported got = import(row.in);
        EXPECT_EQ(got.status, row.status) << pubErrmsg;
        EXPECT_EQ(got.pub, kPub);
        EXPECT_EQ(got.prv, row.status == 1 ? kPrv : "");
    }
    // A d of fewer than 32 bytes, as some writers leave it, and no stored
    // public key: the key texts are those of the full-width d.
    const std::string d7 = std::string(62, '0') + "07";
    unsigned char der[MVT_PKCS8_DER_LEN];
    ASSERT_EQ(mvt_private_key_export(u(d7), nullptr, MVT_FORM_DER, der, sizeof der), MVT_PKCS8_DER_LEN);
    const Imported full = import(Bytes(der, der + sizeof der));
    const Imported short_d = import(sec1({.d = tlv(0x04, {0x07}), .with_point = false}));
    EXPECT_EQ(short_d.status, 1);
    EXPECT_EQ(short_d.prv, d7);
    EXPECT_EQ(short_d.pub, full.pub);
}

TEST(KeyForms, ExportWritesOpensslBytes) {
    std::string lower = kPrv;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string &prv : {kPrv, lower, kPrv + "tail ignored"}) {
        unsigned char out[MVT_PKCS8_PEM_LEN + 8];
        std::memset(out, 0xA5, sizeof out);
        ASSERT_EQ(mvt_private_key_export(u(prv), u(kPub), MVT_FORM_PEM, out, MVT_PKCS8_PEM_LEN), MVT_PKCS8_PEM_LEN - 1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out)), kPkcs8Pem);
        EXPECT_EQ(out[MVT_PKCS8_PEM_LEN], 0xA5);
        ASSERT_EQ(mvt_private_key_export(u(prv), nullptr, MVT_FORM_DER, out, MVT_PKCS8_DER_LEN), MVT_PKCS8_DER_LEN);
        EXPECT_EQ(Bytes(out, out + MVT_PKCS8_DER_LEN), pkcs8({}));
    }
    unsigned char out[MVT_SPKI_PEM_LEN];
    ASSERT_EQ(mvt_public_key_export(u(kPub), MVT_FORM_PEM, out, sizeof out), MVT_SPKI_PEM_LEN - 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out)), kSpkiPem);
    ASSERT_EQ(mvt_public_key_export(u(kPub), MVT_FORM_DER, out, MVT_SPKI_DER_LEN), MVT_SPKI_DER_LEN);
    EXPECT_EQ(Bytes(out, out + MVT_SPKI_DER_LEN), spki());
}

TEST(KeyForms, ExportThenImportGivesTheKeysBack) {
    for (int i = 0; i < 8; ++i) {
        unsigned char pub[129], prv[65];
        ASSERT_EQ(sm2_keygen(pub, prv), 0);
        for (int form : {MVT_FORM_DER, MVT_FORM_PEM}) {
            unsigned char out[MVT_PKCS8_PEM_LEN];
            const int n = mvt_private_key_export(prv, pub, form, out, sizeof out);
            ASSERT_GT(n, 0) << pubErrmsg;
            const Imported k = import(Bytes(out, out + n));
            EXPECT_EQ(k.status, 1);
            EXPECT_EQ(k.prv, std::string(reinterpret_cast<char *>(prv)));
            EXPECT_EQ(k.pub, std::string(reinterpret_cast<char *>(pub)));
            const int m = mvt_public_key_export(pub, form, out, sizeof out);
            ASSERT_GT(m, 0);
            EXPECT_EQ(import(Bytes(out, out + m)).pub, std::string(reinterpret_cast<char *>(pub)));
        }
    }
}

TEST(KeyForms, PemImportWithoutMemory) {
    // PEM is decoded into one working buffer; DER is read where it lies.
    const Bytes pem_in = bytes(kPkcs8Pem), der_in = pkcs8({});
    unsigned char prv[65], pub[129];
    mvt::test_seam::fail_heap_request(0);
    ASSERT_EQ(mvt_key_import(der_in.data(), static_cast<int>(der_in.size()), prv, pub), 1);
    EXPECT_EQ(mvt::test_seam::fail_heap_request(0), 0u);
    ASSERT_EQ(mvt_key_import(pem_in.data(), static_cast<int>(pem_in.size()), prv, pub), 1);
    const std::size_t count = mvt::test_seam::fail_heap_request(0);
    EXPECT_GE(count, 1u);
    for (std::size_t k = 1; k <= count; ++k) {
        std::memset(pub, 0x5A, sizeof pub);
        mvt::test_seam::fail_heap_request(k);
        const int r = mvt_key_import(pem_in.data(), static_cast<int>(pem_in.size()), prv, pub);
        mvt::test_seam::fail_heap_request(0);
        EXPECT_EQ(r, -3013);
        EXPECT_EQ(std::string(pubErrmsg), "内存分配失败!");
        EXPECT_EQ(pub[0], 0x5A);
    }
}

// Rows whose call imports in with the output buffer as pub_key and prv_key.
FailureRow import_row(const char *name, Bytes in, int status, const char *message) {
    return {name,
            [in](unsigned char *out) { return mvt_key_import(in.data(), static_cast<int>(in.size()), out + 256, out); },
            status, message};
}

TEST(KeyForms, ImportRefusesMalformedInput) {
    Bytes spki_der = spki();
    Bytes truncated(spki_der.begin(), spki_der.end() - 1);
    Bytes trailing = cat({spki_der, {0x00}});
    Bytes long_form = cat({{0x30, 0x81, 0x59}, Bytes(spki_der.begin() + 2, spki_der.end())});
    Bytes zero_octet = cat({{0x30, 0x82, 0x00, 0x59}, Bytes(spki_der.begin() + 2, spki_der.end())});
    Bytes indefinite = cat({{0x30, 0x80}, Bytes(spki_der.begin() + 2, spki_der.end()), {0x00, 0x00}});
    Bytes five_octets = cat({{0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x59}, Bytes(spki_der.begin() + 2, spki_der.end())});
    std::string off_curve = kPub;
    off_curve[127] = off_curve[127] == '0' ? '1' : '0';
    const Bytes two = from_hex(std::string(63, '0') + "2");  // no point has x = 2
    const Bytes p_bytes = from_hex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF");
    std::string pkcs8_as_public = pem("PUBLIC KEY", kPkcs8Pem.substr(28, kPkcs8Pem.size() - 28 - 26));
    std::string no_end = kPkcs8Pem.substr(0, kPkcs8Pem.size() - 26);
    std::string bad_char = kPkcs8Pem;
    bad_char[40] = '*';
    std::string partial_group = kSpkiPem;
    partial_group.erase(partial_group.find("Hw=="), 2);
    std::string headers = pem("EC PRIVATE KEY", "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nAAAA\n");

    expect_failures({
        {"null input", [](unsigned char *out) { return mvt_key_import(nullptr, 10, out + 256, out); }, -3000, kNull},
        {"null pub_key", [](unsigned char *out) { return mvt_key_import(out, 10, out + 256, nullptr); }, -3000, kNull},
        {"empty", [](unsigned char *out) { return mvt_key_import(out, 0, out + 256, out); }, -3104, kDerStructure},
        import_row("truncated", truncated, -3103, kDerLength),
        import_row("a byte after the structure", trailing, -3105, kDerTrailing),
        import_row("long form where the short fits", long_form, -3103, kDerLength),
        import_row("length with a leading zero octet", zero_octet, -3103, kDerLength),
        import_row("indefinite length", indefinite, -3103, kDerLength),
        import_row("five length octets", five_octets, -3103, kDerLength),
        import_row("not a key", tlv(0x30, {0x05, 0x00}), -3104, kDerStructure),
        import_row("SPKI with one more element",
                   tlv(0x30, cat({algorithm(), point_bits(uncompressed(kPub)), {0x05, 0x00}})), -3105, kDerTrailing),
        import_row("RSA algorithm", spki(uncompressed(kPub), algorithm(kOidRsa, {0x05, 0x00})), -3107, kAlgorithm),
        import_row("P-256 curve", spki(uncompressed(kPub), algorithm(kOidEc, kOidP256)), -3107, kAlgorithm),
        import_row("explicit parameters", spki(uncompressed(kPub), algorithm(kOidEc, tlv(0x30, {0x02, 0x01, 0x01}))),
                   -3107, kAlgorithm),
        import_row("no curve", spki(uncompressed(kPub), algorithm(kOidEc, {})), -3107, kAlgorithm),
        import_row("point off the curve", spki(uncompressed(off_curve)), -3110, kPointInvalid),
        import_row("coordinate p", spki(cat({{0x04}, p_bytes, from_hex(kPub.substr(64))})), -3110, kPointInvalid),
        import_row("compressed x with no point", spki(cat({{0x02}, two})), -3110, kPointInvalid),
        import_row("hybrid of the wrong parity", spki(cat({{0x06}, from_hex(kPub)})), -3110, kPointInvalid),
        import_row("format byte 05", spki(cat({{0x05}, from_hex(kPub)})), -3109, kPointFormat),
        import_row("x alone", spki(from_hex(kPub.substr(0, 64))), -3109, kPointFormat),
        import_row("unused bits", tlv(0x30, cat({algorithm(), point_bits(uncompressed(kPub), 1)})), -3104,
                   kDerStructure),
        import_row("PKCS #8 version 2", pkcs8({.outer_version = {0x02, 0x01, 0x02}}), -3108, kVersion),
        import_row("SEC 1 version 0", sec1({.version = {0x02, 0x01, 0x00}}), -3108, kVersion),
        import_row("SEC 1 without a curve", ec_private_key({}), -3107, kAlgorithm),
        import_row("SEC 1 on P-256", sec1({.params = tlv(0xA0, kOidP256)}), -3107, kAlgorithm),
        import_row("SEC 1 with explicit parameters", sec1({.params = tlv(0xA0, tlv(0x30, {0x02, 0x01, 0x01}))}), -3107,
                   kAlgorithm),
        import_row("d = 0", pkcs8({.d = tlv(0x04, Bytes(32, 0)), .with_point = false}), -3111, kPrvRange),
        import_row("d = n - 1", pkcs8({.d = tlv(0x04, from_hex(kNMinus1Hex)), .with_point = false}), -3111, kPrvRange),
        import_row("d = n", pkcs8({.d = tlv(0x04, from_hex(kNHex)), .with_point = false}), -3111, kPrvRange),
        import_row("d of 33 bytes", pkcs8({.d = tlv(0x04, cat({{0x00}, from_hex(kPrv)})), .with_point = false}), -3111,
                   kPrvRange),
        import_row("empty d", pkcs8({.d = tlv(0x04, {}), .with_point = false}), -3111, kPrvRange),
        import_row("stored public key not d G", pkcs8({.point = uncompressed(kGHex)}), -3112, kMismatch),
        import_row("PKCS #8 with trailing attributes", pkcs8({.attributes = cat({tlv(0xA0, {}), {0x05, 0x00}})}), -3105,
                   kDerTrailing),
        import_row("PKCS #8 under PUBLIC KEY", bytes(pkcs8_as_public), -3104, kDerStructure),
        import_row("SPKI under PRIVATE KEY", bytes(pem("PRIVATE KEY", kSpkiPem.substr(27, kSpkiPem.size() - 27 - 25))),
                   -3104, kDerStructure),
        import_row("no END line", bytes(no_end), -3113, kPem),
        import_row("no END line after a line starting with 0", bytes("0\n" + no_end), -3113, kPem),
        import_row("a BEGIN line indented by a character other than a blank", bytes("x" + kSpkiPem), -3113, kPem),
        import_row("no key block", bytes("hello\n"), -3113, kPem),
        import_row("only parameters", bytes(pem("SM2 PARAMETERS", "BggqgRzPVQGCLQ==\n")), -3113, kPem),
        import_row("END of another label", bytes(kSpkiPem.substr(0, kSpkiPem.size() - 25) + "-----END X-----\n"), -3113,
                   kPem),
        import_row("not Base64", bytes(bad_char), -3113, kPem),
        import_row("partial Base64 group", bytes(partial_group), -3113, kPem),
        import_row("encrypted PKCS #8", bytes(pem("ENCRYPTED PRIVATE KEY", "AAAA\n")), -3114, kEncrypted),
        import_row("encrypted SEC 1", bytes(headers), -3114, kEncrypted),
    });
}

TEST(KeyForms, ExportRefusals) {
    std::string off_curve = kPub;
    off_curve[127] = off_curve[127] == '0' ? '1' : '0';
    std::string not_hex = kPrv;
    not_hex[10] = 'g';
    std::string pub_not_hex = kPub;
    pub_not_hex[100] = ' ';
    const std::string zero(64, '0');
    expect_failures({
        {"public: null key", [](unsigned char *out) { return mvt_public_key_export(nullptr, 0, out, 4096); }, -3004,
         "公钥参数传入错误，不能为NULL!"},
        {"public: null out", [](unsigned char *) { return mvt_public_key_export(u(kPub), 0, nullptr, 4096); }, -3000,
         kNull},
        {"public: form 2", [](unsigned char *out) { return mvt_public_key_export(u(kPub), 2, out, 4096); }, -3101,
         kForm},
        {"public: short", [](unsigned char *out) { return mvt_public_key_export(u(kPub.substr(1)), 0, out, 4096); },
         -3006, "公钥参数传入错误，长度不为128!"},
        {"public: not hex", [&](unsigned char *out) { return mvt_public_key_export(u(pub_not_hex), 0, out, 4096); },
         -3102, kNotHex},
        {"public: off the curve", [&](unsigned char *out) { return mvt_public_key_export(u(off_curve), 0, out, 4096); },
         -3110, kPointInvalid},
        {"public: DER one byte short",
         [](unsigned char *out) { return mvt_public_key_export(u(kPub), 0, out, MVT_SPKI_DER_LEN - 1); }, -3115,
         kSmall},
        {"public: PEM without room for the zero byte",
         [](unsigned char *out) { return mvt_public_key_export(u(kPub), 1, out, MVT_SPKI_PEM_LEN - 1); }, -3115,
         kSmall},
        {"private: null key", [](unsigned char *out) { return mvt_private_key_export(nullptr, nullptr, 0, out, 4096); },
         -3003, "私钥参数传入错误，不能为NULL!"},
        {"private: null out",
         [](unsigned char *) { return mvt_private_key_export(u(kPrv), nullptr, 0, nullptr, 4096); }, -3000, kNull},
        {"private: form -1", [](unsigned char *out) { return mvt_private_key_export(u(kPrv), nullptr, -1, out, 4096); },
         -3101, kForm},
        {"private: short",
         [](unsigned char *out) { return mvt_private_key_export(u(kPrv.substr(1)), nullptr, 0, out, 4096); }, -3005,
         "私钥参数传入错误，长度不为64!"},
        {"private: short public key",
         [](unsigned char *out) { return mvt_private_key_export(u(kPrv), u(kPub.substr(1)), 0, out, 4096); }, -3006,
         "公钥参数传入错误，长度不为128!"},
        {"private: not hex",
         [&](unsigned char *out) { return mvt_private_key_export(u(not_hex), nullptr, 0, out, 4096); }, -3102, kNotHex},
        {"private: d = 0", [&](unsigned char *out) { return mvt_private_key_export(u(zero), nullptr, 0, out, 4096); },
         -3111, kPrvRange},
        {"private: d = n - 1",
         [](unsigned char *out) { return mvt_private_key_export(u(kNMinus1Hex), nullptr, 0, out, 4096); }, -3111,
         kPrvRange},
        {"private: another public key",
         [](unsigned char *out) { return mvt_private_key_export(u(kPrv), u(kGHex), 0, out, 4096); }, -3112, kMismatch},
        {"private: public key off the curve",
         [&](unsigned char *out) { return mvt_private_key_export(u(kPrv), u(off_curve), 0, out, 4096); }, -3110,
         kPointInvalid},
        {"private: DER one byte short",
         [](unsigned char *out) { return mvt_private_key_export(u(kPrv), nullptr, 0, out, MVT_PKCS8_DER_LEN - 1); },
         -3115, kSmall},
    });
}

// --- signatures ---------------------------------------------------------------

Bytes field(const std::string &hex) { return from_hex(std::string(64 - hex.size(), '0') + hex); }

TEST(SignatureForms, DerOfEdgeValues) {
    const std::string high(64, 'F');
    const struct {
        std::string r, s, der;
    } rows[] = {
        {"1", "1", "3006020101020101"},
        {"7f", "80", "300702017f02020080"},
        {"0100", "ff",
         "3008020201000202"
         "00ff"},
        {high, "01", "3026022100" + high + "020101"},
        {"01" + std::string(62, '0'), high, "3045022001" + std::string(62, '0') + "022100" + high},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.der);
        const Bytes rs = cat({field(row.r), field(row.s)});
        unsigned char der[MVT_SIGNATURE_DER_MAX];
        const int n = mvt_signature_to_der(rs.data(), 64, der, sizeof der);
        ASSERT_GT(n, 0);
        EXPECT_EQ(mvt_test::to_hex(der, static_cast<std::size_t>(n)), mvt_test::to_hex(from_hex(row.der)));
        unsigned char back[64];
        ASSERT_EQ(mvt_signature_from_der(der, n, back, 64), 64);
        EXPECT_EQ(Bytes(back, back + 64), rs);
    }
}

TEST(SignatureForms, SignedSignaturesRoundTrip) {
    unsigned char pub[129], prv[65], text[89], rs[66];
    ASSERT_EQ(sm2_keygen(pub, prv), 0);
    unsigned char msg[] = "message";
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(sign_key(prv, pub, msg, 7, text), 88);
        ASSERT_EQ(iBase64Decode(text, 88, rs), 64);
        unsigned char der[MVT_SIGNATURE_DER_MAX], back[64];
        const int n = mvt_signature_to_der(rs, 64, der, sizeof der);
        ASSERT_GE(n, 8);
        ASSERT_LE(n, MVT_SIGNATURE_DER_MAX);
        ASSERT_EQ(mvt_signature_from_der(der, n, back, 64), 64);
        EXPECT_EQ(std::memcmp(back, rs, 64), 0);
    }
}

FailureRow sig_row(const char *name, const std::string &der_hex, int status, const char *message) {
    const Bytes der = from_hex(der_hex);
    return {
        name,
        [der](unsigned char *out) { return mvt_signature_from_der(der.data(), static_cast<int>(der.size()), out, 64); },
        status, message};
}

TEST(SignatureForms, Refusals) {
    const std::string n33 =
        "0221"
        "01" +
        std::string(64, '1');
    const std::string n34 =
        "0222"
        "0080" +
        std::string(64, '1');
    const Bytes rs = cat({field("1"), field("2")});
    expect_failures({
        sig_row("r not minimal", "300702020001020101", -3106, kDerInteger),
        sig_row("r negative", "3006020180020101", -3106, kDerInteger),
        sig_row("r zero", "3006020100020101", -3106, kDerInteger),
        sig_row("r empty", "30050200020101", -3106, kDerInteger),
        sig_row("r of 33 bytes", "3026" + n33 + "020101", -3106, kDerInteger),
        sig_row("r of 33 bytes after its zero", "3027" + n34 + "020101", -3106, kDerInteger),
        sig_row("s missing", "3003020101", -3104, kDerStructure),
        sig_row("s an OCTET STRING", "3006020101040101", -3104, kDerStructure),
        sig_row("a third INTEGER", "3009020101020101020101", -3105, kDerTrailing),
        sig_row("a byte after the SEQUENCE", "300602010102010100", -3105, kDerTrailing),
        sig_row("SEQUENCE length too long", "3007020101020101", -3103, kDerLength),
        sig_row("SEQUENCE in long form", "308106020101020101", -3103, kDerLength),
        sig_row("not a SEQUENCE", "3106020101020101", -3104, kDerStructure),
        {"empty", [](unsigned char *out) { return mvt_signature_from_der(out, 0, out, 64); }, -3104, kDerStructure},
        {"rs_len 63",
         [](unsigned char *out) {
             const Bytes d = from_hex("3006020101020101");
             return mvt_signature_from_der(d.data(), 8, out, 63);
         },
         -3115, kSmall},
        {"null DER", [](unsigned char *out) { return mvt_signature_from_der(nullptr, 8, out, 64); }, -3000, kNull},
        {"to DER: null", [](unsigned char *out) { return mvt_signature_to_der(nullptr, 64, out, 72); }, -3000, kNull},
        {"to DER: 63 bytes", [&](unsigned char *out) { return mvt_signature_to_der(rs.data(), 63, out, 72); }, -3008,
         "签名参数传入错误，签名数据长度不对!"},
        {"to DER: r zero",
         [](unsigned char *out) {
             const Bytes z = cat({field("0"), field("2")});
             return mvt_signature_to_der(z.data(), 64, out, 72);
         },
         -3106, kDerInteger},
        {"to DER: no room", [&](unsigned char *out) { return mvt_signature_to_der(rs.data(), 64, out, 7); }, -3115,
         kSmall},
    });
}

// --- ciphertexts ----------------------------------------------------------------

Bytes encrypt_raw(const std::string &plain) {
    std::string text(lengthEn64(static_cast<int>(plain.size()) + 97) + 1, '\0');
    std::string p = plain;
    const int n = encrypt_key(const_cast<unsigned char *>(u(kPub)), reinterpret_cast<unsigned char *>(p.data()),
                              static_cast<int>(p.size()), reinterpret_cast<unsigned char *>(text.data()));
    EXPECT_GT(n, 0);
    Bytes raw(3 * static_cast<std::size_t>(n) / 4);
    const int m = iBase64Decode(reinterpret_cast<const uint8_t *>(text.data()), n, raw.data());
    raw.resize(static_cast<std::size_t>(m));
    return raw;
}

// The GM/T 0009 DER of a short raw ciphertext.
Bytes der_of(const Bytes &raw) {
    Bytes der(200);
    const int n = mvt_ciphertext_to_der(raw.data(), static_cast<int>(raw.size()), der.data(), 200);
    EXPECT_GT(n, 0);
    der.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return der;
}

TEST(CiphertextForms, DerAndC1C3C2RoundTrip) {
    for (std::size_t len : {1u, 31u, 200u, 70000u}) {
        SCOPED_TRACE(len);
        const Bytes raw = encrypt_raw(std::string(len, 'm'));
        const int raw_len = static_cast<int>(raw.size());
        Bytes der(MVT_CIPHERTEXT_DER_MAX(raw.size()));
        const int n = mvt_ciphertext_to_der(raw.data(), raw_len, der.data(), static_cast<int>(der.size()));
        ASSERT_GT(n, 0) << pubErrmsg;
        der.resize(static_cast<std::size_t>(n));
        // SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3, OCTET STRING C2 }
        const Bytes x(raw.begin() + 1, raw.begin() + 33), y(raw.begin() + 33, raw.begin() + 65);
        const Bytes c2(raw.begin() + 65, raw.end() - 32), c3(raw.end() - 32, raw.end());
        auto integer = [](Bytes v) {
            while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80)) v.erase(v.begin());
            if (v[0] & 0x80) v.insert(v.begin(), 0);
            return tlv(0x02, v);
        };
        EXPECT_EQ(der, tlv(0x30, cat({integer(x), integer(y), tlv(0x04, c3), tlv(0x04, c2)})));
        Bytes back(der.size() + 53);
        ASSERT_EQ(mvt_ciphertext_from_der(der.data(), n, back.data(), static_cast<int>(back.size())), raw_len);
        back.resize(raw.size());
        EXPECT_EQ(back, raw);

        Bytes swapped(raw.size());
        ASSERT_EQ(mvt_ciphertext_to_c1c3c2(raw.data(), raw_len, swapped.data(), raw_len), raw_len);
        EXPECT_EQ(swapped, cat({Bytes(raw.begin(), raw.begin() + 65), c3, c2}));
        Bytes in_place = swapped;
        ASSERT_EQ(mvt_ciphertext_from_c1c3c2(in_place.data(), raw_len, in_place.data(), raw_len), raw_len);
        EXPECT_EQ(in_place, raw);
        ASSERT_EQ(mvt_ciphertext_to_c1c3c2(in_place.data(), raw_len, in_place.data(), raw_len), raw_len);
        EXPECT_EQ(in_place, swapped);
    }
}

// Every conversion refuses an output that shares bytes with its input, as the
// codecs do, before it writes anything: the reordering alone may work exactly
// in place.
TEST(Forms, OverlappingBuffersAreRefused) {
    const Bytes raw = encrypt_raw("overlap"), der = der_of(raw);
    const auto raw_len = static_cast<int>(raw.size()), der_len = static_cast<int>(der.size());
    unsigned char rs[64];
    for (int i = 0; i < 64; ++i) rs[i] = static_cast<unsigned char>(i + 1);
    Bytes sig_der(MVT_SIGNATURE_DER_MAX);
    const int sig_len = mvt_signature_to_der(rs, 64, sig_der.data(), MVT_SIGNATURE_DER_MAX);
    ASSERT_GT(sig_len, 0);
    sig_der.resize(static_cast<std::size_t>(sig_len));
    const Bytes pkcs8_der = pkcs8({});
    const auto pkcs8_len = static_cast<int>(pkcs8_der.size());

    // One buffer for input and output: the input at in_at, the output at
    // out_at; the call must fail and leave the whole buffer as it was.
    constexpr std::size_t kRoom = 1024;
    using Convert = std::function<int(unsigned char *in, unsigned char *out)>;
    const struct {
        const char *name;
        Bytes input;
        std::size_t in_at, out_at;
        Convert call;
    } rows[] = {
        {"to C1C3C2, output one byte on", raw, 0, 1,
         [&](unsigned char *in, unsigned char *out) { return mvt_ciphertext_to_c1c3c2(in, raw_len, out, raw_len); }},
        {"from C1C3C2, output one byte back", raw, 1, 0,
         [&](unsigned char *in, unsigned char *out) { return mvt_ciphertext_from_c1c3c2(in, raw_len, out, raw_len); }},
        {"to DER, output over the C3", raw, 0, raw.size() - 8,
         [&](unsigned char *in, unsigned char *out) { return mvt_ciphertext_to_der(in, raw_len, out, 512); }},
        {"to DER, in place", raw, 0, 0,
         [&](unsigned char *in, unsigned char *out) { return mvt_ciphertext_to_der(in, raw_len, out, 512); }},
        {"from DER, in place", der, 0, 0,
         [&](unsigned char *in, unsigned char *out) { return mvt_ciphertext_from_der(in, der_len, out, 512); }},
        {"from DER, output ending in the DER", der, 100, 0,
         [&](unsigned char *in, unsigned char *out) { return mvt_ciphertext_from_der(in, der_len, out, 512); }},
        {"signature to DER, in place", Bytes(rs, rs + 64), 0, 0,
         [](unsigned char *in, unsigned char *out) { return mvt_signature_to_der(in, 64, out, 72); }},
        {"signature from DER, in place", sig_der, 0, 0,
         [&](unsigned char *in, unsigned char *out) { return mvt_signature_from_der(in, sig_len, out, 64); }},
        {"public key export over its text", bytes(kPub + '\0'), 0, 100,
         [](unsigned char *in, unsigned char *out) { return mvt_public_key_export(in, MVT_FORM_DER, out, 91); }},
        {"private key export over its text", bytes(kPrv + '\0'), 0, 10,
         [](unsigned char *in, unsigned char *out) { return mvt_private_key_export(in, nullptr, 1, out, 242); }},
        {"key import into its input", pkcs8_der, 0, 50,
         [&](unsigned char *in, unsigned char *out) { return mvt_key_import(in, pkcs8_len, out, out + 100); }},
        {"key import, the two texts overlapping", pkcs8_der, 0, 300,
         [&](unsigned char *in, unsigned char *out) { return mvt_key_import(in, pkcs8_len, out, out + 64); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Bytes buffer(kRoom, 0xA5);
        std::copy(row.input.begin(), row.input.end(), buffer.begin() + std::ptrdiff_t(row.in_at));
        const Bytes before = buffer;
        pubErrmsg = nullptr;
        EXPECT_EQ(row.call(buffer.data() + row.in_at, buffer.data() + row.out_at), -3117);
        ASSERT_NE(pubErrmsg, nullptr);
        EXPECT_STREQ(pubErrmsg, "输出缓冲区与输入重叠!");
        EXPECT_EQ(buffer, before);
    }
    // Exactly in place, the reordering works (DerAndC1C3C2RoundTrip); just
    // apart, every conversion works.
    Bytes apart(2 * raw.size());
    std::copy(raw.begin(), raw.end(), apart.begin());
    EXPECT_EQ(mvt_ciphertext_to_c1c3c2(apart.data(), raw_len, apart.data() + raw.size(), raw_len), raw_len);
}

TEST(CiphertextForms, Refusals) {
    const Bytes raw = encrypt_raw("secret"), der = der_of(raw);
    const int raw_len = static_cast<int>(raw.size()), n = static_cast<int>(der.size());
    Bytes bad_prefix = raw;
    bad_prefix[0] = 0x02;
    Bytes off_curve = raw;
    off_curve[64] ^= 1;
    const Bytes gx = from_hex(kGHex.substr(0, 64)), gy = from_hex(kGHex.substr(64));
    auto from_der = [](const char *name, Bytes in, int status, const char *message) {
        return FailureRow{name,
                          [in](unsigned char *out) {
                              return mvt_ciphertext_from_der(in.data(), static_cast<int>(in.size()), out, 4096);
                          },
                          status, message};
    };
    auto integer = [](const Bytes &v) { return tlv(0x02, (v[0] & 0x80) ? cat({{0x00}, v}) : v); };
    const Bytes g_x = integer(gx), g_y = integer(gy);
    expect_failures({
        {"to DER: null", [](unsigned char *out) { return mvt_ciphertext_to_der(nullptr, 98, out, 4096); }, -3000,
         kNull},
        {"to DER: 97 bytes", [&](unsigned char *out) { return mvt_ciphertext_to_der(raw.data(), 97, out, 4096); },
         -3002, kCipherLen},
        {"to DER: prefix 02",
         [&](unsigned char *out) { return mvt_ciphertext_to_der(bad_prefix.data(), raw_len, out, 4096); }, -3116,
         kPrefix},
        {"to DER: C1 off the curve",
         [&](unsigned char *out) { return mvt_ciphertext_to_der(off_curve.data(), raw_len, out, 4096); }, -3110,
         kPointInvalid},
        {"to DER: no room", [&](unsigned char *out) { return mvt_ciphertext_to_der(raw.data(), raw_len, out, n - 1); },
         -3115, kSmall},
        {"C1C3C2: 97 bytes", [&](unsigned char *out) { return mvt_ciphertext_to_c1c3c2(raw.data(), 97, out, 4096); },
         -3002, kCipherLen},
        {"C1C3C2: prefix 02",
         [&](unsigned char *out) { return mvt_ciphertext_from_c1c3c2(bad_prefix.data(), raw_len, out, 4096); }, -3116,
         kPrefix},
        {"C1C3C2: no room",
         [&](unsigned char *out) { return mvt_ciphertext_from_c1c3c2(raw.data(), raw_len, out, raw_len - 1); }, -3115,
         kSmall},
        {"from DER: null", [](unsigned char *out) { return mvt_ciphertext_from_der(nullptr, 10, out, 4096); }, -3000,
         kNull},
        {"from DER: no room",
         [&](unsigned char *out) { return mvt_ciphertext_from_der(der.data(), n, out, raw_len - 1); }, -3115, kSmall},
        from_der("trailing byte", cat({der, {0x00}}), -3105, kDerTrailing),
        from_der("C3 of 31 bytes", tlv(0x30, cat({g_x, g_y, tlv(0x04, Bytes(31, 1)), tlv(0x04, {1})})), -3104,
                 kDerStructure),
        from_der("empty C2", tlv(0x30, cat({g_x, g_y, tlv(0x04, Bytes(32, 1)), tlv(0x04, {})})), -3002, kCipherLen),
        from_der("C2 missing", tlv(0x30, cat({g_x, g_y, tlv(0x04, Bytes(32, 1))})), -3104, kDerStructure),
        from_der(
            "x with a needless zero",
            tlv(0x30, cat({tlv(0x02, cat({{0x00}, from_hex("01")})), g_y, tlv(0x04, Bytes(32, 1)), tlv(0x04, {1})})),
            -3106, kDerInteger),
        from_der("point off the curve",
                 tlv(0x30, cat({g_x, tlv(0x02, {0x01}), tlv(0x04, Bytes(32, 1)), tlv(0x04, {1})})), -3110,
                 kPointInvalid),
        from_der("five INTEGERs", tlv(0x30, cat({g_x, g_y, g_y, tlv(0x04, Bytes(32, 1)), tlv(0x04, {1})})), -3104,
                 kDerStructure),
    });
    // G itself is a point: a ciphertext made of it converts.
    const Bytes g_der = tlv(0x30, cat({g_x, g_y, tlv(0x04, Bytes(32, 1)), tlv(0x04, {1})}));
    unsigned char out[98];
    ASSERT_EQ(mvt_ciphertext_from_der(g_der.data(), static_cast<int>(g_der.size()), out, 98), 98);
}

}  // namespace
