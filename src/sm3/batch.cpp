// Batches of SM3 digests on vector lanes (sm3.h): a scheduler that keeps
// every lane of the kernel (lanes.h) busy with a message of its own, and the
// feeds that turn each kind of item into runs of whole blocks.
//
// An item's work is up to three runs: a staged first block (a stream's
// partial block completed, or a 32-byte prefix and the message's first 32
// bytes), the message's whole blocks straight from the caller's bytes, and
// the staged padded tail; a short message is staged whole, one run. Each
// kernel call compresses as many blocks as the shortest run among the busy
// lanes has left; a lane whose item is done takes the next item at once, so
// lanes idle only once no item is left. When only a few lanes are still
// busy (LaneKernel::single_lanes) and nothing waits, they finish on the
// single-block code, which is then faster than a kernel call carrying empty
// lanes.
//
// Every branch and address here follows from the lengths (public); the
// bytes only flow through copies and the kernels. The messages are public
// too (sm3.h): nothing here is wiped.
#include <algorithm>
#include <cstring>

#include "common/cpu.h"
#include "sm3/compress.h"
#include "sm3/lanes.h"
#include "sm3/padding.h"
#include "sm3/sm3.h"

namespace mvt::sm3 {
namespace {

using lanes::kMaxLanes;
static_assert(kBatchWidth == kMaxLanes);

// One lane's item: its runs and the staging room of the staged ones.
struct Lane {
    const unsigned char *run[3];  // in order, none empty
    std::size_t blocks[3];
    int runs;  // how many
    int now;   // the run in progress
    // For the stream feeds: the bytes after the last whole block.
    const uint8_t *rest;
    std::size_t rest_len;
    alignas(64) unsigned char head[kBlockLen];
    alignas(64) unsigned char tail[4 * kBlockLen];

