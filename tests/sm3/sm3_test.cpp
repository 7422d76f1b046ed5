// SM3 digest: known answers, libgcrypt cross-checks, splits, the 64-bit count.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <morvetilcane.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "sm3/compress.h"
#include "sm3_reference.h"
#include "support/gcrypt_env.h"
#include "support/hex.h"

namespace {

using mvt_test::from_hex;
using mvt_test::pseudo_random_bytes;
using mvt_test::to_hex;
using Bytes = std::vector<uint8_t>;

std::string ours(const Bytes &m) {
    unsigned char out[32];
    ZelvoSM3(const_cast<unsigned char *>(m.data()), static_cast<int>(m.size()), out);
    return to_hex(out, 32);
}

std::string gcrypt_sm3(const Bytes &m) {
    mvt_test::init_gcrypt();
    unsigned char out[32];
    gcry_md_hash_buffer(GCRY_MD_SM3, out, m.data(), m.size());
    return to_hex(out, 32);
}

// Streams m in pieces of the given sizes (cycled; a size of 0 is a call with
// ilen 0) and returns the digest.
std::string streamed(const Bytes &m, const std::vector<int> &pieces) {
    sm3_context ctx;
    sm3_starts(&ctx);
    std::size_t off = 0, i = 0;
    auto *p = const_cast<unsigned char *>(m.data());
    while (off < m.size()) {
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(pieces[i++ % pieces.size()]), m.size() - off);
        sm3_update(&ctx, p + off, static_cast<int>(n));
        off += n;
    }
    unsigned char out[32];
    sm3_finish(&ctx, out);
    return to_hex(out, 32);
}

struct Vector {
    const char *id;
    const char *msg_hex;
    const char *digest;
};

