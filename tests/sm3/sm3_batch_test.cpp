// SM3 batches on every level against the portable single digest: mixed
// lengths and counts, every length at every lane position, the prefixed
// items of SM2's e, streams advanced together, and mvt_sm3_batch's checks.
#include <gtest/gtest.h>
#include <morvetilcane.h>

#include <cstring>
#include <map>
#include <span>

#include "sm3_batch_support.h"

namespace {

using namespace sm3_batch_test;

// The reference of each distinct (pointer, length) message, computed once.
const Digest &reference(const Message &m) {
    // The key is the address and length, not the bytes, which holds only while messages point into
    // memory that never changes, such as pool(). A message cut from a temporary buffer could meet
    // a stale entry here. Entries of a std::map stay where they are on later insertions, so the
    // returned reference remains valid.
    static std::map<std::pair<const uint8_t *, std::size_t>, Digest> cache;
    auto it = cache.find({m.data, m.len});
    // portable_digest selects the portable level itself, so the cached value does not depend on
    // the level the caller has forced.
    if (it == cache.end()) it = cache.emplace(std::make_pair(m.data, m.len), portable_digest(m.data, m.len)).first;
    return it->second;
}

// got must hold at least as many digests as msgs has messages. A failed ASSERT returns from this
// helper only, and the calling test goes on.
void expect_digests(const std::vector<Message> &msgs, const std::vector<Digest> &got, const char *form, Level l) {
    for (std::size_t i = 0; i < msgs.size(); ++i) {
        ASSERT_EQ(hex(got[i].data()), hex(reference(msgs[i]).data()))
            << form << ", level " << level_name(l) << ", n " << msgs.size() << ", item " << i << ", length "
            << msgs[i].len;
    }
}

// Sends each batch through the three ways in: spans, separate pointer and length arrays, and the C
// call. All three are checked against the same cached references, so the long message is hashed by
// the reference only once per batch size, not once per form and level.
TEST(Sm3Batch, MixedLengthsOnEveryLevel) {
    for (const Level l : levels_here()) {
        OnLevel on(l);
        for (const std::size_t n : kCounts) {
            const std::vector<Message> msgs = mixed_batch(n);
            std::vector<std::span<const uint8_t>> spans;
            std::vector<const uint8_t *> ptrs;
            std::vector<std::size_t> lens;
            for (const Message &m : msgs) {
                spans.emplace_back(m.data, m.len);
                ptrs.push_back(m.data);
                lens.push_back(m.len);
            }
            std::vector<Digest> got(n);
            mvt::sm3::hash_many(reinterpret_cast<uint8_t(*)[32]>(got.data()), spans);
            expect_digests(msgs, got, "spans", l);

            // Clears the digests of the previous form, which would otherwise pass the next check
            // even if this call wrote nothing.
            got.assign(n, Digest{});
            mvt::sm3::hash_many(reinterpret_cast<uint8_t(*)[32]>(got.data()), n, ptrs.data(), lens.data());
            expect_digests(msgs, got, "arrays", l);

            got.assign(n, Digest{});
            ASSERT_EQ(0, mvt_sm3_batch(static_cast<int>(n), ptrs.data(), lens.data(),
                                       reinterpret_cast<unsigned char *>(got.data())));
            expect_digests(msgs, got, "mvt_sm3_batch", l);
        }
    }
}

TEST(Sm3Batch, EveryLengthAtEveryLanePosition) {
    // Sixteen messages of 200 bytes but one, at lane p, of each edge length:
    // it ends before, with or after the others.
    std::vector<std::size_t> lengths(std::begin(kLengths), std::end(kLengths));
    // The long message keeps its lane busy for 16385 blocks, while its 200-byte neighbours need 4
    // each with padding.
    lengths.push_back(kBig);
    for (const Level l : levels_here()) {
        OnLevel on(l);
        for (const std::size_t len : lengths) {
            for (std::size_t p = 0; p < 16; ++p) {
                std::vector<Message> msgs(16);
                // Starting points 7 bytes apart give the neighbours different contents and
                // alignments, so a digest stored in the wrong slot shows up.
                for (std::size_t i = 0; i < 16; ++i) msgs[i] = {pool().data() + 7 * i, 200};
                msgs[p] = {pool().data() + 5000, len};
                std::vector<std::span<const uint8_t>> spans;
                for (const Message &m : msgs) spans.emplace_back(m.data, m.len);
                std::vector<Digest> got(16);
                mvt::sm3::hash_many(reinterpret_cast<uint8_t(*)[32]>(got.data()), spans);
                // The failure text of expect_digests names the item that differs but not p, which
                // may be another lane, so the trace adds it.
                SCOPED_TRACE("lane " + std::to_string(p));
                expect_digests(msgs, got, "one length at one lane", l);
            }
        }
    }
}

// SM3(Z || M) with Z on every other item, against the digest of the joined
// bytes; short messages put prefix and message in the padded tail together.
TEST(Sm3Batch, PrefixedItemsEqualTheJoinedMessage) {
    for (const Level l : levels_here()) {
        OnLevel on(l);
        for (const std::size_t n : kCounts) {
            const std::vector<Message> msgs = mixed_batch(n);
            std::vector<mvt::sm3::PrefixedMessage> items;
            std::vector<Digest> want;
            for (std::size_t i = 0; i < n; ++i) {
                // Odd items get a prefix at a multiple of 3, even ones a null pointer, which
                // stands for no prefix.
                const uint8_t *z = i % 2 ? pool().data() + 3 * i : nullptr;
                items.push_back({z, {msgs[i].data, msgs[i].len}});
                // With a null z both ends of the range are null, so joined starts empty and the
                // item is compared as a plain message.
                Bytes joined(z, z ? z + 32 : z);
                joined.insert(joined.end(), msgs[i].data, msgs[i].data + msgs[i].len);
                want.push_back(portable_digest(joined.data(), joined.size()));
            }
            std::vector<Digest> got(n);
            mvt::sm3::hash_many(reinterpret_cast<uint8_t(*)[32]>(got.data()), std::span(items));
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(hex(got[i].data()), hex(want[i].data()))
                    << "level " << level_name(l) << ", n " << n << ", item " << i << ", length " << msgs[i].len;
            }
        }
        // Every message length from 0 to 130 behind a prefix (the edges
        // around 32 and 96, where Z || M crosses a block or needs two).
        std::vector<mvt::sm3::PrefixedMessage> items;
        // Lengths 23 and 24 are edges too: 32 + 23 = 55 bytes still leave room for the 9 bytes of
        // padding marker and length in one block, 32 + 24 = 56 need a second. The same step comes
        // at 87 and 88, from two blocks to three. Items are pushed in order of length, so the
        // index of a digest is also its message length.
        for (std::size_t len = 0; len <= 130; ++len) items.push_back({pool().data() + 9000, {pool().data(), len}});
        std::vector<Digest> got(items.size());
        mvt::sm3::hash_many(reinterpret_cast<uint8_t(*)[32]>(got.data()), std::span(items));
        for (std::size_t len = 0; len <= 130; ++len) {
            Bytes joined(pool().data() + 9000, pool().data() + 9032);
            joined.insert(joined.end(), pool().data(), pool().data() + len);
            ASSERT_EQ(hex(got[len].data()), hex(portable_digest(joined.data(), joined.size()).data()))
                << "level " << level_name(l) << ", prefix + " << len;
        }
    }
}

