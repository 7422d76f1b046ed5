// Encrypted PKCS #8 and certificates: keys GmSSL wrote with `sm2keygen
// -pass`, and its signature, read without GmSSL; every scheme written and
// read back; GmSSL's form byte for byte; wrong passphrases and damaged files
// refused with their status and message and nothing written; PBKDF2 with
// HMAC-SM3 against libgcrypt and with HMAC-SHA-256 against RFC 7914; the SM2
// key of a certificate OpenSSL made, and the refusal of other keys.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "facade/facade_support.h"
#include "morvetilcane.h"
#include "platform/pbkdf2_sha.h"
#include "sm3/pbkdf2.h"
#include "support/gcrypt_env.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<uint8_t>;
using facade_test::expect_failures;
using facade_test::FailureRow;
using mvt_test::from_hex;

// `gmssl sm2keygen -pass 'P@ssw0rd' -out ... -pubout ...` (GmSSL 3.3.0-dev),
// then `echo -n 'message to be signed' | gmssl sm2sign -key ... -pass ...`
// (the default ID 1234567812345678); tests/vectors/gmssl/ holds the files.
const std::string kGmsslKey =
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
    "MIH2MGEGCSqGSIb3DQEFDTBUMDQGCSqGSIb3DQEFDDAnBBAYVI4EigfoXZZMR8Tk\n"
    "MTLrAgMBAAACARAwCwYJKoEcz1UBgxECMBwGCCqBHM9VAWgCBBDwqvBQIsGV0EVj\n"
    "sshE+WUUBIGQR0lBpFGHeGUWyiXGcjv7khJZ2hZ/KgEm7XlaA1PPNeRfgTPpiVGT\n"
    "zNbDsPMKHnH8nFsTg75UKvW/Mosxj+GB22HMlk4pJuSqbGE3ELNvsO/vZQ57ctJw\n"
    "i09VTjUf6QMKpSopWpTdhJGml5Q+rOgHPk4CJ1eEGr5aEmDIcE/N3YK27apeoaTV\n"
    "EkJmCsaADNtr\n"
    "-----END ENCRYPTED PRIVATE KEY-----\n";
const std::string kGmsslPub =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoEcz1UBgi0DQgAEUXCKUHTY4D0bwhIoHqnbVG0KZUmr\n"
    "uN3FUgEu4bAMLSemGmzI0UUCiKKY1EssAEW6XLDbJTbAjub93YfGuPE8Hg==\n"
    "-----END PUBLIC KEY-----\n";
const std::string kGmsslPass = "P@ssw0rd";
const std::string kGmsslMsg = "message to be signed";
const Bytes kGmsslSig = from_hex(
    "304502210094f47a8e4b4c98e13dc34f4894955afdd41a925fb59a80cfaeadd2064485b9e80220429d7b9db8e8e19ee7d4cad664fe04ae"
    "99e777ee0bfba61f50c225335d8a1174");
// The same with a UTF-8 passphrase holding a space.
const std::string kGmsslUtf8Key =
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
    "MIH2MGEGCSqGSIb3DQEFDTBUMDQGCSqGSIb3DQEFDDAnBBCteQ/yX9hVjzh02YpK\n"
    "UpzCAgMBAAACARAwCwYJKoEcz1UBgxECMBwGCCqBHM9VAWgCBBAPeH0+wYiB/UlN\n"
    "JQGT+XFnBIGQ/LLArO00sXpqZmSbOfTKTKhIH/lZ9rlOAWv5M3/E9AcQORx00KaB\n"
    "e6M5+OK8J6qtOcmgnGkXnXgN+ZFvy4y5aAWai5eMj9ifx34+ukrVD9hWA2xRnd3x\n"
    "HT7w56gJGovaHB6VFFRGYdnRUyLsVVhzRF8MTeXfO8UJqgmjIpx1hMGxlNBEbq9C\n"
    "EiRakH2I/uLt\n"
    "-----END ENCRYPTED PRIVATE KEY-----\n";
