// HMAC-SM3: GM/T 0042 and community vectors, libgcrypt cross-checks, key rules.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <morvetilcane.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/gcrypt_env.h"
#include "support/hex.h"

namespace {

using mvt_test::from_hex;
using mvt_test::pseudo_random_bytes;
using mvt_test::to_hex;
using Bytes = std::vector<uint8_t>;

// The library takes non-const input pointers. The cast is sound only as long as the called
// functions do not write through them.
unsigned char *mut(const Bytes &b) { return const_cast<unsigned char *>(b.data()); }
int len_of(const Bytes &b) { return static_cast<int>(b.size()); }

std::string ours(const Bytes &key, const Bytes &msg) {
    unsigned char out[32];
    sm3_hmac(mut(key), len_of(key), mut(msg), len_of(msg), out);
    return to_hex(out, 32);
}

// piece must not be 0, or off would never advance. The last piece is shortened to what is left: 31
// bytes in pieces of 7 go in as 7, 7, 7, 7, 3. An empty msg makes no update call at all, so finish
// follows starts directly.
std::string ours_streamed(const Bytes &key, const Bytes &msg, std::size_t piece) {
    sm3_context ctx;
    sm3_hmac_starts(&ctx, mut(key), len_of(key));
    for (std::size_t off = 0; off < msg.size(); off += piece) {
        sm3_hmac_update(&ctx, mut(msg) + off, static_cast<int>(std::min(piece, msg.size() - off)));
    }
    unsigned char out[32];
    sm3_hmac_finish(&ctx, out);
    return to_hex(out, 32);
}

// RFC 2104 written out over our digest: H((K ^ opad) || H((K ^ ipad) || m)).
std::string rfc2104(Bytes key, const Bytes &msg) {
    // Only a key longer than the 64-byte block is hashed: 64 bytes are used as they stand, while
    // 65 bytes are replaced by their 32-byte digest. key is passed by value, so the caller's copy
    // stays as it was.
    if (key.size() > 64) {
        Bytes d(32);
        ZelvoSM3(mut(key), len_of(key), d.data());
        key = d;
    }
    // Zeros fill the rest of the block. A hashed key gets 32 of them, and an empty key becomes 64,
    // which leaves the pads as the bare constants 0x36 and 0x5c.
    key.resize(64, 0);
    Bytes inner(64), outer(64);
    for (int i = 0; i < 64; ++i) {
        inner[i] = key[i] ^ 0x36;
        outer[i] = key[i] ^ 0x5c;
    }
    inner.insert(inner.end(), msg.begin(), msg.end());
    Bytes ih(32);
    ZelvoSM3(inner.data(), len_of(inner), ih.data());
    // The outer input has a fixed size of 96 bytes, the 64-byte pad and the 32-byte inner digest,
    // whatever the length of msg.
    outer.insert(outer.end(), ih.begin(), ih.end());
    unsigned char out[32];
    ZelvoSM3(outer.data(), len_of(outer), out);
    return to_hex(out, 32);
}

// libgcrypt's HMAC-SM3; empty string if it refuses the key.
std::string gcrypt_hmac(const Bytes &key, const Bytes &msg) {
    mvt_test::init_gcrypt();
    gcry_mac_hd_t h;
    // A failed open gives the same empty string as a refused key, so the caller cannot tell the
    // two apart from the result alone.
    if (gcry_mac_open(&h, GCRY_MAC_HMAC_SM3, 0, nullptr) != 0) return {};
    std::string result;
    if (gcry_mac_setkey(h, key.data(), key.size()) == 0 && gcry_mac_write(h, msg.data(), msg.size()) == 0) {
        unsigned char out[32];
        size_t out_len = sizeof out;
        // result is set only after a full 32-byte read. A failure at any earlier step leaves it
        // empty, and the handle is still closed below.
        if (gcry_mac_read(h, out, &out_len) == 0 && out_len == 32) result = to_hex(out, 32);
    }
    gcry_mac_close(h);
    return result;
}

// mac is compared as text with the output of to_hex, so it has to be written in the same form,
// without separators and in the same letter case.
struct Vector {
    const char *id;
    const char *key_hex;
    const char *msg_hex;
    const char *mac;
};

// From the known-answer collection tests/vectors/gm-vectors.json; each line keeps its source.
const Vector kVectors[] = {
    // GM/T 0042-2015 App.D.3 as reproduced in openssl test/recipes/30-test_evp_data/evpmac_sm3.txt and
    // libxcrypt test/alg-sm3-hmac.c
    {"hmac-sm3-gmt0042-D3-1", "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
     "6162636462636465636465666465666765666768666768696768696a68696a6b696a6b6c6a6b6c6d6b6c6d6e6c6d6e6f6d6e6f706e6f7071"
     "6162636462636465636465666465666765666768666768696768696a68696a6b696a6b6c6a6b6c6d6b6c6d6e6c6d6e6f6d6e6f706e6f7071",
     "ca05e144ed05d1857840d1f318a4a8669e559fc8391f414485bfdf7bb408963a"},
    // GM/T 0042-2015 App.D.3 (same); intel-ipsec-mb test/kat-app/hmac_sm3.json.c
    {"hmac-sm3-gmt0042-D3-2", "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425",
     "cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd",
     "220bf579ded555393f0159f66c99877822a3ecf610d1552154b41d44b94db3ae"},
    // GM/T 0042-2015 App.D.3 (same)
    {"hmac-sm3-gmt0042-D3-3", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "4869205468657265",
     "c0ba18c68b90c88bc07de794bfc7d2c8d19ec31ed8773bc2b390c9604e0be11e"},
    // libxcrypt test/alg-sm3-hmac.c ('Fourth test vector ... GM/T 0042-2015 App.D.3')
    {"hmac-sm3-jefe", "4a656665", "7768617420646f2079612077616e7420666f72206e6f7468696e673f",
     "2e87f1d16862e6d964b50a5200bf2b10b764faa9680a296a2405f24bec39f882"},
    // libxcrypt test/alg-sm3-hmac.c (custom, key > block size)
    {"hmac-sm3-key128",
     "4974277320636f6d706c69636174656420746f206578706c61696e2c20627574207765206e65656420736f6d652074657874207468617420"
     "636c6561726c792065786365656473207369787479666f7572206279746573206f66206461746120666f7220746865206b657920746f2074"
     "65737420636f7665726167652e2e2e2e",
     "576861742069732074686520707572706f7365206f66207468697320746573743f3f3f",
     "d3dec863e316596238090eace661e6d3c4cbae43dcf0060c71f0e4e5dc5ff7d3"},
};

// rfc2104 is held to the vectors as well, because MatchesGcryptForKeyLengths falls back on it as
// the expected value for the empty key.
TEST(HmacSm3, KnownAnswers) {
    for (const Vector &v : kVectors) {
        const Bytes key = from_hex(v.key_hex), msg = from_hex(v.msg_hex);
        EXPECT_EQ(ours(key, msg), v.mac) << v.id;
        EXPECT_EQ(ours_streamed(key, msg, 1), v.mac) << v.id;
        EXPECT_EQ(rfc2104(key, msg), v.mac) << v.id;
    }
}

TEST(HmacSm3, MatchesGcryptForKeyLengths) {
    // 63, 64 and 65 surround the rule for long keys: padded by one zero, used as is, and hashed
    // first.
    for (std::size_t key_len : {0u, 1u, 32u, 63u, 64u, 65u, 200u}) {
        const Bytes key = pseudo_random_bytes(key_len, 500 + key_len);
        // The inner hash has already taken 64 bytes of ipad. After them a 55-byte message is the
        // longest whose 0x80 byte and 8-byte length still fit in the same block, since 55 + 1 + 8
        // = 64.
        for (std::size_t msg_len : {0u, 1u, 31u, 55u, 64u, 65u, 1000u}) {
            const Bytes msg = pseudo_random_bytes(msg_len, 900 + msg_len);
            std::string want = gcrypt_hmac(key, msg);
            if (want.empty()) {
                // libgcrypt refuses an empty key: RFC 2104 over our digest instead.
                ASSERT_EQ(key_len, 0u);
                want = rfc2104(key, msg);
            }
            EXPECT_EQ(ours(key, msg), want) << key_len << "/" << msg_len;
            // Pieces of 7 leave partial blocks in the context and cross block edges, while pieces
            // of 64 keep to whole blocks until the tail; 1000 bytes end with a piece of 40.
            EXPECT_EQ(ours_streamed(key, msg, 7), want) << key_len << "/" << msg_len;
            EXPECT_EQ(ours_streamed(key, msg, 64), want) << key_len << "/" << msg_len;
        }
    }
}

// The digest is 32 bytes long, under the block size, so it is used as a key without being hashed
// again. Both calls therefore build the same pads.
TEST(HmacSm3, LongKeyEqualsItsDigest) {
    const Bytes msg = pseudo_random_bytes(77, 1);
    for (std::size_t key_len : {65u, 128u, 1000u}) {
        const Bytes key = pseudo_random_bytes(key_len, key_len);
        Bytes digest(32);
        ZelvoSM3(mut(key), len_of(key), digest.data());
        EXPECT_EQ(ours(key, msg), ours(digest, msg)) << key_len;
    }
}

// Reads ipad and opad straight from the context after sm3_hmac_starts, so a change to those fields
// or to when they are filled shows up here even if the MAC stays right.
TEST(HmacSm3, PadsFollowTheKey) {
    struct Case {
        std::size_t key_len;
        bool hashed;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{64, false}, Case{65, true}}) {
        const Bytes key = pseudo_random_bytes(c.key_len, 33);
        Bytes k = key;
        if (c.hashed) {
            // The resize only makes room for the digest; the key bytes left in k are overwritten
            // by the next call.
            k.resize(32);
            ZelvoSM3(mut(key), len_of(key), k.data());
        }
        sm3_context ctx;
        sm3_hmac_starts(&ctx, mut(key), len_of(key));
        for (std::size_t i = 0; i < 64; ++i) {
            // Past the end of the key the byte counts as 0. With the one-byte key, positions 1 to
            // 63 must hold plain 0x36 and 0x5c.
            const uint8_t kb = i < k.size() ? k[i] : 0;
            ASSERT_EQ(ctx.ipad[i], kb ^ 0x36) << c.key_len << " @" << i;
            ASSERT_EQ(ctx.opad[i], kb ^ 0x5c) << c.key_len << " @" << i;
        }
        EXPECT_EQ(ctx.total[0], 64u);  // the inner hash has absorbed ipad
        EXPECT_EQ(ctx.total[1], 0u);
    }
}

