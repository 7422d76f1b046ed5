// SM3 compression function (GB/T 32905): the portable code of every target,
// and the dispatch to the AVX2/BMI2 variant of compress_avx2.cpp on x86-64
// processors that have it, or to the SM3-instruction variant of
// compress_armv8.cpp on aarch64. The round code (rounds.h) keeps the eight
// registers in variables whose roles are renamed every round instead of
// moved.
//
// Two message schedules:
// - one block at a time: W in a ring of 16 words, W[j + 4] produced just
//   before round j (the rounds read W[j] and W'[j] = W[j] ^ W[j + 4]);
// - four blocks side by side (x86-64 with GCC/Clang vector types): the
//   schedules of four consecutive blocks are expanded together, lane b holding
//   block b, which moves the expansion from the integer units to the vector
//   units; the rounds then read W and W' from that table.
#include "sm3/compress.h"

#include "common/cpu.h"
#include "common/secure_wipe.h"
#include "sm3/rounds.h"
#include "sm3/sm3.h"

#if defined(__GNUC__) && defined(__SSE2__)
#define MVT_SM3_LANES 1
#else
#define MVT_SM3_LANES 0
#endif

namespace mvt::sm3 {
namespace {

using namespace rounds;

// Four rounds bring the names back to A..H. PRE runs before each round with
// its index (the ring schedule expands a word there).
#define MVT_SM3_FOUR(TT1, TT2, j, PRE, WJ, WPJ)                                              \
    do {                                                                                     \
        PRE((j) + 4);                                                                        \
        MVT_SM3_ROUND(TT1, TT2, A, B, C, D, E, F, G, H, (j), WJ((j)), WPJ((j)));             \
        PRE((j) + 5);                                                                        \
        MVT_SM3_ROUND(TT1, TT2, D, A, B, C, H, E, F, G, (j) + 1, WJ((j) + 1), WPJ((j) + 1)); \
        PRE((j) + 6);                                                                        \
        MVT_SM3_ROUND(TT1, TT2, C, D, A, B, G, H, E, F, (j) + 2, WJ((j) + 2), WPJ((j) + 2)); \
        PRE((j) + 7);                                                                        \
        MVT_SM3_ROUND(TT1, TT2, B, C, D, A, F, G, H, E, (j) + 3, WJ((j) + 3), WPJ((j) + 3)); \
    } while (0)

#define MVT_SM3_64_ROUNDS(PRE_EARLY, PRE, WJ, WPJ)                             \
    do {                                                                       \
        MVT_SM3_FOUR(MVT_SM3_TT1_XOR, MVT_SM3_TT2_XOR, 0, PRE_EARLY, WJ, WPJ); \
        MVT_SM3_FOUR(MVT_SM3_TT1_XOR, MVT_SM3_TT2_XOR, 4, PRE_EARLY, WJ, WPJ); \
        MVT_SM3_FOUR(MVT_SM3_TT1_XOR, MVT_SM3_TT2_XOR, 8, PRE_EARLY, WJ, WPJ); \
        MVT_SM3_FOUR(MVT_SM3_TT1_XOR, MVT_SM3_TT2_XOR, 12, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 16, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 20, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 24, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 28, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 32, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 36, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 40, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 44, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 48, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 52, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 56, PRE, WJ, WPJ);      \
        MVT_SM3_FOUR(MVT_SM3_TT1_MAJ, MVT_SM3_TT2_CHO, 60, PRE, WJ, WPJ);      \
    } while (0)

#define MVT_SM3_NOTHING(k) (void)0

// Ring schedule: W[k] replaces W[k - 16] in slot k mod 16, which no later word
// needs (W[k'] reads W[k' - 16] and newer).
#define MVT_SM3_RING_EXPAND(k) \
    (w[(k)&15] =               \
         p1(w[(k)&15] ^ w[((k)-9) & 15] ^ rotl(w[((k)-3) & 15], 15)) ^ rotl(w[((k)-13) & 15], 7) ^ w[((k)-6) & 15])
#define MVT_SM3_RING_W(j) w[(j)&15]
#define MVT_SM3_RING_WP(j) (w[(j)&15] ^ w[((j) + 4) & 15])

#if MVT_SM3_LANES
constexpr std::size_t kLanes = 4;
typedef uint32_t u32x4 __attribute__((vector_size(16)));

template <int n>
inline u32x4 rotl4(u32x4 x) noexcept {
    return (x << n) | (x >> (32 - n));
}

// Lane b of w[j] is W_j of block b, of wp[j] W'_j of block b.
struct LaneSchedule {
    u32x4 w[68];
    u32x4 wp[64];
};

void expand_lanes(LaneSchedule &s, const unsigned char *data) noexcept {
    for (int j = 0; j < 16; ++j) {
        for (std::size_t b = 0; b < kLanes; ++b) s.w[j][b] = load_word_be(data + kBlockLen * b + 4 * j);
    }
    for (int j = 16; j < 68; ++j) {
        const u32x4 x = s.w[j - 16] ^ s.w[j - 9] ^ rotl4<15>(s.w[j - 3]);
        s.w[j] = (x ^ rotl4<15>(x) ^ rotl4<23>(x)) ^ rotl4<7>(s.w[j - 13]) ^ s.w[j - 6];
    }
    for (int j = 0; j < 64; ++j) s.wp[j] = s.w[j] ^ s.w[j + 4];
}

#define MVT_SM3_LANE_W(j) sched.w[j][lane]
#define MVT_SM3_LANE_WP(j) sched.wp[j][lane]
#endif

}  // namespace

void compress_blocks_portable(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept {
    MVT_SM3_LOAD_STATE(state);
#if MVT_SM3_LANES
    if (block_count >= kLanes) {
        LaneSchedule sched;
        do {
            expand_lanes(sched, data);
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                uint32_t A = s0, B = s1, C = s2, D = s3, E = s4, F = s5, G = s6, H = s7;
                MVT_SM3_64_ROUNDS(MVT_SM3_NOTHING, MVT_SM3_NOTHING, MVT_SM3_LANE_W, MVT_SM3_LANE_WP);
                MVT_SM3_FEED_FORWARD();
            }
            data += kBlockLen * kLanes;
            block_count -= kLanes;
        } while (block_count >= kLanes);
        // The table is a copy of the message (an HMAC key block, a KDF input).
        mvt::secure_wipe(&sched, sizeof sched);
    }
#endif
    for (; block_count > 0; --block_count, data += kBlockLen) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_word_be(data + 4 * i);
        uint32_t A = s0, B = s1, C = s2, D = s3, E = s4, F = s5, G = s6, H = s7;
        // W[0..15] come from the block; W[16] is first needed by round 12.
        MVT_SM3_64_ROUNDS(MVT_SM3_NOTHING, MVT_SM3_RING_EXPAND, MVT_SM3_RING_W, MVT_SM3_RING_WP);
        MVT_SM3_FEED_FORWARD();
    }
    MVT_SM3_STORE_STATE(state);
}