// From the known-answer collection tests/vectors/gm-vectors.json; each line keeps its source.
const Vector kVectors[] = {
    // GB/T 32905-2016 App.A ex.1; openssl test/recipes/30-test_evp_data/evpmd_sm3.txt; bc-java SM3DigestTest.java
    {"sm3-gbt32905-ex1-abc", "616263", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    // GB/T 32905-2016 App.A ex.2; same files as above
    {"sm3-gbt32905-ex2-abcd16",
     "61626364616263646162636461626364616263646162636461626364616263646162636461626364616263646162636461626364"
     "616263646162636461626364",
     "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
    // non-standard; bc-java SM3DigestTest.java; coreutils tests/cksum/sm3sum.pl; botan src/tests/data/hash/sm3.vec
    {"sm3-empty", "", "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b"},
    // non-standard; bc-java SM3DigestTest.java; coreutils tests/cksum/sm3sum.pl
    {"sm3-a", "61", "623476ac18f65a2909e43c7fec61b49c7e764a91a18ccb82f1917a29c86c5e88"},
    // non-standard; bc-java SM3DigestTest.java
    {"sm3-alphabet", "6162636465666768696a6b6c6d6e6f707172737475767778797a",
     "b80fe97a4da24afc277564f66a359ef440462ad28dcc6d63adb24d5c20a61595"},
    // non-standard (56-byte padding boundary); coreutils tests/cksum/sm3sum.pl
    {"sm3-abcdbcde-56",
     "6162636462636465636465666465666765666768666768696768696a68696a6b696a6b6c6a6b6c6d6b6c6d6e6c6d6e6f6d6e6f706e6f7071",
     "639b6cc5e64d9e37a390b192df4fa1ea0720ab747ff692b9f38c4e66ad7b8c05"},
    // draft-shen-sm2-ecdsa-02 Z_A (example curve): ENTL || "ALICE123@YAHOO.COM" || a || b || Gx || Gy || xA || yA;
    // openssl evpmd_sm3.txt; botan sm3.vec
    {"sm3-draftshen-ZA-input",
     "0090414c494345313233405941484f4f2e434f4d"
     "787968b4fa32c3fd2417842e73bbfeff2f3c848b6831d7e0ec65228b3937e498"
     "63e4c6d3b23b0c849cf84241484bfe48f61d59a5b16ba06e6e12d1da27c5249a"
     "421debd61b62eab6746434ebc3cc315e32220b3badd50bdc4c4e6c147fedd43d"
     "0680512bcbb42c07d47349d2153b70c4e5d7fdfcbfa36ea1a85841b9e46e09a2"
     "0ae4c7798aa0f119471bee11825be46202bb79e2a5844495e97c04ff4df2548a"
     "7c0240f88f1cd4e16352a73c17b7f16f07353e53a176d684a9fe0c6bb798e857",
     "f4a38489e32b45b6f876e3ac2168ca392362dc8f23459c1d1146fc3dbfb7bc9a"},
};

TEST(Sm3, KnownAnswers) {
    for (const Vector &v : kVectors) {
        const Bytes m = from_hex(v.msg_hex);
        EXPECT_EQ(ours(m), v.digest) << v.id;
        EXPECT_EQ(streamed(m, {1}), v.digest) << v.id;
    }
}

TEST(Sm3, SixtyFourKiBOfCountingBytes) {
    // non-standard long message; bc-java SM3DigestTest.java (sixtyFourKdigest): bytes i mod 256
    Bytes m(65536);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(ours(m), "97049bdc8f0736bc7300eafa9980aeb9cf00f24f7ec3a8f1f8884954d7655c1d");
    EXPECT_EQ(streamed(m, {1000, 7, 64, 1}), "97049bdc8f0736bc7300eafa9980aeb9cf00f24f7ec3a8f1f8884954d7655c1d");
}

TEST(Sm3, MatchesGcryptForEveryShortLengthAndSplit) {
    for (std::size_t len = 0; len <= 300; ++len) {
        const Bytes m = pseudo_random_bytes(len, 1000 + len);
        const std::string want = gcrypt_sm3(m);
        ASSERT_EQ(ours(m), want) << "len " << len;
        // Every two-piece split, among them all that cross a block edge.
        for (std::size_t k = 0; k <= len; ++k) {
            sm3_context ctx;
            sm3_starts(&ctx);
            auto *p = const_cast<unsigned char *>(m.data());
            sm3_update(&ctx, p, static_cast<int>(k));
            sm3_update(&ctx, p + k, static_cast<int>(len - k));
            unsigned char out[32];
            sm3_finish(&ctx, out);
            ASSERT_EQ(to_hex(out, 32), want) << "len " << len << " split " << k;
        }
    }
}

TEST(Sm3, PieceSizes) {
    struct Case {
        std::size_t len;
        std::vector<int> pieces;
    };
    const Case cases[] = {
        {200, {1}},
        {64, {63, 1}},
        {129, {63, 1}},
        {65, {65, 0}},
        {200, {65, 0}},
        {256, {64}},
        {300, {64}},
        {300, {1, 64}},
        {1000, {3, 61}},
        {4096 + 5, {127, 129}},
        {(1 << 20) + 7, {0, 100000, 1, 63}},
        {(1 << 20) + 7, {1 << 20}},
    };
    for (const Case &c : cases) {
        const Bytes m = pseudo_random_bytes(c.len, c.len);
        const std::string want = gcrypt_sm3(m);
        EXPECT_EQ(ours(m), want) << c.len;
        EXPECT_EQ(streamed(m, c.pieces), want) << c.len << " pieces " << c.pieces[0];
    }
}

TEST(Sm3, CompressionEqualsReference) {
    // Every implementation present on this machine, not only the one the
    // dispatch picks. Block counts up to 13 mix the four-block path of the
    // portable code (where built) with its one-block path; zero blocks change
    // nothing; offset 1 gives unaligned input.
    using Compress = void (*)(uint32_t *, const unsigned char *, std::size_t) noexcept;
    struct Impl {
        const char *name;
        Compress fn;
    };
    std::vector<Impl> impls = {{"dispatched", &mvt::sm3::compress_blocks},
                               {"portable", &mvt::sm3::compress_blocks_portable}};
#if MVT_SM3_X86_DISPATCH
    if (mvt::cpu::has(mvt::cpu::kAvx2 | mvt::cpu::kBmi2)) impls.push_back({"avx2", &mvt::sm3::compress_blocks_avx2});
#endif
#if MVT_SM3_ARM_DISPATCH
    if (mvt::cpu::has(mvt::cpu::kArmSm3)) impls.push_back({"armv8", &mvt::sm3::compress_blocks_armv8});
#endif
    const Bytes bytes = pseudo_random_bytes(64 * 13 + 1, 77);
    for (const Impl &impl : impls) {
        for (std::size_t offset = 0; offset <= 1; ++offset) {
            const uint8_t *blocks = bytes.data() + offset;
            for (std::size_t n = 0; n <= 13; ++n) {
                uint32_t mine[8], ref[8];
                sm3_ref::iv(ref);
                sm3_ref::iv(mine);
                for (std::size_t i = 0; i < n; ++i) sm3_ref::compress(ref, blocks + 64 * i);
                impl.fn(mine, blocks, n);
                EXPECT_EQ(0, std::memcmp(mine, ref, sizeof ref))
                    << impl.name << ", " << n << " blocks, offset " << offset;
            }
        }
    }
}

TEST(Sm3, PaddingBoundaries) {
    // 55 bytes end in one block, 56 need a second, 64 get 56 bytes of padding;
    // total then counts the padding and the 8 length bytes too.
    struct Case {
        std::size_t len;
        uint32_t total_after_finish;
    };
    const Case cases[] = {{0, 64}, {55, 64}, {56, 128}, {63, 128}, {64, 128}, {119, 128}, {120, 192}};
    for (const Case &c : cases) {
        const Bytes m = pseudo_random_bytes(c.len, 5 + c.len);
        sm3_context ctx;
        sm3_starts(&ctx);
        sm3_update(&ctx, const_cast<unsigned char *>(m.data()), static_cast<int>(m.size()));
        unsigned char out[32];
        sm3_finish(&ctx, out);
        EXPECT_EQ(to_hex(out, 32), gcrypt_sm3(m)) << c.len;
        EXPECT_EQ(ctx.total[0], c.total_after_finish) << c.len;
        EXPECT_EQ(ctx.total[1], 0u);
    }
    EXPECT_EQ(sm3_padding[0], 0x80);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(sm3_padding[i], 0) << i;
}

TEST(Sm3, NonPositiveLengthLeavesContextUnchanged) {
    const Bytes m = pseudo_random_bytes(100, 3);
    sm3_context ctx;
    std::memset(&ctx, 0xA5, sizeof ctx);
    sm3_starts(&ctx);
    sm3_update(&ctx, const_cast<unsigned char *>(m.data()), 37);
    sm3_context before;
    std::memcpy(&before, &ctx, sizeof ctx);
    for (int ilen : {0, -1, -64, -2147483647 - 1}) {
        sm3_update(&ctx, const_cast<unsigned char *>(m.data()), ilen);
        EXPECT_EQ(0, std::memcmp(&before, &ctx, sizeof ctx)) << ilen;
    }
    unsigned char out[32];
    ZelvoSM3(const_cast<unsigned char *>(m.data()), -5, out);
    EXPECT_EQ(to_hex(out, 32), "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b");
}

TEST(Sm3, StartsLeavesBufferAndPads) {
    sm3_context ctx;
    std::memset(&ctx, 0x5A, sizeof ctx);
    sm3_starts(&ctx);
    EXPECT_EQ(ctx.total[0], 0u);
    EXPECT_EQ(ctx.total[1], 0u);
    EXPECT_EQ(ctx.state[0], 0x7380166fu);
    EXPECT_EQ(ctx.state[7], 0xb0fb0e4eu);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(ctx.buffer[i], 0x5A);
        EXPECT_EQ(ctx.ipad[i], 0x5A);
        EXPECT_EQ(ctx.opad[i], 0x5A);
    }
}

// The byte count is 64 bits over total[0] (low) and total[1] (high). Start
// from a count near a wrap (as if that many bytes had been hashed, with the
// state at IV and a known partial block), absorb, and compare the carry and
// the digest with the reference fed the same blocks and a bit count computed
// in 64-bit arithmetic.
TEST(Sm3, ByteCountCarriesIntoHighWord) {
    struct Case {
        uint32_t total0, total1;
        std::size_t absorb_len;
        uint32_t want0, want1;
    };
    const Case cases[] = {
        {0xFFFFFFF0u, 0, 32, 0x00000010u, 1},   // wraps: carry into total[1]
        {0xFFFFFFC0u, 0, 64, 0x00000000u, 1},   // wraps to exactly zero, block aligned
        {0xFFFFFFFFu, 0, 1, 0x00000000u, 1},    // one byte past 2^32 - 1
        {0xFFFFFFFFu, 7, 200, 0x000000C7u, 8},  // carry into a nonzero high word
        {0xE0000005u, 0, 3, 0xE0000008u, 0},    // bits 29..31 of total[0] reach the high length word
        {0xFFFFFFF0u, 0xFFFFFFFFu, 16, 0, 0},   // the whole 64-bit count wraps
        {0x7FFFFFC0u, 0x20000000u, 100, 0x80000024u, 0x20000000u},  // total[1] << 3 drops bits mod 2^64
    };
    for (const Case &c : cases) {
        const Bytes msg = pseudo_random_bytes(c.absorb_len, c.total0 ^ c.absorb_len);
        const Bytes partial = pseudo_random_bytes(64, 9);
        const std::size_t left = c.total0 % 64;

        sm3_context ctx;
        sm3_starts(&ctx);
        ctx.total[0] = c.total0;
        ctx.total[1] = c.total1;
        std::memcpy(ctx.buffer, partial.data(), 64);  // first `left` bytes are the pending block head
        sm3_update(&ctx, const_cast<unsigned char *>(msg.data()), static_cast<int>(msg.size()));
        EXPECT_EQ(ctx.total[0], c.want0) << std::hex << c.total0;
        EXPECT_EQ(ctx.total[1], c.want1) << std::hex << c.total0;
        unsigned char out[32];
        sm3_finish(&ctx, out);

        // Reference: the pending head followed by the new bytes, then the bit count.
        Bytes stream(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(left));
        stream.insert(stream.end(), msg.begin(), msg.end());
        uint32_t v[8];
        sm3_ref::iv(v);
        const std::size_t whole = stream.size() / 64 * 64;
        for (std::size_t off = 0; off < whole; off += 64) sm3_ref::compress(v, stream.data() + off);
        const uint64_t byte_count = ((uint64_t{c.total1} << 32) | c.total0) + c.absorb_len;
        const Bytes tail(stream.begin() + static_cast<std::ptrdiff_t>(whole), stream.end());
        const Bytes want = sm3_ref::finish_from(v, tail, byte_count * 8);
        EXPECT_EQ(to_hex(out, 32), to_hex(want)) << std::hex << c.total0;
    }
}

TEST(Sm3, ReferenceAgreesWithGcrypt) {
    // Guards the reference used above: it must reproduce ordinary digests.
    for (std::size_t len : {0u, 3u, 55u, 56u, 64u, 130u}) {
        const Bytes m = pseudo_random_bytes(len, 40 + len);
        uint32_t v[8];
        sm3_ref::iv(v);
        const std::size_t whole = len / 64 * 64;
        for (std::size_t off = 0; off < whole; off += 64) sm3_ref::compress(v, m.data() + off);
        const Bytes tail(m.begin() + static_cast<std::ptrdiff_t>(whole), m.end());
        EXPECT_EQ(to_hex(sm3_ref::finish_from(v, tail, uint64_t{len} * 8)), gcrypt_sm3(m)) << len;
    }
}

}  // namespace
