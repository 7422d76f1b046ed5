// SM4-GCM and SM4-CTR against libgcrypt on random inputs of every length
// 0..1600 and on 1 MiB, on every pair of levels; streaming in random pieces
// against the one call; in place against out of place.
#include <gcrypt.h>

#include <algorithm>

#include "gcm_support.h"
#include "support/gcrypt_env.h"

namespace gcm_test {
namespace {

constexpr std::size_t kMaxLen = 1600;
constexpr std::size_t kMiB = std::size_t{1} << 20;

class GcmCross : public WithLevels {};
INSTANTIATE_TEST_SUITE_P(All, GcmCross, ::testing::ValuesIn(level_pairs()), pair_name);

// libgcrypt SM4-GCM: ciphertext || tag (16 bytes).
Bytes gcrypt_gcm(const Bytes &key, const Bytes &iv, const Bytes &aad, const Bytes &msg) {
    mvt_test::init_gcrypt();
    gcry_cipher_hd_t h = nullptr;
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_GCM, 0), 0u);
    EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
    EXPECT_EQ(gcry_cipher_setiv(h, iv.data(), iv.size()), 0u);
    EXPECT_EQ(gcry_cipher_authenticate(h, aad.data(), aad.size()), 0u);
    Bytes out(msg.size() + 16);
    EXPECT_EQ(gcry_cipher_final(h), 0u);
    EXPECT_EQ(gcry_cipher_encrypt(h, out.data(), msg.size(), msg.data(), msg.size()), 0u);
    EXPECT_EQ(gcry_cipher_gettag(h, out.data() + msg.size(), 16), 0u);
    gcry_cipher_close(h);
    return out;
}

Bytes gcrypt_ctr(const Bytes &key, const Bytes &iv, const Bytes &msg) {
    mvt_test::init_gcrypt();
    gcry_cipher_hd_t h = nullptr;
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_CTR, 0), 0u);
    EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
    EXPECT_EQ(gcry_cipher_setctr(h, iv.data(), iv.size()), 0u);
    Bytes out(msg.size());
    EXPECT_EQ(gcry_cipher_encrypt(h, out.data(), out.size(), msg.data(), msg.size()), 0u);
    gcry_cipher_close(h);
    return out;
}

// Our GCM on one input, both directions, against libgcrypt's bytes.
void check_gcm(const Bytes &key, const Bytes &iv, const Bytes &aad, const Bytes &msg, const char *what) {
    const Bytes expected = gcrypt_gcm(key, iv, aad, msg);
    const Bytes got = encrypt(key, iv, aad, msg);
    ASSERT_EQ(got, expected) << what << " " << msg.size();
    const Bytes ct(got.begin(), got.end() - 16), tag(got.end() - 16, got.end());
    Bytes plain;
    ASSERT_EQ(decrypt(key, iv, aad, ct, tag, plain), 0) << what << " " << msg.size();
    ASSERT_EQ(plain, msg) << what;
}

// Every length, the IV 12 bytes or of a length from the input, the AAD of a
// length from the input too.
TEST_P(GcmCross, EveryLengthAgreesWithLibgcrypt) {
    for (std::size_t len = 0; len <= kMaxLen; ++len) {
        const Bytes key = pseudo_random_bytes(16, 3 * len + 1);
        const Bytes iv = pseudo_random_bytes(len % 7 == 0 ? 1 + len % 61 : 12, 3 * len + 2);
        const Bytes aad = pseudo_random_bytes(len % 37, 3 * len + 3);
        check_gcm(key, iv, aad, pseudo_random_bytes(len, len), "gcm");
        const Bytes ctr = pseudo_random_bytes(16, len + 7);
        const Bytes msg = pseudo_random_bytes(len, len + 9);
        Bytes out(len);
        ASSERT_EQ(mvt_sm4_ctr_xor(key.data(), ctr.data(), msg.data(), len, out.data()), 0);
        ASSERT_EQ(out, gcrypt_ctr(key, ctr, msg)) << len;
    }
}

// 1 MiB under a 12-byte IV and a 60-byte one (GCM's 32-bit counter wrap is
// in the Wycheproof cases); CTR's 128-bit counter carrying across bytes,
// across 64 bits and from 2^128 - 1 to 0.
TEST_P(GcmCross, OneMebibyteAndCounterCarries) {
    const Bytes key = pseudo_random_bytes(16, 11), msg = pseudo_random_bytes(kMiB + 5, 12);
    const Bytes aad = pseudo_random_bytes(1000, 13);
    check_gcm(key, pseudo_random_bytes(12, 14), aad, msg, "gcm 1 MiB");
    check_gcm(key, pseudo_random_bytes(60, 15), aad, msg, "gcm 1 MiB, 60-byte IV");
    for (const char *iv_hex :
         {"0123456789abcdefffffffffffffff00", "ffffffffffffffffffffffffffffff00", "00000000ffffffffffffffffffffffc0"}) {
        const Bytes iv = from_hex(iv_hex);
        Bytes out(msg.size());
        ASSERT_EQ(mvt_sm4_ctr_xor(key.data(), iv.data(), msg.data(), msg.size(), out.data()), 0);
        ASSERT_EQ(out, gcrypt_ctr(key, iv, msg)) << iv_hex;
    }
}

