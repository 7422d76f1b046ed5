// SM4 against libgcrypt (ECB and CBC) on random inputs of every block count
// up to beyond two of the widest batches and of every one-call plaintext
// length up to 1600 bytes, on each implementation; in place against out of
// place; IV rules.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <morvetilcane.h>

#include <algorithm>
#include <cstring>

#include "sm4/sm4.h"
#include "sm4/standard_tables.h"
#include "sm4_support.h"
#include "support/gcrypt_env.h"

namespace sm4_test {
namespace {

using mvt::sm4::sm4_context;

// The widest batch is 96 blocks (6 groups of 16, GFNI + AVX-512); 200 covers
// two full batches followed by every mix of smaller batches and tails.
constexpr int kMaxBlocks = 200;
constexpr int kMaxOneCallLen = 1600;

// libgcrypt SM4 over whole blocks; iv may be null (ECB).
Bytes gcrypt_sm4(bool encrypt, const Bytes &key, const uint8_t *iv, const Bytes &in) {
    mvt_test::init_gcrypt();
    gcry_cipher_hd_t h = nullptr;
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_SM4, iv ? GCRY_CIPHER_MODE_CBC : GCRY_CIPHER_MODE_ECB, 0), 0u);
    EXPECT_EQ(gcry_cipher_setkey(h, key.data(), 16), 0u);
    if (iv) {
        EXPECT_EQ(gcry_cipher_setiv(h, iv, 16), 0u);
    }
    Bytes out(in.size());
    const gcry_error_t e = encrypt ? gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size())
                                   : gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size());
    EXPECT_EQ(e, 0u);
    gcry_cipher_close(h);
    return out;
}

Bytes pkcs7(const Bytes &m) {
    Bytes p = m;
    const std::size_t n = 16 - m.size() % 16;
    p.insert(p.end(), n, static_cast<uint8_t>(n));
    return p;
}

class Sm4Cross : public WithImpl {};

std::string param_name(const ::testing::TestParamInfo<Impl> &info) { return impl_name(info.param); }

INSTANTIATE_TEST_SUITE_P(All, Sm4Cross, ::testing::ValuesIn(available_impls()), param_name);

// Says plainly which levels this processor cannot run, so that their tests
// above did not run here.
TEST(Sm4Levels, EveryLevelRunsHere) {
    std::string missing;
    for (int i = 0; i < kLevels; ++i) {
        if (!runs_here(static_cast<Impl>(i)))
            missing += std::string(missing.empty() ? "" : ", ") + impl_name(static_cast<Impl>(i));
    }
    if (!missing.empty()) GTEST_SKIP() << "skipped for want of processor features: " << missing;
}

TEST_P(Sm4Cross, KeyScheduleEqualsReference) {
    for (uint64_t seed = 1; seed <= 64; ++seed) {
        Bytes key = pseudo_random_bytes(16, seed);
        sm4_context a{}, b{};
        mvt::sm4::sm4_setkey_dec(a, key.data());
        {
            UseImpl ref(Impl::portable);
            mvt::sm4::sm4_setkey_dec(b, key.data());
        }
        EXPECT_EQ(std::memcmp(a.sk, b.sk, sizeof a.sk), 0) << seed;
    }
}

// The table-free S-boxes (AES-NI, GFNI) equal SboxTable on every byte in
// every position.
#if defined(MVT_SM4_X86)
TEST(Sm4Accel, SboxExhaustive) {
    const struct {
        const char *name;
        uint32_t needs;
        uint32_t (*tau)(uint32_t);
    } boxes[] = {{"AES-NI", mvt::cpu::kAesni | mvt::cpu::kSsse3, mvt::sm4::aesni::test_seam::tau},
                 {"GFNI", mvt::cpu::kGfni, mvt::sm4::gfni::test_seam::tau}};
    std::string missing;
    for (const auto &box : boxes) {
        if ((mvt::cpu::test_seam::detected() & box.needs) != box.needs) {
            missing += std::string(missing.empty() ? "" : ", ") + box.name;
            continue;
        }
        for (uint32_t x = 0; x < 256; ++x) {
            uint32_t w = 0, expect = 0;
            for (uint32_t j = 0; j < 4; ++j) {
                const auto b = static_cast<unsigned char>(x + 67 * j);
                w |= uint32_t{b} << (8 * j);
                expect |= uint32_t{mvt::sm4::SboxTable[b >> 4][b & 15]} << (8 * j);
            }
            EXPECT_EQ(box.tau(w), expect) << box.name << " " << x;
        }
    }
    if (!missing.empty()) GTEST_SKIP() << "skipped for want of " << missing;
}
#endif