const std::string kGmsslUtf8Pass = "口令 pass";
const std::string kGmsslUtf8PubHex =
    "CF395D8E10E3A937DDF79075C07879DB701B25557CC52ADD38CC3F4D90306F8C"
    "C6D7449A1409E4B8CB1496B728578591C282DA0CF9DAD17349F2897F631C5B33";

// OpenSSL 3.0's files of the GmSSL key above under "openssl-pass": `openssl
// pkey -aes256` (HMAC-SHA-256, AES-256-CBC) and `openssl pkcs8 -topk8 -v2
// aes-128-cbc -v2prf hmacWithSHA1` (no PRF written: SHA-1 is the default);
// tests/vectors/openssl/. On Windows they check CNG's PBKDF2 and AES.
const std::string kOpensslAes256 =
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
    "MIHsMFcGCSqGSIb3DQEFDTBKMCkGCSqGSIb3DQEFDDAcBAg5mJmGvShUGQICCAAw\n"
    "DAYIKoZIhvcNAgkFADAdBglghkgBZQMEASoEEIWzJ1pHf9oPPuvVtuW5AdwEgZAL\n"
    "RCxtDI0c0Qul1OwjNUyzkBkeZLVr74Wfb84a+mHbie7A0oyDhKloQnCkBBhYk9nC\n"
    "gKG1AtaT+1Vsxd53wz8BNeyfiO/0KB0Wode34qEXy9EGVBF121XkcUE0n3Nt0x/V\n"
    "bqZUYI4PsmF2Lr99M0/SzMIhLs/YvwFul74Zoe2RSoq8b32ob8JPWcXUmUKFnks=\n"
    "-----END ENCRYPTED PRIVATE KEY-----\n";
const std::string kOpensslAes128Sha1 =
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
    "MIHeMEkGCSqGSIb3DQEFDTA8MBsGCSqGSIb3DQEFDDAOBAgYcMaWlUyp2gICCAAw\n"
    "HQYJYIZIAWUDBAECBBDKwvqnYW3ePnMLnQJiFzgVBIGQiyevaw3CE0RwBxRJn13u\n"
    "JXbzgggGIeIJqZFBFgiCX3kU1s7j9cY/J9cG7M3yQZjlm5WlTydfEisq/tu6W4a8\n"
    "5sTNTwk7tk+9KsMPQYQEU2GrywoI+ngSl0YeFE1jYsg7uMNJNhNjge7nJePXwNWv\n"
    "mo3LKWGS2vOwNNOduFm0LxPHIDjmfycdykQEe1nbGjah\n"
    "-----END ENCRYPTED PRIVATE KEY-----\n";
const std::string kGmsslPrv = "96D07658A6CBB6EFB67804146BC5FB597D1D1A88BB52D1C29F8D06DBEE94D84A";

// `openssl req -x509 -new -key sm2.pem -sm3 -sigopt distid:1234567812345678`
// (OpenSSL 3.0) and `openssl x509 -pubkey` of it.
const std::string kSm2Cert =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBfDCCASGgAwIBAgIUMyci5N/wrca72OyfQro/8ZToNSIwCgYIKoEcz1UBg3Uw\n"
    "EjEQMA4GA1UEAwwHcGFydG5lcjAgFw0yNzAxMDQwMjI0MjRaGA8yMTI2MTIxMTAy\n"
    "MjQyNFowEjEQMA4GA1UEAwwHcGFydG5lcjBZMBMGByqGSM49AgEGCCqBHM9VAYIt\n"
    "A0IABKCsOX5s5Y2i3t0Rguv1Xgg26AmjY6XCvPwZfMGjWKFEmVMmUfV75SmORIUk\n"
    "0Ty6T4VQ0lhyETme+zRgnduy0m6jUzBRMB0GA1UdDgQWBBRTzz7ZKxEGHB9m6SDw\n"
    "ZPq91LISvzAfBgNVHSMEGDAWgBRTzz7ZKxEGHB9m6SDwZPq91LISvzAPBgNVHRMB\n"
    "Af8EBTADAQH/MAoGCCqBHM9VAYN1A0kAMEYCIQChjq+iLuENcn0DUAaQnM/cDSg1\n"
    "JaeuW3Lga1aOiBGzowIhAO56VK2sxykcNzoYqbjzP3RIK7uv8K9Igx0lrKbkiFfh\n"
    "-----END CERTIFICATE-----\n";