// The IV and the data cut into random pieces give the one call's bytes, in
// place and not; decryption the same.
TEST_P(GcmCross, StreamingInRandomPiecesEqualsOneCall) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        const std::size_t len = seed * seed * 7 % 5000, aad_len = seed * 13 % 300;
        const Bytes key = pseudo_random_bytes(16, seed), iv = pseudo_random_bytes(seed % 3 == 0 ? 12 : seed, seed + 1);
        const Bytes aad = pseudo_random_bytes(aad_len, seed + 2), msg = pseudo_random_bytes(len, seed + 3);
        const Bytes cuts = pseudo_random_bytes(256, seed + 4);
        const Bytes expected = encrypt(key, iv, aad, msg);
        for (const bool enc : {true, false}) {
            mvt_sm4_gcm *ctx = nullptr;
            ASSERT_EQ(mvt_sm4_gcm_new(&ctx, key.data(), iv.data(), static_cast<int>(iv.size()), enc ? 1 : 0), 0);
            std::size_t c = 0;
            auto piece = [&](std::size_t left) {
                // 0..40 bytes mostly, now and then up to ~800.
                const uint8_t r = cuts[c++ % cuts.size()];
                const std::size_t n = r < 200 ? r % 41 : (r - 200) * 15;
                return std::min(n, left);
            };
            for (std::size_t at = 0; at < aad.size();) {
                const std::size_t n = piece(aad.size() - at);
                ASSERT_EQ(mvt_sm4_gcm_aad(ctx, aad.data() + at, n), 0);
                at += n;
            }
            Bytes buf = enc ? msg : Bytes(expected.begin(), expected.end() - 16);
            for (std::size_t at = 0; at < buf.size();) {
                const std::size_t n = piece(buf.size() - at);
                ASSERT_EQ(mvt_sm4_gcm_update(ctx, buf.data() + at, n, buf.data() + at), 0);  // in place
                at += n;
            }
            if (enc) {
                uint8_t tag[16];
                ASSERT_EQ(mvt_sm4_gcm_finish_encrypt(ctx, tag, 16), 0);
                buf.insert(buf.end(), tag, tag + 16);
                EXPECT_EQ(buf, expected) << seed;
            } else {
                EXPECT_EQ(mvt_sm4_gcm_finish_decrypt(ctx, expected.data() + len, 16), 0) << seed;
                EXPECT_EQ(buf, msg) << seed;
            }
            mvt_sm4_gcm_free(ctx);
        }
    }
}

// In place equals out of place for the one-call functions.
TEST_P(GcmCross, InPlace) {
    const Bytes key = pseudo_random_bytes(16, 1), iv = pseudo_random_bytes(12, 2), aad = pseudo_random_bytes(20, 3);
    for (std::size_t len : {std::size_t{1}, std::size_t{16}, std::size_t{1537}, std::size_t{3 * 1024 + 7}}) {
        const Bytes msg = pseudo_random_bytes(len, len);
        const Bytes expected = encrypt(key, iv, aad, msg);
        Bytes buf = msg, tag(16);
        ASSERT_EQ(mvt_sm4_gcm_encrypt(key.data(), iv.data(), 12, aad.data(), aad.size(), buf.data(), len, buf.data(),
                                      tag.data(), 16),
                  0);
        buf.insert(buf.end(), tag.begin(), tag.end());
        EXPECT_EQ(buf, expected);
        buf.resize(len);
        ASSERT_EQ(mvt_sm4_gcm_decrypt(key.data(), iv.data(), 12, aad.data(), aad.size(), buf.data(), len, buf.data(),
                                      tag.data(), 16),
                  0);
        EXPECT_EQ(buf, msg);
        Bytes ctr = msg;
        ASSERT_EQ(mvt_sm4_ctr_xor(key.data(), key.data(), ctr.data(), len, ctr.data()), 0);
        Bytes ref(len);
        ASSERT_EQ(mvt_sm4_ctr_xor(key.data(), key.data(), msg.data(), len, ref.data()), 0);
        EXPECT_EQ(ctr, ref);
    }
}

// A key made with fewer powers (a short one-call operation's) hashes longer
// runs too, on a level its powers serve, with the same result.
TEST_P(GcmCross, GhashKeyWithFewPowers) {
    const Bytes h = pseudo_random_bytes(16, 5), data = pseudo_random_bytes(16 * 41, 6);
    ghash::Key full{}, few{};
    ghash::key_init(full, h.data());
    for (std::size_t powers : {1, 3, 5, 9}) {
        ghash::key_init(few, h.data(), powers);
        for (std::size_t blocks : {std::size_t{1}, powers, std::size_t{41}}) {
            uint8_t a[16] = {1}, b[16] = {1};
            ghash::update(full, a, data.data(), blocks);
            ghash::update(few, b, data.data(), blocks);
            EXPECT_EQ(to_hex(a, 16), to_hex(b, 16)) << powers << " " << blocks;
        }
    }
}

}  // namespace
}  // namespace gcm_test
