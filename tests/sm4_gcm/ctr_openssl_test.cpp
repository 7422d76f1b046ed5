// SM4-CTR against OpenSSL's EVP_sm4_ctr on every SM4 level: random inputs of
// every length 0..1600 and 1 MiB, under counters that carry.
#include <openssl/evp.h>

#include "gcm_support.h"

namespace gcm_test {
namespace {

class CtrOpenssl : public WithLevels {};
INSTANTIATE_TEST_SUITE_P(All, CtrOpenssl, ::testing::ValuesIn(sm4_levels()), pair_name);

// EXPECT is used because gtest's ASSERT macros need a void function. CTR is a stream mode, so the
// one update call yields every byte and no final call is needed; the check on n confirms it.
Bytes openssl_ctr(const Bytes &key, const Bytes &iv, const Bytes &msg) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_sm4_ctr(), nullptr, key.data(), iv.data()), 1);
    Bytes out(msg.size());
    int n = 0;
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, msg.data(), static_cast<int>(msg.size())), 1);
    EXPECT_EQ(static_cast<std::size_t>(n), msg.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

TEST_P(CtrOpenssl, AgreesWithEvpSm4Ctr) {
    // Blocks until the carry: the first wraps its low byte after 1, the second its low 64 bits
    // after 128 (2048 bytes, so only the long message gets there), the third all 128 bits after
    // 64.
    const Bytes carries[] = {from_hex("000102030405060708090a0b0c0d0eff"), from_hex("0001020304050607ffffffffffffff80"),
                             from_hex("ffffffffffffffffffffffffffffffc0")};
    for (std::size_t len = 0; len <= 1600; ++len) {
        const Bytes key = pseudo_random_bytes(16, len + 100), msg = pseudo_random_bytes(len, len + 200);
        // Lengths 3, 7 and 11 take carries 0, 1 and 2, and so on every 12.
        const Bytes iv = len % 4 == 3 ? carries[len % 3] : pseudo_random_bytes(16, len + 300);
        Bytes out(len);
        ASSERT_EQ(mvt_sm4_ctr_xor(key.data(), iv.data(), msg.data(), len, out.data()), 0);
        ASSERT_EQ(out, openssl_ctr(key, iv, msg)) << len;
    }
    // The 3 extra bytes leave a partial block after 65536 whole ones.
    const Bytes key = pseudo_random_bytes(16, 1), msg = pseudo_random_bytes((std::size_t{1} << 20) + 3, 2);
    for (const Bytes &iv : carries) {
        Bytes out(msg.size());
        ASSERT_EQ(mvt_sm4_ctr_xor(key.data(), iv.data(), msg.data(), msg.size(), out.data()), 0);
        ASSERT_EQ(out, openssl_ctr(key, iv, msg)) << to_hex(iv);
    }
}

}  // namespace
}  // namespace gcm_test