// The mode loops over whole blocks, out of place and in place.
TEST_P(Sm4Cross, BlockModesEveryBlockCount) {
    for (int blocks = 1; blocks <= kMaxBlocks; ++blocks) {
        SCOPED_TRACE(blocks);
        const std::size_t len = 16 * std::size_t(blocks);
        Bytes key = pseudo_random_bytes(16, 1000 + unsigned(blocks));
        Bytes iv0 = pseudo_random_bytes(16, 2000 + unsigned(blocks));
        Bytes plain = pseudo_random_bytes(len, 3000 + unsigned(blocks));
        sm4_context enc{}, dec{};
        mvt::sm4::sm4_setkey_enc(enc, key.data());
        mvt::sm4::sm4_setkey_dec(dec, key.data());

        const Bytes ecb = gcrypt_sm4(true, key, nullptr, plain);
        const Bytes cbc = gcrypt_sm4(true, key, iv0.data(), plain);
        ASSERT_EQ(gcrypt_sm4(false, key, nullptr, ecb), plain);

        Bytes out(len), buf = plain;
        mvt::sm4::sm4_crypt_ecb(enc, plain.data(), out.data(), len / 16);
        EXPECT_EQ(out, ecb);
        mvt::sm4::sm4_crypt_ecb(enc, buf.data(), buf.data(), len / 16);
        EXPECT_EQ(buf, ecb);
        mvt::sm4::sm4_crypt_ecb(dec, ecb.data(), out.data(), len / 16);
        EXPECT_EQ(out, plain);
        mvt::sm4::sm4_crypt_ecb(dec, buf.data(), buf.data(), len / 16);
        EXPECT_EQ(buf, plain);

        // CBC: the IV ends as the last ciphertext block in both directions.
        Bytes iv = iv0;
        mvt::sm4::sm4_crypt_cbc(enc, mvt::sm4::Direction::encrypt, iv.data(), plain.data(), out.data(), len / 16);
        EXPECT_EQ(out, cbc);
        EXPECT_EQ(iv, Bytes(cbc.end() - 16, cbc.end()));
        iv = iv0;
        buf = plain;
        mvt::sm4::sm4_crypt_cbc(enc, mvt::sm4::Direction::encrypt, iv.data(), buf.data(), buf.data(), len / 16);
        EXPECT_EQ(buf, cbc);
        iv = iv0;
        mvt::sm4::sm4_crypt_cbc(dec, mvt::sm4::Direction::decrypt, iv.data(), cbc.data(), out.data(), len / 16);
        EXPECT_EQ(out, plain);
        EXPECT_EQ(iv, Bytes(cbc.end() - 16, cbc.end()));
        iv = iv0;
        mvt::sm4::sm4_crypt_cbc(dec, mvt::sm4::Direction::decrypt, iv.data(), buf.data(), buf.data(), len / 16);
        EXPECT_EQ(buf, plain);
        EXPECT_EQ(iv, Bytes(cbc.end() - 16, cbc.end()));

        // One call equals two calls that continue the chain through the IV.
        const int first = int(16 * (std::size_t(blocks) / 3));
        iv = iv0;
        mvt::sm4::sm4_crypt_cbc(dec, mvt::sm4::Direction::decrypt, iv.data(), cbc.data(), out.data(), first / 16);
        mvt::sm4::sm4_crypt_cbc(dec, mvt::sm4::Direction::decrypt, iv.data(), cbc.data() + first, out.data() + first,
                                (int(len) - first) / 16);
        EXPECT_EQ(out, plain);
        iv = iv0;
        mvt::sm4::sm4_crypt_cbc(enc, mvt::sm4::Direction::encrypt, iv.data(), plain.data(), out.data(), first / 16);
        mvt::sm4::sm4_crypt_cbc(enc, mvt::sm4::Direction::encrypt, iv.data(), plain.data() + first, out.data() + first,
                                (int(len) - first) / 16);
        EXPECT_EQ(out, cbc);
    }
}

