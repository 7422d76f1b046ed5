// The byte-wise affine maps of the GFNI SM4 code, as the 8x8 bit matrices of
// GF2P8AFFINEQB / GF2P8AFFINEINVQB: byte 7 - i of a matrix word is row i,
// whose AND with the input byte gives output bit i by parity; the constant is
// XORed after. GF2P8AFFINEINVQB inverts in the AES field (x^8+x^4+x^3+x+1,
// zero to zero) before its map.
//
// The SM4 S-box is S(x) = A.inv(A.x ^ 0xd3) ^ 0xd3 in GF(2^8) modulo
// x^8+x^7+x^6+x^5+x^4+x^2+1, A the circulant matrix of 0xa7 (row i is 0xa7
// rotated left by i). With phi the field isomorphism to the AES field sending
// x to 0x23:
//   S(x) = M2.inv(M1.x ^ 0x3e) ^ 0xd3,  M1 = phi.A, 0x3e = phi(0xd3),
//   M2 = A.phi^-1
// (one GF2P8AFFINEQB, one GF2P8AFFINEINVQB). The block code keeps its words
// as y = M1.x byte by byte; with z = inv(y1 ^ y2 ^ y3 ^ M1.rk ^ 0x3e) and
// s = M2.z ^ 0xd3 the S-box output, the round's M1.L(s) is, over the bytes
// of a word,
//   P(z) ^ rol8 Q(z) ^ rol16 Q(z) ^ rol24 R(z),
//   P = M1.(s ^ s << 2), Q = M1.(s >> 6 ^ s << 2), R = M1.(s >> 6 ^ s)
// (byte-wise shifts of s), three GF2P8AFFINEINVQB of z. The key schedule's
// L'(s) = s ^ s <<< 13 ^ s <<< 23 is likewise, in the y domain,
//   E0(z) ^ rol8 E1(z) ^ rol16 E2(z) ^ rol24 E3(z),
//   E0 = M1.s, E1 = M1.(s << 5), E2 = M1.(s >> 3 ^ s << 7), E3 = M1.(s >> 1).
// tests/sm4 recomputes every matrix and constant from these definitions.
#pragma once

#include <cstdint>

namespace mvt::sm4::gfni::tables {

// x -> M1.x ^ 0x3e and z -> M2.inv(z) ^ 0xd3: the S-box.
inline constexpr uint64_t kM1 = 0x4c287db91a22505dull;
inline constexpr uint8_t kM1Const = 0x3e;
inline constexpr uint64_t kM2 = 0xf3ab34a974a6b589ull;
inline constexpr uint8_t kM2Const = 0xd3;
// y -> x: the inverse of M1, out of the y domain.
inline constexpr uint64_t kM1Inv = 0xb3a4f5863284728bull;
// z -> P, Q, R of the round (their constants: the maps of s's constant 0xd3).
inline constexpr uint64_t kP = 0x040db891e9a481b7ull;
inline constexpr uint8_t kPConst = 0x72;
inline constexpr uint64_t kQ = 0x2c020425162040adull;
inline constexpr uint8_t kQConst = 0x63;
inline constexpr uint64_t kR = 0x280fbcb4ff84c11aull;
inline constexpr uint8_t kRConst = 0x11;
// z -> E0..E3 of the key schedule.
inline constexpr uint64_t kE0 = 0x280f0901760dc1afull;
inline constexpr uint8_t kE0Const = 0xad;
inline constexpr uint64_t kE1 = 0xabf358c700f3ababull;
inline constexpr uint8_t kE1Const = 0xeb;
inline constexpr uint64_t kE2 = 0x13b5336648748933ull;
inline constexpr uint8_t kE2Const = 0x7b;
inline constexpr uint64_t kE3 = 0x54c1eccce6812f59ull;
inline constexpr uint8_t kE3Const = 0xf8;

}  // namespace mvt::sm4::gfni::tables