const std::string kSm2CertPubkey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoEcz1UBgi0DQgAEoKw5fmzljaLe3RGC6/VeCDboCaNj\n"
    "pcK8/Bl8waNYoUSZUyZR9XvlKY5EhSTRPLpPhVDSWHIROZ77NGCd27LSbg==\n"
    "-----END PUBLIC KEY-----\n";
// `openssl req -x509 -outform DER` with a P-256 and an Ed25519 key.
const Bytes kP256CertDer = from_hex(
    "308201753082011ba00302010202147767f7b24995cd242e5069ee3d07c6a01992ad88300a06082a8648ce3d040302300f310d300b0603"
    "5504030c04703235363020170d3237303130343032323432345a180f32313236313231313032323432345a300f310d300b06035504030c"
    "04703235363059301306072a8648ce3d020106082a8648ce3d030107034200044928c78d18afd86c62dba25a02875042304418a0aa7321"
    "5cfb97d154dedf2ea3bd66a45b2ba6c44c23f0f4a72c281f734f6261e01c6ebfd687b0000ead5b830ea3533051301d0603551d0e041604"
    "1433d02bb08065ac5eb3715145baf449f6d9e916cc301f0603551d2304183016801433d02bb08065ac5eb3715145baf449f6d9e916cc30"
    "0f0603551d130101ff040530030101ff300a06082a8648ce3d0403020348003045022100c1aa2309aa1f41d30cd91e92aa6e7862776888"
    "dbac4fcb7de7f6a37edf1a76e502201cd623f2c7f57048949be50bc0d6cbba1767dc044af53ce960fcc4b654f367bb");
const Bytes kEd25519CertDer = from_hex(
    "308201303081e3a003020102021429380b2878132366ee7a951df6cf4b17975f6544300506032b6570300d310b300906035504030c0265"
    "643020170d3237303130343032323432345a180f32313236313231313032323432345a300d310b300906035504030c026564302a300506"
    "032b657003210009591e58563182c64f917c515d6919f631465209f960b88f36cab074e2fbd349a3533051301d0603551d0e04160414e3"
    "6d988c1fc3a2eb06c98d9b5cc3e396e8b2d427301f0603551d23041830168014e36d988c1fc3a2eb06c98d9b5cc3e396e8b2d427300f06"
    "03551d130101ff040530030101ff300506032b6570034100651ad20d580cb5a3b4347060c4bcd2e54a66e2ef0591e3dde5878d407b1857"
    "40a470921454a5b62dc57442f71614409fb73bd8ab6d92092e0bd103e82fd61a04");

constexpr const char *kPassWrong = "私钥口令不正确!";
constexpr const char *kPbes2Algorithm = "加密私钥算法不支持!";
constexpr const char *kPbes2Params = "加密私钥参数不正确!";
constexpr const char *kPassLen = "口令参数传入错误，长度不正确!";
constexpr const char *kScheme = "加密方案参数传入错误!";
constexpr const char *kIterations = "迭代次数参数传入错误!";
constexpr const char *kEncrypted = "不支持加密的私钥!";
constexpr const char *kKeyAlgorithm = "密钥算法不是SM2!";
constexpr const char *kDerLength = "DER长度编码不正确!";
constexpr const char *kDerTrailing = "DER数据后有多余字节!";
constexpr const char *kDerInteger = "DER整数不正确!";
constexpr const char *kOutputSmall = "输出缓冲区长度不足!";

Bytes bytes(const std::string &s) { return {s.begin(), s.end()}; }

