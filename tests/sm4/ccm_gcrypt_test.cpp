// SM4-CCM against libgcrypt on random inputs, on each implementation: every
// payload length up to 1600 bytes with the nonce and tag lengths cycling
// through all that are allowed, associated data at the edges of its length
// encodings, and 1 MiB under each nonce length that allows it. Our
// decryption takes libgcrypt's ciphertext back.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <morvetilcane.h>

#include "sm4_support.h"
#include "support/gcrypt_env.h"

namespace sm4_test {
namespace {

struct Sealed {
    Bytes ct, tag;
};

Sealed gcrypt_ccm(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &msg, int tag_len) {
    mvt_test::init_gcrypt();
    gcry_cipher_hd_t h = nullptr;
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_CCM, 0), 0u);
    EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
    EXPECT_EQ(gcry_cipher_setiv(h, nonce.data(), nonce.size()), 0u);
    uint64_t lengths[3] = {msg.size(), aad.size(), static_cast<uint64_t>(tag_len)};
    EXPECT_EQ(gcry_cipher_ctl(h, GCRYCTL_SET_CCM_LENGTHS, lengths, sizeof lengths), 0u);
    EXPECT_EQ(gcry_cipher_authenticate(h, aad.data(), aad.size()), 0u);
    Sealed s{Bytes(msg.size()), Bytes(static_cast<std::size_t>(tag_len))};
    EXPECT_EQ(gcry_cipher_encrypt(h, s.ct.data(), s.ct.size(), msg.data(), msg.size()), 0u);
    EXPECT_EQ(gcry_cipher_gettag(h, s.tag.data(), s.tag.size()), 0u);
    gcry_cipher_close(h);
    return s;
}

// Ours against libgcrypt in both directions.
void cross_check(std::size_t len, int nonce_len, int tag_len, std::size_t aad_len, uint64_t seed) {
    SCOPED_TRACE("len " + std::to_string(len) + " nonce " + std::to_string(nonce_len) + " tag " +
                 std::to_string(tag_len) + " aad " + std::to_string(aad_len));
    const Bytes key = pseudo_random_bytes(16, seed), nonce = pseudo_random_bytes(std::size_t(nonce_len), seed + 1),
                aad = pseudo_random_bytes(aad_len, seed + 2), msg = pseudo_random_bytes(len, seed + 3);
    const Sealed want = gcrypt_ccm(key, nonce, aad, msg, tag_len);
    Bytes ct(len), tag(static_cast<std::size_t>(tag_len)), back(len);
    ASSERT_EQ(mvt_sm4_ccm_encrypt(key.data(), nonce.data(), nonce_len, aad.data(), aad_len, msg.data(), len, ct.data(),
                                  tag.data(), tag_len),
              0);
    ASSERT_EQ(ct, want.ct);
    ASSERT_EQ(tag, want.tag);
    ASSERT_EQ(mvt_sm4_ccm_decrypt(key.data(), nonce.data(), nonce_len, aad.data(), aad_len, want.ct.data(), len,
                                  back.data(), want.tag.data(), tag_len),
              0);
    ASSERT_EQ(back, msg);
}

class CcmCross : public WithImpl {};

std::string param_name(const ::testing::TestParamInfo<Impl> &info) { return impl_name(info.param); }

INSTANTIATE_TEST_SUITE_P(All, CcmCross, ::testing::ValuesIn(available_impls()), param_name);

TEST_P(CcmCross, EveryLengthUpTo1600) {
    for (std::size_t len = 0; len <= 1600; ++len) {
        // Every pair of nonce and tag lengths every 49 lengths.
        const auto nonce_len = static_cast<int>(7 + len % 7), tag_len = static_cast<int>(4 + 2 * (len / 7 % 7));
        cross_check(len, nonce_len, tag_len, (len * 7) % 41, 10 * len + 1);
    }
}

// 2^16 - 2^8 is the first length with the 6-byte encoding.
TEST_P(CcmCross, AssociatedDataEncodings) {
    for (std::size_t aad_len : {1u, 15u, 16u, 0xfeffu, 0xff00u, 0x10000u, 0x10001u}) {
        cross_check(33, 12, 16, aad_len, aad_len);
    }
}

TEST_P(CcmCross, OneMebibyte) {
    for (int nonce_len = 7; nonce_len <= 12; ++nonce_len) {
        cross_check(std::size_t{1} << 20, nonce_len, 4 + 2 * (nonce_len - 7), 13, std::uint64_t(nonce_len));
    }
}

}  // namespace
}  // namespace sm4_test