// Twenty streams (more than the lanes) fed chunks of cycling sizes in
// rounds; each must end as one update() of all its bytes, digest and count.
TEST(Sm3Batch, StreamsAdvancedTogetherEqualSingleStreams) {
    constexpr std::size_t kStreams = 20;
    const std::size_t sizes[] = {0, 1, 63, 64, 65, 200, 4096, 7, 55, 56};
    for (const Level l : levels_here()) {
        OnLevel on(l);
        // Sized in full before the streams are taken, since a growing vector would move contexts
        // that the streams still refer to.
        std::vector<mvt::sm3::Context> ctx(kStreams);
        std::vector<mvt::sm3::Stream> streams;
        for (auto &c : ctx) {
            mvt::sm3::init(c.stream());
            streams.push_back(c.stream());
        }
        std::vector<std::size_t> fed(kStreams, 0);
        for (std::size_t round = 0; round < 12; ++round) {
            std::vector<std::span<const uint8_t>> chunks;
            for (std::size_t s = 0; s < kStreams; ++s) {
                // A step of 3 through ten sizes takes each stream through all of them in ten
                // rounds, and the last two rounds repeat its first two. Stream 0 gets 0, 64, 4096,
                // 56, 63, 200, 55, 1, 65, 7, 0 and 64 bytes, 4671 in all. In one round
                // neighbouring streams get different sizes, some of them empty.
                const std::size_t n = sizes[(s + 3 * round) % std::size(sizes)];
                // Each chunk begins where the stream's last one ended, so all that a stream is fed
                // is one unbroken slice of the pool from 100 s, which the reference can hash in
                // one go.
                chunks.emplace_back(pool().data() + 100 * s + fed[s], n);
                fed[s] += n;
            }
            mvt::sm3::update_many(streams, chunks);
        }
        // The byte counts are read before finish_many, while they still describe only the bytes
        // fed.
        for (std::size_t s = 0; s < kStreams; ++s) EXPECT_EQ(ctx[s].total[0], fed[s]) << s;
        std::vector<Digest> got(kStreams);
        mvt::sm3::finish_many(reinterpret_cast<uint8_t(*)[32]>(got.data()), streams);
        for (std::size_t s = 0; s < kStreams; ++s) {
            ASSERT_EQ(hex(got[s].data()), hex(portable_digest(pool().data() + 100 * s, fed[s]).data()))
                << "level " << level_name(l) << ", stream " << s << ", " << fed[s] << " bytes";
        }
    }
}

