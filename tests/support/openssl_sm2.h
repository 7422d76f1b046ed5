// OpenSSL as the SM2 oracle of the identity tests: keys from our bytes, its
// own signing and verifying with an identity (EVP_PKEY_CTX_set1_id, which
// takes up to 8190 bytes), and, for any identity up to 8191 bytes, signing
// and verifying a digest e = SM3(Z || M) whose Z this header computes from
// its definition with OpenSSL's SM3. Nothing here calls the library.
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/hex.h"

namespace mvt_test::openssl_sm2 {

using Bytes = std::vector<uint8_t>;

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The key of pub (x || y, 64 bytes) and, unless null, prv (d, 32 bytes).
inline Pkey key(const Bytes &pub, const Bytes *prv) {
    Bytes point = {0x04};
    point.insert(point.end(), pub.begin(), pub.end());
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    BIGNUM *d = prv ? BN_bin2bn(prv->data(), int(prv->size()), nullptr) : nullptr;
    if (d) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
    EVP_PKEY *pkey = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_fromdata(ctx, &pkey, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params), 1);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_clear_free(d);
    return Pkey(pkey);
}

// DER SEQUENCE { INTEGER r, INTEGER s } of r || s, and back; lengths below
// 128 bytes, as these are.
inline Bytes rs_to_der(const uint8_t *rs) {
    Bytes body;
    for (int half = 0; half < 2; ++half) {
        const uint8_t *v = rs + 32 * half;
        std::size_t i = 0;
        while (i < 31 && v[i] == 0) ++i;
        const bool pad = (v[i] & 0x80) != 0;
        body.push_back(0x02);
        body.push_back(uint8_t(32 - i + (pad ? 1 : 0)));
        if (pad) body.push_back(0);
        body.insert(body.end(), v + i, v + 32);
    }
    body.insert(body.begin(), {0x30, uint8_t(body.size())});
    return body;
}
inline Bytes der_to_rs(const Bytes &der) {
    Bytes rs(64, 0);
    std::size_t p = 2;
    for (int half = 0; half < 2; ++half) {
        EXPECT_EQ(der.at(p), 0x02);
        std::size_t n = der.at(p + 1), at = p + 2;
        p = at + n;
        while (n > 32) ++at, --n;
        std::copy(der.begin() + long(at), der.begin() + long(at + n), rs.begin() + long(32 * half + 32 - n));
    }
    return rs;
}

// Z = SM3(ENTL || ID || a || b || Gx || Gy || xA || yA) and e = SM3(Z || M).
inline Bytes digest_e(const Bytes &id, const Bytes &pub, const Bytes &msg) {
    static const Bytes curve = from_hex(
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC"
        "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93"
        "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7"
        "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0");
    const std::size_t bits = id.size() * 8;
    Bytes z_in;
    z_in.reserve(2 + id.size() + curve.size() + pub.size());
    z_in.push_back(uint8_t(bits >> 8));
    z_in.push_back(uint8_t(bits));
    for (const Bytes *part : {&id, &curve, &pub}) z_in.insert(z_in.end(), part->begin(), part->end());
    unsigned char z[32], e[32];
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(z_in.data(), z_in.size(), z, &len, EVP_sm3(), nullptr), 1);
    Bytes e_in(z, z + 32);
    e_in.insert(e_in.end(), msg.begin(), msg.end());
    EXPECT_EQ(EVP_Digest(e_in.data(), e_in.size(), e, &len, EVP_sm3(), nullptr), 1);
    return Bytes(e, e + 32);
}

// r || s of OpenSSL's signature of the digest e, and its verdict on one.
inline Bytes sign_digest(EVP_PKEY *k, const Bytes &e) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k, nullptr);
    EXPECT_EQ(EVP_PKEY_sign_init(ctx), 1);
    Bytes der(80);
    std::size_t len = der.size();
    EXPECT_EQ(EVP_PKEY_sign(ctx, der.data(), &len, e.data(), e.size()), 1);
    EVP_PKEY_CTX_free(ctx);
    der.resize(len);
    return der_to_rs(der);
}
inline bool verify_digest(EVP_PKEY *k, const Bytes &e, const uint8_t *rs) {
    const Bytes der = rs_to_der(rs);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k, nullptr);
    EXPECT_EQ(EVP_PKEY_verify_init(ctx), 1);
    const int ok = EVP_PKEY_verify(ctx, der.data(), der.size(), e.data(), e.size());
    EVP_PKEY_CTX_free(ctx);
    return ok == 1;
}

// OpenSSL's own signing and verifying of a message under an identity.
inline EVP_MD_CTX *digest_ctx(EVP_PKEY *k, const Bytes &id, bool sign) {
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(k, nullptr);
    EXPECT_EQ(EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size()), 1);
    EVP_MD_CTX_set_pkey_ctx(mctx, pctx);
    EXPECT_EQ(sign ? EVP_DigestSignInit(mctx, nullptr, EVP_sm3(), nullptr, k)
                   : EVP_DigestVerifyInit(mctx, nullptr, EVP_sm3(), nullptr, k),
              1);
    return mctx;
}
inline void free_digest_ctx(EVP_MD_CTX *mctx) {
    EVP_PKEY_CTX_free(EVP_MD_CTX_get_pkey_ctx(mctx));
    EVP_MD_CTX_free(mctx);
}
inline Bytes sign_message(EVP_PKEY *k, const Bytes &id, const Bytes &msg) {
    EVP_MD_CTX *mctx = digest_ctx(k, id, true);
    Bytes der(80);
    std::size_t len = der.size();
    EXPECT_EQ(EVP_DigestSign(mctx, der.data(), &len, msg.data(), msg.size()), 1);
    free_digest_ctx(mctx);
    der.resize(len);
    return der_to_rs(der);
}
inline bool verify_message(EVP_PKEY *k, const Bytes &id, const Bytes &msg, const uint8_t *rs) {
    const Bytes der = rs_to_der(rs);
    EVP_MD_CTX *mctx = digest_ctx(k, id, false);
    const int ok = EVP_DigestVerify(mctx, der.data(), der.size(), msg.data(), msg.size());
    free_digest_ctx(mctx);
    return ok == 1;
}

// OpenSSL 3's longest identity: its ENTL check refuses 8191 bytes.
inline constexpr std::size_t kLongestId = 8190;

}  // namespace mvt_test::openssl_sm2