namespace {

// What each level needs, indexed by Level.
#if MVT_SM3_LANES_X86
constexpr uint32_t kNeeds[] = {0, cpu::kAvx2 | cpu::kBmi2,
                               cpu::kAvx2 | cpu::kBmi2 | cpu::kAvx512f | cpu::kAvx512bw | cpu::kAvx512vl};
#elif MVT_SM3_X86_DISPATCH
constexpr uint32_t kNeeds[] = {0, cpu::kAvx2 | cpu::kBmi2};
#elif MVT_SM3_ARM_DISPATCH
constexpr uint32_t kNeeds[] = {0, cpu::kArmSm3};
#else
constexpr uint32_t kNeeds[] = {0};
#endif
static_assert(sizeof kNeeds / sizeof kNeeds[0] == kLevelCount, "one row per level");

}  // namespace

Level best_level(uint32_t features) noexcept { return static_cast<Level>(cpu::best_level(kNeeds, features)); }

Level active_level() noexcept { return best_level(cpu::features()); }

uint32_t test_seam::features_above(Level level) noexcept {
    return cpu::features_above(kNeeds, static_cast<int>(level));
}

void compress_blocks(uint32_t state[8], const unsigned char *data, std::size_t block_count) noexcept {
#if MVT_SM3_X86_DISPATCH
    if (active_level() >= Level::avx2) {  // public: processor feature
        compress_blocks_avx2(state, data, block_count);
        return;
    }
#elif MVT_SM3_ARM_DISPATCH
    if (active_level() == Level::armv8) {  // public: processor feature
        compress_blocks_armv8(state, data, block_count);
        return;
    }
#endif
    compress_blocks_portable(state, data, block_count);
}

}  // namespace mvt::sm3