TEST(HmacSm3, RestartAfterFinishGivesSameMac) {
    // The key has 20 bytes, so index 25 of the pads, checked after finish, lies in the zero-filled
    // part and shows the bare pad constants.
    const Bytes key = pseudo_random_bytes(20, 2), msg = pseudo_random_bytes(100, 3);
    sm3_context ctx;
    unsigned char a[32], b[32];
    sm3_hmac_starts(&ctx, mut(key), len_of(key));
    sm3_hmac_update(&ctx, mut(msg), len_of(msg));
    sm3_hmac_finish(&ctx, a);
    // The finished context still holds both pads.
    EXPECT_EQ(ctx.ipad[25], 0x36);
    EXPECT_EQ(ctx.opad[25], 0x5c);
    // The used context goes back in without being cleared, so starts alone must reset the state
    // and the byte count.
    sm3_hmac_starts(&ctx, mut(key), len_of(key));
    sm3_hmac_update(&ctx, mut(msg), 50);
    // At this point 50 message bytes are waiting in a partial block, since the 64 bytes of ipad
    // filled a block of their own. The calls with 0 and -3 must leave those bytes and the count
    // alone, or b would differ from a.
    sm3_hmac_update(&ctx, mut(msg) + 50, 0);
    sm3_hmac_update(&ctx, mut(msg) + 50, -3);
    sm3_hmac_update(&ctx, mut(msg) + 50, 50);
    sm3_hmac_finish(&ctx, b);
    EXPECT_EQ(to_hex(a, 32), to_hex(b, 32));
    EXPECT_EQ(to_hex(a, 32), ours(key, msg));
}

// msg serves as both key and message. The first call uses its first 5 bytes as the key, so the
// expected value is built from that prefix and an empty message.
TEST(HmacSm3, NegativeLengths) {
    const Bytes msg = pseudo_random_bytes(10, 4);
    unsigned char out[32];
    // A negative message length is no input; a negative key length an empty key.
    sm3_hmac(mut(msg), 5, mut(msg), -1, out);
    EXPECT_EQ(to_hex(out, 32), ours(Bytes(msg.begin(), msg.begin() + 5), {}));
    sm3_hmac(mut(msg), -1, mut(msg), 10, out);
    EXPECT_EQ(to_hex(out, 32), ours({}, msg));
}

}  // namespace
