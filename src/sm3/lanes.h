// SM3 compression of several messages side by side, one message a lane: the
// kernels behind the batch digests (batch.cpp), for this room and its tests
// and benchmarks. x86 (64- and 32-bit) with GCC or Clang (MVT_SM3_LANES_X86).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sm3/compress.h"

namespace mvt::sm3::lanes {

inline constexpr std::size_t kMaxLanes = 16;

// The chaining values of the lanes, word-sliced: word[r][l] is word r (A..H)
// of lane l, so that a row loads into one vector. Each kernel call also
// leaves every lane's chaining value as digest bytes (its eight words big-
// endian) in digest[l]: the digest of a lane whose message ended.
struct State {
    alignas(64) uint32_t word[8][kMaxLanes];
    alignas(64) uint8_t digest[kMaxLanes][32];
};

#if MVT_SM3_LANES_X86
// Compress `blocks` consecutive 64-byte blocks from data[l] into lane l, for
// every lane l whose bit is set in `active`; the other lanes' words are left
// as they are, but data[l] is read for them too and must point at `blocks`
// readable blocks (the caller passes an active lane's pointer). blocks >= 1;
// no alignment needed. Lengths choose the work, never the bytes.
//
// 16 lanes with AVX-512 F, BW and VL (lanes_avx512.cpp).
void compress_avx512(State &s, const unsigned char *const data[16], uint32_t active, std::size_t blocks) noexcept;
// Lanes 0..7 with AVX2 (lanes_avx2.cpp).
void compress_avx2(State &s, const unsigned char *const data[8], uint32_t active, std::size_t blocks) noexcept;
#endif

}  // namespace mvt::sm3::lanes