    void clear_runs() noexcept {
        runs = 0;
        now = 0;
        rest_len = 0;
    }
    void add_run(const unsigned char *p, std::size_t n) noexcept {
        if (n == 0) return;  // public: length
        run[runs] = p;
        blocks[runs] = n;
        ++runs;
    }
    bool busy() const noexcept { return now < runs; }
    // After k blocks of the run in progress; false when none is left.
    bool advance(std::size_t k) noexcept {
        run[now] += kBlockLen * k;
        blocks[now] -= k;
        if (blocks[now] == 0) ++now;
        return now < runs;
    }
};

// The kernel and its width for the active level (width 0: no lanes), and
// the busy lanes at or below which the single-block code is faster: a
// kernel call costs the same for one lane as for all (AMD EPYC family 26:
// a block on 16 AVX-512 lanes takes 1.9 single blocks' time, on 8 AVX2
// lanes 2.9; in the 32-bit build 2.9 and 3.3).
using Kernel = void (*)(lanes::State &, const unsigned char *const *, uint32_t, std::size_t) noexcept;
struct LaneKernel {
    Kernel fn;
    unsigned width;
    unsigned single_lanes;
};

LaneKernel lane_kernel() noexcept {
#if MVT_SM3_LANES_X86
    switch (active_level()) {  // public: processor feature
#if defined(__x86_64__)
        case Level::avx512:
            return {&lanes::compress_avx512, 16, 1};
        case Level::avx2:
            return {&lanes::compress_avx2, 8, 2};
#else
        case Level::avx512:
            return {&lanes::compress_avx512, 16, 2};
        case Level::avx2:
            return {&lanes::compress_avx2, 8, 3};
#endif
        case Level::portable:
            break;
    }
#endif
    return {nullptr, 0, 0};
}

void set_lane_chain(lanes::State &st, unsigned l, const uint32_t chain[8]) noexcept {
    for (int r = 0; r < 8; ++r) st.word[r][l] = chain[r];
}
void get_lane_chain(uint32_t chain[8], const lanes::State &st, unsigned l) noexcept {
    for (int r = 0; r < 8; ++r) chain[r] = st.word[r][l];
}

// The rest of a lane's runs on the single-block code.
void finish_single(uint32_t chain[8], Lane &lane) noexcept {
    for (; lane.now < lane.runs; ++lane.now) compress_blocks(chain, lane.run[lane.now], lane.blocks[lane.now]);
}

// The scheduler over a feed: feed.size() items; feed.start(i, lane, chain)
// sets up item i's runs and its starting chaining value, and
// feed.complete(i, lane, be) takes the final one as digest bytes (its words
// big-endian).
template <class Feed>
void run_batch(Feed &feed) noexcept {
    const std::size_t n = feed.size();
    if (n == 0) return;  // public: count
    struct {
        lanes::State state;
        Lane lane[kMaxLanes];
        std::size_t item[kMaxLanes];
    } b;
    const LaneKernel kernel = lane_kernel();
    uint32_t chain[8];
    uint8_t be[kDigestLen];
    if (kernel.width == 0 || n <= kernel.single_lanes) {
        Lane &lane = b.lane[0];
        for (std::size_t i = 0; i < n; ++i) {
            feed.start(i, lane, chain);
            finish_single(chain, lane);
            padding::store_digest(be, chain);
            feed.complete(i, lane, be);
        }
        return;
    }
    // Idle lanes compute on these words too; give them defined values.
    std::memset(&b.state, 0, sizeof b.state);

    const unsigned width = static_cast<unsigned>(std::min<std::size_t>(kernel.width, n));
    uint32_t active = 0;
    unsigned busy = 0;
    std::size_t next = 0;
    // Puts the next item that has blocks to compress on lane l; items without
    // any are completed on the way.
    auto load = [&](unsigned l) noexcept {
        while (next < n) {  // public: count
            const std::size_t i = next++;
            Lane &lane = b.lane[l];
            feed.start(i, lane, chain);
            if (lane.busy()) {
                b.item[l] = i;
                set_lane_chain(b.state, l, chain);
                active |= 1u << l;
                ++busy;
                return;
            }
            padding::store_digest(be, chain);
            feed.complete(i, lane, be);
        }
    };
    for (unsigned l = 0; l < width; ++l) load(l);

    const unsigned char *data[kMaxLanes];
    while (busy > 0) {
        if (next == n && busy <= kernel.single_lanes) {  // public: counts
            for (unsigned l = 0; l < width; ++l) {
                if (((active >> l) & 1) == 0) continue;
                get_lane_chain(chain, b.state, l);
                finish_single(chain, b.lane[l]);
                padding::store_digest(be, chain);
                feed.complete(b.item[l], b.lane[l], be);
            }
            break;
        }
        // As many blocks as the shortest run in progress has; an idle lane
        // reads the blocks of a busy one, and its result is dropped.
        const Lane &first = b.lane[__builtin_ctz(active)];
        std::size_t blocks = first.blocks[first.now];
        for (unsigned l = 0; l < kernel.width; ++l) {
            const Lane &lane = l < width && ((active >> l) & 1) ? b.lane[l] : first;
            data[l] = lane.run[lane.now];
            blocks = std::min(blocks, lane.blocks[lane.now]);
        }
        kernel.fn(b.state, data, active, blocks);
        for (unsigned l = 0; l < width; ++l) {
            if (((active >> l) & 1) == 0 || b.lane[l].advance(blocks)) continue;
            feed.complete(b.item[l], b.lane[l], b.state.digest[l]);
            active &= ~(1u << l);
            --busy;
            load(l);
        }
    }
}

// Items up to this length (prefix included) are copied whole into the lane's
// tail, so that each is one run of at most 4 blocks: a batch of short
// messages then costs one kernel call a wave.
constexpr std::size_t kStageWhole = 4 * kBlockLen - 9;

// Whole messages, each with an optional 32-byte prefix.
struct MessageFeed {
    ItemAt item_at;
    const void *items;
    std::size_t count;
    uint8_t (*digests)[kDigestLen];

    std::size_t size() const noexcept { return count; }