// The DER inside a PEM text (its body decoded).
Bytes pem_der(const std::string &pem) {
    std::string body;
    std::size_t start = pem.find('\n') + 1, end = pem.find("-----END");
    for (std::size_t i = start; i < end; ++i)
        if (pem[i] != '\n') body += pem[i];
    Bytes der(body.size());
    const int n =
        iBase64Decode(reinterpret_cast<const uint8_t *>(body.data()), static_cast<int>(body.size()), der.data());
    EXPECT_GT(n, 0);
    der.resize(n > 0 ? std::size_t(n) : 0);
    return der;
}

struct Texts {
    std::string prv, pub;
    int kind = -1;
};

Texts import(const Bytes &in, const std::string &pass) {
    unsigned char prv[MVT_SM2_PRV_TEXT_LEN + 1] = {0}, pub[MVT_SM2_PUB_TEXT_LEN + 1] = {0};
    Texts t;
    t.kind = mvt_key_import_pass(in.data(), static_cast<int>(in.size()), pass.data(), static_cast<int>(pass.size()),
                                 prv, pub);
    EXPECT_GE(t.kind, 0) << mvt_last_message();
    t.prv = reinterpret_cast<char *>(prv);
    t.pub = reinterpret_cast<char *>(pub);
    return t;
}

Texts import_plain(const Bytes &in) {
    unsigned char prv[MVT_SM2_PRV_TEXT_LEN + 1] = {0}, pub[MVT_SM2_PUB_TEXT_LEN + 1] = {0};
    Texts t;
    t.kind = mvt_key_import(in.data(), static_cast<int>(in.size()), prv, pub);
    EXPECT_GE(t.kind, 0) << mvt_last_message();
    t.prv = reinterpret_cast<char *>(prv);
    t.pub = reinterpret_cast<char *>(pub);
    return t;
}

Bytes export_encrypted(const Texts &k, const std::string &pass, int scheme, int iterations, int form) {
    Bytes out(MVT_PKCS8_ENCRYPTED_PEM_MAX);
    const int n = mvt_key_export_encrypted(
        reinterpret_cast<const unsigned char *>(k.prv.c_str()), reinterpret_cast<const unsigned char *>(k.pub.c_str()),
        pass.data(), static_cast<int>(pass.size()), scheme, iterations, form, out.data(), static_cast<int>(out.size()));
    EXPECT_GT(n, 0) << mvt_last_message();
    out.resize(n > 0 ? std::size_t(n) : 0);
    return out;
}

TEST(EncryptedKey, GmsslKeyImportsAndItsSignaturesVerify) {
    const Texts k = import(bytes(kGmsslKey), kGmsslPass);
    ASSERT_EQ(k.kind, 1);
    EXPECT_EQ(k.pub, import_plain(bytes(kGmsslPub)).pub);
    EXPECT_EQ(import(bytes(kGmsslUtf8Key), kGmsslUtf8Pass).pub, kGmsslUtf8PubHex);

    mvt_sm2_key *key = nullptr;
    ASSERT_EQ(mvt_sm2_key_new(&key, reinterpret_cast<const unsigned char *>(k.prv.c_str()),
                              reinterpret_cast<const unsigned char *>(k.pub.c_str()), nullptr, 0),
              0);
    const auto *msg = reinterpret_cast<const unsigned char *>(kGmsslMsg.data());
    const int msg_len = static_cast<int>(kGmsslMsg.size());
    unsigned char rs[64];
    ASSERT_EQ(mvt_signature_from_der(kGmsslSig.data(), static_cast<int>(kGmsslSig.size()), rs, 64), 64);
    EXPECT_EQ(mvt_sm2_key_verify(key, msg, msg_len, rs), 0) << "GmSSL's signature under the imported key";
    unsigned char ours[64];
    ASSERT_EQ(mvt_sm2_key_sign(key, msg, msg_len, ours), 64);
    EXPECT_EQ(mvt_sm2_key_verify(key, msg, msg_len, ours), 0);
    mvt_sm2_key_free(key);
}