// Each bad call must return its status, set the matching message and leave the digests untouched.
// The fill of 0xA5 and the sentinel text are set anew for each case, so an earlier case cannot
// make a later one pass.
TEST(Sm3Batch, BadCallsWriteNothing) {
    const uint8_t *const msg[3] = {pool().data(), pool().data() + 1, pool().data() + 2};
    const std::size_t len[3] = {10, 0, 70};
    struct Case {
        const char *name;
        int n;
        const uint8_t *const *msg;
        const std::size_t *len;
        bool digest;
        int status;
    };
    // Each case has one bad argument and is otherwise valid, so the status can be traced to it.
    // INT_MIN is written as a subtraction because 2147483648 does not fit an int, and the literal
    // would take a wider type before the minus applied.
    const Case cases[] = {
        {"n < 0", -1, msg, len, true, -3019},       {"n = INT_MIN", -2147483647 - 1, msg, len, true, -3019},
        {"null msg", 3, nullptr, len, true, -3000}, {"null len", 3, msg, nullptr, true, -3000},
        {"null digest", 3, msg, len, false, -3000},
    };
    for (const Case &c : cases) {
        Digest out[3];
        std::memset(out, 0xA5, sizeof out);
        pubErrmsg = "sentinel";
        EXPECT_EQ(c.status, mvt_sm3_batch(c.n, c.msg, c.len, c.digest ? out[0].data() : nullptr)) << c.name;
        EXPECT_STREQ(pubErrmsg, c.status == -3019 ? "批量个数不正确!" : "参数传入错误，不能为NULL!") << c.name;
        for (const Digest &d : out) {
            for (uint8_t b : d) ASSERT_EQ(b, 0xA5) << "digest written: " << c.name;
        }
    }
    // n = 0 reads and writes nothing, null arrays included.
    EXPECT_EQ(0, mvt_sm3_batch(0, nullptr, nullptr, nullptr));

    // A null message with a positive length fails the whole call, at any
    // position and on every level; with length 0 it is the empty message.
    for (const Level l : levels_here()) {
        OnLevel on(l);
        // Item 16 lies beyond the first sixteen, so a call that hashed one full pass before
        // looking at the later pointers would already have written digests and fail here.
        for (const std::size_t bad : {std::size_t{0}, std::size_t{5}, std::size_t{15}, std::size_t{16}}) {
            std::vector<const uint8_t *> ptrs(17, pool().data());
            std::vector<std::size_t> lens(17, 100);
            ptrs[bad] = nullptr;
            std::vector<Digest> out(17);
            for (Digest &d : out) d.fill(0xA5);
            pubErrmsg = "sentinel";
            EXPECT_EQ(-3000, mvt_sm3_batch(17, ptrs.data(), lens.data(), out[0].data())) << bad;
            EXPECT_STREQ(pubErrmsg, "参数传入错误，不能为NULL!");
            for (const Digest &d : out) {
                for (uint8_t b : d) ASSERT_EQ(b, 0xA5) << "digest written, bad item " << bad;
            }
            // Only the length changes and the pointer stays null, so the same call must now
            // succeed.
            lens[bad] = 0;
            ASSERT_EQ(0, mvt_sm3_batch(17, ptrs.data(), lens.data(), out[0].data()));
            EXPECT_EQ(hex(out[bad].data()), "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b");
            // The item after the empty one, wrapping from 16 to 0, must still get the digest of
            // its own 100 bytes.
            EXPECT_EQ(hex(out[(bad + 1) % 17].data()), hex(portable_digest(pool().data(), 100).data()));
        }
    }
}

}  // namespace