// CBC encryption carries the chain between blocks inside one call and through
// the IV between calls: one call per block, of 1 to 3 blocks each, against
// libgcrypt over one long message.
TEST_P(Sm4Cross, CbcEncryptChainedCalls) {
    const std::size_t blocks = 300;
    const Bytes key = pseudo_random_bytes(16, 7001), iv0 = pseudo_random_bytes(16, 7002);
    const Bytes plain = pseudo_random_bytes(16 * blocks, 7003);
    const Bytes cbc = gcrypt_sm4(true, key, iv0.data(), plain);
    sm4_context enc{};
    mvt::sm4::sm4_setkey_enc(enc, key.data());
    Bytes out(plain.size()), iv = iv0;
    for (std::size_t b = 0, step = 1; b < blocks; b += step, step = step % 3 + 1) {
        const std::size_t n = std::min(step, blocks - b);
        mvt::sm4::sm4_crypt_cbc(enc, mvt::sm4::Direction::encrypt, iv.data(), plain.data() + 16 * b,
                                out.data() + 16 * b, (16 * n) / 16);
    }
    EXPECT_EQ(out, cbc);
    EXPECT_EQ(iv, Bytes(cbc.end() - 16, cbc.end()));
}

// The one-call operations on every plaintext length up to 100 blocks.
TEST_P(Sm4Cross, OneCallEveryLength) {
    Bytes key = pseudo_random_bytes(16, 5), iv0 = pseudo_random_bytes(16, 6);
    const Bytes all = pseudo_random_bytes(kMaxOneCallLen, 7);
    for (int len = 1; len <= kMaxOneCallLen; ++len) {
        SCOPED_TRACE(len);
        const Bytes plain(all.begin(), all.begin() + len);
        const Bytes padded = pkcs7(plain);
        const int n = int(padded.size());
        for (bool cbc : {false, true}) {
            const Bytes expect = gcrypt_sm4(true, key, cbc ? iv0.data() : nullptr, padded);
            Bytes iv = iv0, out(padded.size(), 0);
            const int r =
                cbc ? ZelvoSM4_crypt_cbc(key.data(), 1, len, iv.data(), const_cast<uint8_t *>(plain.data()), out.data())
                    : ZelvoSM4_crypt_ecb(key.data(), 1, len, const_cast<uint8_t *>(plain.data()), out.data());
            ASSERT_EQ(r, n);
            ASSERT_EQ(out, expect) << (cbc ? "cbc" : "ecb");
            if (cbc) {
                EXPECT_EQ(iv, Bytes(out.end() - 16, out.end()));
            }
            // Decryption in place: output holds length + 1 bytes.
            Bytes buf = expect;
            buf.push_back(0xa5);
            iv = iv0;
            const int d = cbc ? ZelvoSM4_crypt_cbc(key.data(), 0, n, iv.data(), buf.data(), buf.data())
                              : ZelvoSM4_crypt_ecb(key.data(), 0, n, buf.data(), buf.data());
            ASSERT_EQ(d, len);
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), plain);
            EXPECT_EQ(buf[std::size_t(len)], 0);
            if (cbc) {
                EXPECT_EQ(iv, Bytes(expect.end() - 16, expect.end()));
            }
        }
    }
}

// A padding failure happens after the last block: the IV has moved on, the
// output holds the raw decryption. A refused length moves nothing.
TEST_P(Sm4Cross, IvOnFailurePaths) {
    Bytes key = pseudo_random_bytes(16, 8), iv0 = pseudo_random_bytes(16, 9);
    for (int blocks : {1, 2, 9, 33}) {
        for (uint8_t last : {uint8_t{0x10}, uint8_t{0x11}, uint8_t{0xff}}) {
            SCOPED_TRACE(::testing::Message() << blocks << " blocks, last " << int(last));
            Bytes raw = pseudo_random_bytes(16 * std::size_t(blocks), 10);
            raw.back() = last;
            const Bytes cipher = gcrypt_sm4(true, key, iv0.data(), raw);
            Bytes iv = iv0, out(raw.size() + 1, 0xa5);
            const int expect = last > 16 ? -3005 : (blocks == 1 ? -3006 : 16 * blocks - 16);
            EXPECT_EQ(ZelvoSM4_crypt_cbc(key.data(), 0, int(raw.size()), iv.data(),
                                         const_cast<uint8_t *>(cipher.data()), out.data()),
                      expect);
            EXPECT_EQ(iv, Bytes(cipher.end() - 16, cipher.end()));
            EXPECT_EQ(Bytes(out.begin(), out.begin() + int(raw.size()) - 16), Bytes(raw.begin(), raw.end() - 16));
        }
        Bytes iv = iv0, c(16 * std::size_t(blocks) + 8, 1), out(c.size() + 1, 0xa5);
        const Bytes out0 = out;
        EXPECT_EQ(ZelvoSM4_crypt_cbc(key.data(), 0, int(c.size()), iv.data(), c.data(), out.data()), -3014);
        EXPECT_EQ(iv, iv0);
        EXPECT_EQ(out, out0);
    }
}

}  // namespace
}  // namespace sm4_test