// Every scheme in both forms reads back to the same key; salts and IVs are
// fresh each time; the results fit the macros.
TEST(EncryptedKey, EverySchemeReadsBack) {
    const Texts k = import(bytes(kGmsslKey), kGmsslPass);
    const std::string pass = "另一个 passphrase";
    for (const int scheme : {MVT_PBES2_SM3_SM4, MVT_PBES2_SHA256_AES256, MVT_PBES2_SHA256_SM4}) {
        for (const int iterations : {1, 1000, 0x7FFFFF}) {
            if (iterations == 0x7FFFFF && scheme != MVT_PBES2_SM3_SM4) continue;  // one long count is enough
            SCOPED_TRACE(testing::Message() << "scheme " << scheme << ", iterations " << iterations);
            const int rounds = iterations == 0x7FFFFF ? 2 : iterations;  // the size of a count, not its cost
            const Bytes der = export_encrypted(k, pass, scheme, rounds, MVT_FORM_DER);
            const Bytes pem = export_encrypted(k, pass, scheme, rounds, MVT_FORM_PEM);
            EXPECT_LE(der.size(), std::size_t(MVT_PKCS8_ENCRYPTED_DER_MAX));
            EXPECT_LT(pem.size(), std::size_t(MVT_PKCS8_ENCRYPTED_PEM_MAX));
            EXPECT_EQ(std::string(pem.begin(), pem.begin() + 38), "-----BEGIN ENCRYPTED PRIVATE KEY-----\n");
            for (const Bytes *in : {&der, &pem}) {
                const Texts back = import(*in, pass);
                EXPECT_EQ(back.kind, 1);
                EXPECT_EQ(back.prv, k.prv);
                EXPECT_EQ(back.pub, k.pub);
            }
            EXPECT_NE(der, export_encrypted(k, pass, scheme, rounds, MVT_FORM_DER));
        }
    }
    // The default count, and the empty passphrase.
    EXPECT_EQ(import(export_encrypted(k, pass, MVT_PBES2_SM3_SM4, 0, MVT_FORM_PEM), pass).prv, k.prv);
    EXPECT_EQ(import(export_encrypted(k, "", MVT_PBES2_SHA256_SM4, 3, MVT_FORM_DER), "").prv, k.prv);
}

// What we write under HMAC-SM3 and SM4 is GmSSL's file but for the salt, the
// IV and the ciphertext: keyLength 16, HMAC-SM3 without parameters, 65536
// rounds by default.
TEST(EncryptedKey, Sm3Sm4IsGmsslsForm) {
    const Texts k = import(bytes(kGmsslKey), kGmsslPass);
    Bytes ours = export_encrypted(k, kGmsslPass, MVT_PBES2_SM3_SM4, 0, MVT_FORM_DER);
    Bytes theirs = pem_der(kGmsslKey);
    ASSERT_EQ(ours.size(), 249u);
    ASSERT_EQ(theirs.size(), 249u);
    for (auto *der : {&ours, &theirs}) {
        std::fill(der->begin() + 35, der->begin() + 51, 0);   // salt
        std::fill(der->begin() + 86, der->begin() + 102, 0);  // IV
        std::fill(der->begin() + 105, der->end(), 0);         // encryptedData
    }
    EXPECT_EQ(ours, theirs);
}

std::function<int(unsigned char *)> import_call(Bytes in, std::string pass, bool with_pass = true) {
    return [in, pass, with_pass](unsigned char *out) {
        return with_pass ? mvt_key_import_pass(in.data(), static_cast<int>(in.size()), pass.data(),
                                               static_cast<int>(pass.size()), out, out + 100)
                         : mvt_key_import(in.data(), static_cast<int>(in.size()), out, out + 100);
    };
}

Bytes changed(Bytes der, std::size_t at, uint8_t value) {
    der[at] = value;
    return der;
}

TEST(EncryptedKey, OpensslFilesImport) {
    for (const std::string *file : {&kOpensslAes256, &kOpensslAes128Sha1}) {
        const Texts k = import(bytes(*file), "openssl-pass");
        EXPECT_EQ(k.prv, kGmsslPrv);
        EXPECT_EQ(k.pub, import_plain(bytes(kGmsslPub)).pub);
    }
    expect_failures(
        {{"OpenSSL's file, wrong passphrase", import_call(bytes(kOpensslAes256), "openssl-pasS"), -3118, kPassWrong}});
}

