// Encrypted PKCS #8 with OpenSSL's libcrypto as the other side: what we write
// under HMAC-SHA-256 with AES-256-CBC or SM4-CBC, OpenSSL 3 reads (as
// `openssl pkey -passin` does); what OpenSSL writes with AES-128, -192,
// -256 or SM4 and HMAC-SHA-256 or HMAC-SHA-1, we read. (OpenSSL 3.0 knows
// no HMAC-SM3 PRF, so GmSSL's form is checked against GmSSL's files.)
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "morvetilcane.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The key pair of the forms tests (`openssl genpkey ... ec_paramgen_curve:SM2`).
const std::string kPrv = "DF6FBDDD71D2BF7C59C33F7D592CFFB7B7D289F01773CD394ADF0D527235815A";
// The last two characters take three bytes each in UTF-8, so size() is 20 for 16 characters.
// Passing byte counts keeps both libraries deriving the key from the same bytes.
const std::string kPass = "correct horse 电池";

// Points into s and is valid only while s lives unchanged. The key text goes without a length, so
// the terminator from c_str() is needed.
const unsigned char *text(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.c_str()); }

// d of an OpenSSL key as 64 upper-case hex digits.
std::string private_hex(EVP_PKEY *pkey) {
    // Has to start as null: OpenSSL then allocates the number, and it is ours to free.
    BIGNUM *d = nullptr;
    // A null key gives an empty string, so a failed read shows up as a mismatch with kPrv and not
    // as a crash.
    if (pkey == nullptr || EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) return "";
    unsigned char bin[32];
    // Pads with leading zeros to 32 bytes; without that a small d would give fewer than 64 digits.
    BN_bn2binpad(d, bin, 32);
    BN_clear_free(d);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char b : bin) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// The caller frees the key returned, which is null if reading fails. With no callback given,
// OpenSSL takes the last argument as a NUL-terminated password.
EVP_PKEY *openssl_read(const Bytes &in, int form, const std::string &pass) {
    // The BIO reads straight from the vector without copying, so in must outlive it.
    BIO *bio = BIO_new_mem_buf(in.data(), static_cast<int>(in.size()));
    EVP_PKEY *pkey = form == MVT_FORM_PEM
                         ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char *>(pass.c_str()))
                         : d2i_PKCS8PrivateKey_bio(bio, nullptr, nullptr, const_cast<char *>(pass.c_str()));
    BIO_free(bio);
    return pkey;
}

// Imports a key and returns its private text, checking the status against expect, where 1 is
// success. The zeroed buffers make the result an empty string if a failed call writes nothing.
std::string our_private(const Bytes &in, const std::string &pass, int expect = 1) {
    unsigned char prv[MVT_SM2_PRV_TEXT_LEN + 1] = {0}, pub[MVT_SM2_PUB_TEXT_LEN + 1] = {0};
    const int rc = mvt_key_import_pass(in.data(), static_cast<int>(in.size()), pass.data(),
                                       static_cast<int>(pass.size()), prv, pub);
    EXPECT_EQ(rc, expect) << mvt_last_message();
    return reinterpret_cast<char *>(prv);
}

TEST(EncryptedKeyOpenssl, OpensslReadsTheSha256Schemes) {
    for (const int scheme : {MVT_PBES2_SHA256_AES256, MVT_PBES2_SHA256_SM4}) {
        for (const int form : {MVT_FORM_DER, MVT_FORM_PEM}) {
            SCOPED_TRACE(testing::Message() << "scheme " << scheme << ", form " << form);
            // The PEM bound also serves for DER, which is the shorter form of the same data.
            Bytes out(MVT_PKCS8_ENCRYPTED_PEM_MAX);
            const int n = mvt_key_export_encrypted(text(kPrv), nullptr, kPass.data(), int(kPass.size()), scheme, 2048,
                                                   form, out.data(), int(out.size()));
            ASSERT_GT(n, 0) << mvt_last_message();
            // OpenSSL is given the vector's size as the input length, so the unused rest has to
            // go.
            out.resize(std::size_t(n));
            EVP_PKEY *pkey = openssl_read(out, form, kPass);
            EXPECT_EQ(private_hex(pkey), kPrv);
            EVP_PKEY_free(pkey);
            // Wrong padding usually gives the password away; if it fits by chance, the garbled
            // bytes must still fail to parse as a key. There is nothing to free after a null.
            EXPECT_EQ(openssl_read(out, form, "wrong"), nullptr);
        }
    }
}

