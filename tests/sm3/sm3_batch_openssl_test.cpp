// SM3 batches on every level against OpenSSL's SM3, mixed lengths and
// counts, and for the prefixed items of SM2's e.
#include <gtest/gtest.h>
#include <morvetilcane.h>
#include <openssl/evp.h>

#include <span>

#include "sm3_batch_support.h"

namespace {

using namespace sm3_batch_test;

// Hashes the same mixed batches through mvt_sm3_batch and through hash_many with optional
// prefixes, on each level the processor runs, and compares the digests with those OpenSSL's EVP
// interface gives one message at a time. The helper feeds 32 prefix bytes before the message when
// the prefix pointer is not null, so plain and prefixed items share one reference.
Digest openssl_sm3(const uint8_t *prefix, const uint8_t *p, std::size_t n) {
    Digest d;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned int len = 0;
    EXPECT_EQ(1, EVP_DigestInit_ex(ctx, EVP_sm3(), nullptr));
    if (prefix != nullptr) {
        EXPECT_EQ(1, EVP_DigestUpdate(ctx, prefix, 32));
    }
    EXPECT_EQ(1, EVP_DigestUpdate(ctx, p, n));
    EXPECT_EQ(1, EVP_DigestFinal_ex(ctx, d.data(), &len));
    EVP_MD_CTX_free(ctx);
    return d;
}

TEST(Sm3BatchOpenssl, EveryLevelMatchesOpenssl) {
    for (const Level l : levels_here()) {
        OnLevel on(l);
        for (const std::size_t n : kCounts) {
            const std::vector<Message> msgs = mixed_batch(n);
            std::vector<const uint8_t *> ptrs;
            std::vector<std::size_t> lens;
            std::vector<mvt::sm3::PrefixedMessage> items;
            for (std::size_t i = 0; i < n; ++i) {
                ptrs.push_back(msgs[i].data);
                lens.push_back(msgs[i].len);
                // Items 0, 3, 6 and so on get no prefix, the others 32 pool bytes starting at
                // their own index, so both sorts sit side by side in one call.
                items.push_back({i % 3 ? pool().data() + i : nullptr, {msgs[i].data, msgs[i].len}});
            }
            std::vector<Digest> got(n), prefixed(n);
            // Digest is an array of 32 bytes, so the vector is one run of 32 n bytes to write
            // into.
            ASSERT_EQ(0, mvt_sm3_batch(static_cast<int>(n), ptrs.data(), lens.data(),
                                       reinterpret_cast<unsigned char *>(got.data())));
            mvt::sm3::hash_many(reinterpret_cast<uint8_t(*)[32]>(prefixed.data()), std::span(items));
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(hex(got[i].data()), hex(openssl_sm3(nullptr, msgs[i].data, msgs[i].len).data()))
                    << "level " << level_name(l) << ", n " << n << ", item " << i << ", length " << msgs[i].len;
                ASSERT_EQ(hex(prefixed[i].data()), hex(openssl_sm3(items[i].prefix, msgs[i].data, msgs[i].len).data()))
                    << "prefixed, level " << level_name(l) << ", n " << n << ", item " << i;
            }
        }
    }
}

}  // namespace
