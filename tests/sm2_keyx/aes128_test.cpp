// The platform's AES-128-ECB (libcrypto / CNG): FIPS-197 known answer and a
// cross-check against libgcrypt's AES on many blocks.
#include "platform/aes128.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/gcrypt_env.h"
#include "support/hex.h"

namespace {

using mvt_test::from_hex;
using mvt_test::to_hex;

// FIPS 197, Appendix C.1 (AES-128).
const char kFipsKey[] = "000102030405060708090a0b0c0d0e0f";
const char kFipsPlain[] = "00112233445566778899aabbccddeeff";
// Compared as text with the output of to_hex, so the digits must stay in lower case.
const char kFipsCipher[] = "69c4e0d86a7b0430d8cdb78070b4c55a";

// Both calls work in place: data holds the ciphertext after the first and must be the plaintext
// again after the second.
TEST(PlatformAes128, Fips197KnownAnswer) {
    auto key = from_hex(kFipsKey);
    auto data = from_hex(kFipsPlain);
    ASSERT_TRUE(mvt::platform::aes128_ecb_encrypt(key.data(), data.data(), data.size()));
    EXPECT_EQ(to_hex(data), kFipsCipher);
    ASSERT_TRUE(mvt::platform::aes128_ecb_decrypt(key.data(), data.data(), data.size()));
    EXPECT_EQ(to_hex(data), kFipsPlain);
}

// Each block is transformed on its own: two equal blocks give two equal
// ciphertext blocks.
TEST(PlatformAes128, EcbBlocksIndependent) {
    auto key = from_hex(kFipsKey);
    // Two copies of the plaintext, 32 bytes. A chaining mode would make the second ciphertext
    // block differ from the first.
    auto data = from_hex(std::string(kFipsPlain) + kFipsPlain);
    ASSERT_TRUE(mvt::platform::aes128_ecb_encrypt(key.data(), data.data(), data.size()));
    EXPECT_EQ(to_hex(data), std::string(kFipsCipher) + kFipsCipher);
}

TEST(PlatformAes128, MatchesLibgcrypt) {
    mvt_test::init_gcrypt();
    // 32 bytes (the wrapped values), and sizes on both sides of the stack scratch.
    for (std::size_t len : {16u, 32u, 48u, 256u, 272u, 4096u}) {
        // Key and plaintext use the seeds len and len + 1, so each size has its own reproducible
        // data and the two are not drawn from one seed.
        auto key = mvt_test::pseudo_random_bytes(16, len);
        auto plain = mvt_test::pseudo_random_bytes(len, len + 1);
        std::vector<uint8_t> expect(len);
        gcry_cipher_hd_t h;
        ASSERT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_ECB, 0), 0u);
        ASSERT_EQ(gcry_cipher_setkey(h, key.data(), 16), 0u);
        ASSERT_EQ(gcry_cipher_encrypt(h, expect.data(), len, plain.data(), len), 0u);
        gcry_cipher_close(h);

        // A working copy, because the platform calls overwrite their buffer; plain is kept for the
        // check after decryption.
        auto data = plain;
        ASSERT_TRUE(mvt::platform::aes128_ecb_encrypt(key.data(), data.data(), len)) << len;
        EXPECT_EQ(data, expect) << len;
        ASSERT_TRUE(mvt::platform::aes128_ecb_decrypt(key.data(), data.data(), len)) << len;
        EXPECT_EQ(data, plain) << len;
    }
}

// 18 bytes, one full block and two more. The call must refuse the length as a whole: encrypting
// the first block before noticing the remainder would change data and fail the comparison.
TEST(PlatformAes128, PartialBlockRefusedUnchanged) {
    auto key = from_hex(kFipsKey);
    auto data = from_hex(std::string(kFipsPlain) + "0102");
    auto before = data;
    EXPECT_FALSE(mvt::platform::aes128_ecb_encrypt(key.data(), data.data(), data.size()));
    EXPECT_FALSE(mvt::platform::aes128_ecb_decrypt(key.data(), data.data(), data.size()));
    EXPECT_EQ(data, before);
    // Zero is a multiple of the block size, so an empty request succeeds and touches nothing.
    EXPECT_TRUE(mvt::platform::aes128_ecb_encrypt(key.data(), data.data(), 0));
    EXPECT_EQ(data, before);
}

}  // namespace