TEST(EncryptedKey, RefusalsLeaveTheOutputsAlone) {
    const Bytes der = pem_der(kGmsslKey);
    Bytes trailing = der;
    trailing.push_back(0);
    Bytes truncated = der;
    truncated.pop_back();
    const std::vector<FailureRow> rows = {
        {"wrong passphrase", import_call(bytes(kGmsslKey), "P@ssw0rD"), -3118, kPassWrong},
        {"wrong passphrase, DER", import_call(der, ""), -3118, kPassWrong},
        {"last ciphertext byte changed", import_call(changed(der, 248, der[248] ^ 1), kGmsslPass), -3118, kPassWrong},
        {"no passphrase: PEM", import_call(bytes(kGmsslKey), "", false), -3114, kEncrypted},
        {"no passphrase: DER", import_call(der, "", false), -3114, kEncrypted},
        {"PBES1 instead of PBES2", import_call(changed(der, 15, 0x03), kGmsslPass), -3119, kPbes2Algorithm},
        {"another PRF", import_call(changed(der, 71, 0x03), kGmsslPass), -3119, kPbes2Algorithm},
        {"SM4-ECB instead of CBC", import_call(changed(der, 83, 0x01), kGmsslPass), -3119, kPbes2Algorithm},
        {"keyLength 32 for SM4", import_call(changed(der, 58, 0x20), kGmsslPass), -3120, kPbes2Params},
        {"iteration count with a needless zero", import_call(changed(changed(der, 53, 0), 54, 0x01), kGmsslPass), -3106,
         kDerInteger},
        {"truncated", import_call(truncated, kGmsslPass), -3103, kDerLength},
        {"a byte after the structure", import_call(trailing, kGmsslPass), -3105, kDerTrailing},
        {"pass_len below 0",
         [&](unsigned char *out) { return mvt_key_import_pass(der.data(), int(der.size()), "x", -1, out, out + 100); },
         -3121, kPassLen},
        {"null pass with a length",
         [&](unsigned char *out) {
             return mvt_key_import_pass(der.data(), int(der.size()), nullptr, 3, out, out + 100);
         },
         -3000, facade_test::kNull},
        {"P-256 certificate", import_call(kP256CertDer, "", false), -3107, kKeyAlgorithm},
        {"Ed25519 certificate", import_call(kEd25519CertDer, ""), -3107, kKeyAlgorithm},
        {"truncated certificate", import_call(Bytes(kP256CertDer.begin(), kP256CertDer.end() - 1), "", false), -3103,
         kDerLength},
    };
    expect_failures(rows);

    const Texts k = import(der, kGmsslPass);
    const auto export_call = [k](int scheme, int iterations, int form, int out_len, int pass_len = 4) {
        return [=](unsigned char *out) {
            return mvt_key_export_encrypted(reinterpret_cast<const unsigned char *>(k.prv.c_str()), nullptr, "pass",
                                            pass_len, scheme, iterations, form, out, out_len);
        };
    };
    expect_failures({
        {"unknown scheme", export_call(3, 1, MVT_FORM_PEM, 4096), -3122, kScheme},
        {"iterations below 0", export_call(0, -1, MVT_FORM_PEM, 4096), -3123, kIterations},
        {"pass_len below 0", export_call(0, 1, MVT_FORM_PEM, 4096, -1), -3121, kPassLen},
        {"form", export_call(0, 1, 2, 4096), -3101, "格式参数传入错误，不是DER或PEM!"},
        {"PEM one byte short", export_call(0, 1, MVT_FORM_PEM, 409), -3115, kOutputSmall},
        {"DER one byte short", export_call(0, 65536, MVT_FORM_DER, 248), -3115, kOutputSmall},
    });
}