    void start(std::size_t i, Lane &lane, uint32_t chain[8]) const noexcept {
        const PrefixedMessage item = item_at(items, i);
        const uint8_t *p = item.msg.data();
        std::size_t len = item.msg.size();
        const uint64_t total = uint64_t{len} + (item.prefix != nullptr ? kDigestLen : 0);
        std::memcpy(chain, padding::kIv, sizeof padding::kIv);
        lane.clear_runs();
        std::size_t tail_len = 0;
        if (total <= kStageWhole) {  // public: length
            // The whole of prefix || msg in the padded tail: one run.
            if (item.prefix != nullptr) std::memcpy(lane.tail, item.prefix, kDigestLen);
            tail_len = static_cast<std::size_t>(total);
            if (len > 0) std::memcpy(lane.tail + (tail_len - len), p, len);
        } else {
            if (item.prefix != nullptr) {  // public: the item's form
                std::memcpy(lane.head, item.prefix, kDigestLen);
                std::memcpy(lane.head + kDigestLen, p, kBlockLen - kDigestLen);
                lane.add_run(lane.head, 1);
                p += kBlockLen - kDigestLen;
                len -= kBlockLen - kDigestLen;
            }
            lane.add_run(p, len / kBlockLen);
            tail_len = len % kBlockLen;
            if (tail_len > 0) std::memcpy(lane.tail, p + (len - tail_len), tail_len);
        }
        lane.add_run(lane.tail, padding::pad_tail(lane.tail, tail_len, total));
    }

    void complete(std::size_t i, const Lane &, const uint8_t be[kDigestLen]) const noexcept {
        std::memcpy(digests[i], be, kDigestLen);
    }
};

// update() of many streams: the partial block completed in the stream's own
// block, whole blocks from the chunk, the rest copied into the stream's block
// once its head block has been compressed.
struct UpdateFeed {
    std::span<const Stream> streams;
    std::span<const std::span<const uint8_t>> chunks;

    std::size_t size() const noexcept { return streams.size(); }

    void start(std::size_t i, Lane &lane, uint32_t chain[8]) const noexcept {
        const Stream s = streams[i];
        const uint8_t *p = chunks[i].data();
        std::size_t n = chunks[i].size();
        std::memcpy(chain, s.chain.data(), 8 * sizeof(uint32_t));
        lane.clear_runs();
        lane.rest = p;
        if (n == 0) return;  // public: length
        const std::size_t left = s.total[0] & (kBlockLen - 1);
        padding::count(s, n);
        if (left != 0) {
            const std::size_t fill = kBlockLen - left;
            if (n < fill) {  // public: length
                std::memcpy(s.block.data() + left, p, n);
                return;
            }
            std::memcpy(s.block.data() + left, p, fill);
            lane.add_run(s.block.data(), 1);
            p += fill;
            n -= fill;
        }
        lane.add_run(p, n / kBlockLen);
        lane.rest = p + (n & ~(kBlockLen - 1));
        lane.rest_len = n % kBlockLen;
    }

    void complete(std::size_t i, const Lane &lane, const uint8_t be[kDigestLen]) const noexcept {
        const Stream s = streams[i];
        for (int w = 0; w < 8; ++w) s.chain[w] = padding::load_word_be(be + 4 * w);
        if (lane.rest_len > 0) std::memcpy(s.block.data(), lane.rest, lane.rest_len);
    }
};

// finish() of many streams: the padded tail staged on the lane.
struct FinishFeed {
    std::span<const Stream> streams;
    uint8_t (*digests)[kDigestLen];

    std::size_t size() const noexcept { return streams.size(); }

    void start(std::size_t i, Lane &lane, uint32_t chain[8]) const noexcept {
        const Stream s = streams[i];
        std::memcpy(chain, s.chain.data(), 8 * sizeof(uint32_t));
        lane.clear_runs();
        const std::size_t last = s.total[0] & (kBlockLen - 1);
        std::memcpy(lane.tail, s.block.data(), last);
        lane.add_run(lane.tail, padding::pad_tail(lane.tail, last, (uint64_t{s.total[1]} << 32) | s.total[0]));
    }

    void complete(std::size_t i, const Lane &, const uint8_t be[kDigestLen]) const noexcept {
        std::memcpy(digests[i], be, kDigestLen);
    }
};

}  // namespace

void hash_many(uint8_t (*digests)[kDigestLen], std::size_t n, ItemAt item_at, const void *items) noexcept {
    MessageFeed feed{item_at, items, n, digests};
    run_batch(feed);
}

void update_many(std::span<const Stream> streams, std::span<const std::span<const uint8_t>> chunks) noexcept {
    UpdateFeed feed{streams, chunks};
    run_batch(feed);
}

void finish_many(uint8_t (*digests)[kDigestLen], std::span<const Stream> streams) noexcept {
    FinishFeed feed{streams, digests};
    run_batch(feed);
}

}  // namespace mvt::sm3
