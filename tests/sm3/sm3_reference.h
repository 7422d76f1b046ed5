// A plain SM3 compression written straight from GB/T 32905 (arrays W[68] and
// W'[64], FF/GG in their defining forms), independent of the library's
// unrolled one; the tests build padded blocks by hand and run them through it.
#pragma once

#include <cstdint>
#include <vector>

namespace sm3_ref {

inline uint32_t rotl(uint32_t x, unsigned n) {
    n %= 32;
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

inline void iv(uint32_t v[8]) {
    const uint32_t init[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                              0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};
    for (int i = 0; i < 8; ++i) v[i] = init[i];
}

inline void compress(uint32_t v[8], const uint8_t b[64]) {
    uint32_t w[68], w1[64];
    for (int j = 0; j < 16; ++j)
        w[j] = uint32_t(b[4 * j]) << 24 | uint32_t(b[4 * j + 1]) << 16 | uint32_t(b[4 * j + 2]) << 8 | b[4 * j + 3];
    auto p0 = [](uint32_t x) { return x ^ rotl(x, 9) ^ rotl(x, 17); };
    auto p1 = [](uint32_t x) { return x ^ rotl(x, 15) ^ rotl(x, 23); };
    for (int j = 16; j < 68; ++j) w[j] = p1(w[j - 16] ^ w[j - 9] ^ rotl(w[j - 3], 15)) ^ rotl(w[j - 13], 7) ^ w[j - 6];
    for (int j = 0; j < 64; ++j) w1[j] = w[j] ^ w[j + 4];
    uint32_t a = v[0], bb = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    for (unsigned j = 0; j < 64; ++j) {
        const uint32_t t = j < 16 ? 0x79cc4519u : 0x7a879d8au;
        const uint32_t ss1 = rotl(rotl(a, 12) + e + rotl(t, j), 7);
        const uint32_t ss2 = ss1 ^ rotl(a, 12);
        const uint32_t ff = j < 16 ? (a ^ bb ^ c) : ((a & bb) | (a & c) | (bb & c));
        const uint32_t gg = j < 16 ? (e ^ f ^ g) : ((e & f) | (~e & g));
        const uint32_t tt1 = ff + d + ss2 + w1[j];
        const uint32_t tt2 = gg + h + ss1 + w[j];
        d = c;
        c = rotl(bb, 9);
        bb = a;
        a = tt1;
        h = g;
        g = rotl(f, 19);
        f = e;
        e = p0(tt2);
    }
    v[0] ^= a;
    v[1] ^= bb;
    v[2] ^= c;
    v[3] ^= d;
    v[4] ^= e;
    v[5] ^= f;
    v[6] ^= g;
    v[7] ^= h;
}

inline std::vector<uint8_t> digest_bytes(const uint32_t v[8]) {
    std::vector<uint8_t> out(32);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(v[i] >> (24 - 8 * k));
    return out;
}

// Digest of tail (the last tail.size() bytes of a message of bit_count bits),
// chaining from v: appends 0x80, zeros and the 64-bit big-endian bit count.
inline std::vector<uint8_t> finish_from(uint32_t v[8], std::vector<uint8_t> tail, uint64_t bit_count) {
    tail.push_back(0x80);
    while (tail.size() % 64 != 56) tail.push_back(0);
    for (int k = 7; k >= 0; --k) tail.push_back(uint8_t(bit_count >> (8 * k)));
    for (std::size_t off = 0; off < tail.size(); off += 64) compress(v, tail.data() + off);
    return digest_bytes(v);
}

}  // namespace sm3_ref