// The PEM text's copy, the body's and the decrypted PrivateKeyInfo's: each
// failed request is -3013, with nothing written.
TEST(EncryptedKey, EveryHeapFailureIsAStatus) {
    std::vector<unsigned char> out(facade_test::kOutSize);
    facade_test::expect_each_heap_failure("PEM", 3, out, import_call(bytes(kGmsslKey), kGmsslPass),
                                          [](std::size_t, int r) { EXPECT_EQ(r, -3013) << mvt_last_message(); });
    facade_test::expect_each_heap_failure("DER", 1, out, import_call(pem_der(kGmsslKey), kGmsslPass),
                                          [](std::size_t, int r) { EXPECT_EQ(r, -3013); });
}

TEST(EncryptedKey, CertificatesGiveTheirPublicKey) {
    const std::string spki = import_plain(bytes(kSm2CertPubkey)).pub;
    const Texts pem = import_plain(bytes(kSm2Cert));
    EXPECT_EQ(pem.kind, 0);
    EXPECT_EQ(pem.pub, spki);
    EXPECT_EQ(import_plain(pem_der(kSm2Cert)).pub, spki);
    EXPECT_EQ(import(pem_der(kSm2Cert), "unused").pub, spki);
    // A key block beside a certificate is the key read, as before
    // certificates were.
    EXPECT_EQ(import(bytes(kSm2Cert + kGmsslKey), kGmsslPass).kind, 1);
    EXPECT_EQ(import_plain(bytes(kGmsslPub + kSm2Cert)).pub, import_plain(bytes(kGmsslPub)).pub);
}

// PBKDF2-HMAC-SM3 against libgcrypt's, over one and two output blocks, and
// passphrases shorter and longer than the HMAC block.
TEST(Pbkdf2, HmacSm3MatchesLibgcrypt) {
    mvt_test::init_gcrypt();
    struct Case {
        std::string pass, salt;
        unsigned long iterations;
        std::size_t len;
    };
    const Case cases[] = {{"password", "salt", 1, 32},
                          {"P@ssw0rd", "0123456789abcdef", 1000, 16},
                          {std::string(100, 'p'), "salt", 2, 48},
                          {"", "s", 3, 64},
                          {"口令", "NaCl", 4096, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pass + "/" + std::to_string(c.iterations));
        Bytes ours(c.len), theirs(c.len);
        mvt::sm3::pbkdf2_hmac(ours, {reinterpret_cast<const uint8_t *>(c.pass.data()), c.pass.size()},
                              {reinterpret_cast<const uint8_t *>(c.salt.data()), c.salt.size()},
                              static_cast<uint32_t>(c.iterations));
        ASSERT_EQ(gcry_kdf_derive(c.pass.data(), c.pass.size(), GCRY_KDF_PBKDF2, GCRY_MD_SM3, c.salt.data(),
                                  c.salt.size(), c.iterations, c.len, theirs.data()),
                  0);
        EXPECT_EQ(ours, theirs);
    }
}

// PBKDF2-HMAC-SHA256 from the platform: RFC 7914, section 11.
TEST(Pbkdf2, HmacSha256FromThePlatformMatchesRfc7914) {
    const std::string p1 = "passwd", s1 = "salt", p2 = "Password", s2 = "NaCl";
    Bytes out(64);
    ASSERT_TRUE(mvt::platform::pbkdf2_hmac_sha(
        mvt::platform::ShaDigest::sha256, {reinterpret_cast<const uint8_t *>(p1.data()), p1.size()},
        {reinterpret_cast<const uint8_t *>(s1.data()), s1.size()}, 1, out.data(), out.size()));
    EXPECT_EQ(out, from_hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d"
                            "77ef317c71b845b1e30bd509112041d3a19783"));
    ASSERT_TRUE(mvt::platform::pbkdf2_hmac_sha(
        mvt::platform::ShaDigest::sha256, {reinterpret_cast<const uint8_t *>(p2.data()), p2.size()},
        {reinterpret_cast<const uint8_t *>(s2.data()), s2.size()}, 80000, out.data(), out.size()));
    EXPECT_EQ(out, from_hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51"
                            "c9b3176a272bdebba1d078478f62b397f33c8d"));
}

}  // namespace