// OpenSSL's PKCS8_set0_pbe over PKCS5_pbe2_set_iv, as `openssl pkcs8 -topk8
// -v2 CIPHER -v2prf PRF` writes; also PEM_write_bio_PKCS8PrivateKey, the
// path of `openssl pkey -aes256`.
TEST(EncryptedKeyOpenssl, WeReadOpensslsSchemes) {
    Bytes plain(MVT_PKCS8_PEM_LEN);
    ASSERT_GT(mvt_private_key_export(text(kPrv), nullptr, MVT_FORM_PEM, plain.data(), int(plain.size())), 0);
    plain.resize(MVT_PKCS8_PEM_LEN - 1);
    // This PEM is not encrypted, so the empty password is never used. The key serves all cases
    // below and is freed at the end.
    EVP_PKEY *pkey = openssl_read(plain, MVT_FORM_PEM, "");
    ASSERT_NE(pkey, nullptr);
    struct Case {
        const EVP_CIPHER *cipher;
        int prf;
    };
    const Case cases[] = {{EVP_aes_256_cbc(), NID_hmacWithSHA256},
                          {EVP_aes_128_cbc(), NID_hmacWithSHA256},
                          {EVP_aes_192_cbc(), NID_hmacWithSHA256},
                          {EVP_sm4_cbc(), NID_hmacWithSHA256},
                          {EVP_aes_256_cbc(), NID_hmacWithSHA1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << EVP_CIPHER_get0_name(c.cipher) << ", " << OBJ_nid2sn(c.prf));
        // Without a salt or IV given, OpenSSL draws both at random, so each run reads different
        // bytes.
        X509_ALGOR *alg = PKCS5_pbe2_set_iv(c.cipher, 2048, nullptr, 0, nullptr, c.prf);
        ASSERT_NE(alg, nullptr);
        PKCS8_PRIV_KEY_INFO *p8inf = EVP_PKEY2PKCS8(pkey);
        // On success sig takes over alg, so freeing sig frees both; p8inf remains ours and is
        // freed separately.
        X509_SIG *sig = PKCS8_set0_pbe(kPass.c_str(), int(kPass.size()), p8inf, alg);
        ASSERT_NE(sig, nullptr);
        // Null makes i2d_X509_SIG allocate the output, which is copied into a vector before being
        // released.
        unsigned char *der = nullptr;
        const int n = i2d_X509_SIG(sig, &der);
        ASSERT_GT(n, 0);
        const Bytes encrypted(der, der + n);
        OPENSSL_free(der);
        X509_SIG_free(sig);
        PKCS8_PRIV_KEY_INFO_free(p8inf);
        EXPECT_EQ(our_private(encrypted, kPass), kPrv);
        // One added space must already be refused, which shows that the password is used to its
        // full length.
        our_private(encrypted, kPass + " ", -3118);
    }
    BIO *bio = BIO_new(BIO_s_mem());
    // Here OpenSSL picks the PRF and iteration count itself, unlike in the loop above.
    ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(bio, pkey, EVP_aes_256_cbc(), const_cast<char *>(kPass.c_str()),
                                            int(kPass.size()), nullptr, nullptr),
              1);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // The data still belongs to the BIO, so it is copied before BIO_free.
    const Bytes pem(data, data + len);
    BIO_free(bio);
    EXPECT_EQ(our_private(pem, kPass), kPrv);
    EVP_PKEY_free(pkey);
}

}  // namespace
