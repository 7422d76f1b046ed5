// The nibble tables of the AES-NI SM4 code, recomputed from the definitions
// that sm4/aesni.cpp states: the SM4 S-box S(x) = A.inv(A.x ^ 0xd3) ^ 0xd3 in
// GF(2^8) modulo x^8+x^7+x^6+x^5+x^4+x^2+1 (A the circulant of 0xa7), the
// field isomorphism phi to the AES field sending x to 0x23, AES's SubBytes
// Saes(y) = Aaes.inv(y) ^ 0x63, M1 = phi.A and M2 = A.phi^-1.Aaes^-1.
#include "sm4/aesni_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

#include "sm4/standard_tables.h"

namespace {

namespace t = mvt::sm4::aesni::tables;

constexpr unsigned kSm4Poly = 0x1F5;  // x^8+x^7+x^6+x^5+x^4+x^2+1
constexpr unsigned kAesPoly = 0x11B;  // x^8+x^4+x^3+x+1

uint8_t gf_mul(unsigned a, unsigned b, unsigned poly) {
    unsigned r = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x100) a ^= poly;
    }
    return static_cast<uint8_t>(r);
}

uint8_t gf_inv(unsigned a, unsigned poly) {
    if (a == 0) return 0;
    for (unsigned b = 1; b < 256; ++b)
        if (gf_mul(a, b, poly) == 1) return static_cast<uint8_t>(b);
    return 0;
}

uint8_t rotl8(unsigned x, unsigned n) { return static_cast<uint8_t>(((x << n) | (x >> ((8 - n) & 7))) & 0xff); }

// The circulant of 0xa7: bit k of the constant adds x rotated right by k.
uint8_t sm4_affine(uint8_t x) {
    uint8_t y = 0;
    for (unsigned k = 0; k < 8; ++k)
        if ((0xa7 >> k) & 1) y ^= rotl8(x, (8 - k) & 7);
    return y;
}

uint8_t aes_affine(uint8_t b) { return b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4); }

// sum b_i x^i -> sum b_i 0x23^i in the AES field.
uint8_t phi(uint8_t v) {
    uint8_t r = 0, power = 1;
    for (unsigned i = 0; i < 8; ++i) {
        if ((v >> i) & 1) r ^= power;
        power = gf_mul(power, 0x23, kAesPoly);
    }
    return r;
}

template <typename F>
std::array<uint8_t, 256> inverse_of(F f) {
    std::array<uint8_t, 256> inv{};
    for (unsigned v = 0; v < 256; ++v) inv[f(static_cast<uint8_t>(v))] = static_cast<uint8_t>(v);
    return inv;
}

struct Maps {
    std::array<uint8_t, 256> phi_inv = inverse_of(phi);
    std::array<uint8_t, 256> aes_affine_inv = inverse_of(aes_affine);
    uint8_t m1(uint8_t x) const { return phi(sm4_affine(x)); }
    uint8_t m2(uint8_t z) const { return sm4_affine(phi_inv[aes_affine_inv[z]]); }
    uint8_t pre_constant() const { return phi(0xd3); }
    uint8_t post_constant() const { return m2(0x63) ^ 0xd3; }
    // The S-box output s of an AESENCLAST result z.
    uint8_t s_of(uint8_t z) const { return m2(z) ^ post_constant(); }
};

uint8_t sbox(uint8_t x) { return mvt::sm4::SboxTable[x >> 4][x & 15]; }

// A byte map as the tables hold it: Lo[i] = f(i), Hi[i] = f(i << 4) ^ f(0).
void expect_tables(const char *name, const uint8_t lo[16], const uint8_t hi[16],
                   const std::function<uint8_t(uint8_t)> &f) {
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(lo[i], f(static_cast<uint8_t>(i))) << name << " Lo[" << i << "]";
        EXPECT_EQ(hi[i], f(static_cast<uint8_t>(i << 4)) ^ f(0)) << name << " Hi[" << i << "]";
    }
}

TEST(Sm4AesniTables, DefinitionsGiveTheSbox) {
    const Maps m;
    // phi is a field isomorphism, and the decomposition gives the S-box.
    for (unsigned a = 0; a < 256; a += 5)
        for (unsigned b = 0; b < 256; b += 7) ASSERT_EQ(phi(gf_mul(a, b, kSm4Poly)), gf_mul(phi(a), phi(b), kAesPoly));
    for (unsigned x = 0; x < 256; ++x) {
        const auto u = static_cast<uint8_t>(x);
        EXPECT_EQ(sm4_affine(gf_inv(sm4_affine(u) ^ 0xd3, kSm4Poly)) ^ 0xd3, sbox(u)) << x;
        const uint8_t y = m.m1(u) ^ m.pre_constant();
        const uint8_t saes = aes_affine(gf_inv(y, kAesPoly)) ^ 0x63;
        EXPECT_EQ(m.m2(saes) ^ m.post_constant(), sbox(u)) << x;
    }
    EXPECT_EQ(m.pre_constant(), 0x3e);
    EXPECT_EQ(m.post_constant(), 0x6c);
}

TEST(Sm4AesniTables, EveryTableFromItsDefinition) {
    const Maps m;
    const auto shl = [](unsigned v, unsigned n) { return static_cast<uint8_t>((v << n) & 0xff); };
    expect_tables("Pre", t::kPreLo, t::kPreHi, [&](uint8_t x) { return m.m1(x) ^ m.pre_constant(); });
    expect_tables("Post", t::kPostLo, t::kPostHi, [&](uint8_t z) { return m.s_of(z); });
    expect_tables("ToY", t::kToYLo, t::kToYHi, [&](uint8_t x) { return m.m1(x); });
    const std::array<uint8_t, 256> m1_inv = inverse_of([&](uint8_t x) { return m.m1(x); });
    expect_tables("FromY", t::kFromYLo, t::kFromYHi, [&](uint8_t y) { return m1_inv[y]; });
    // The round: A = M1.(s ^ s << 2), B = M1.(s >> 6 ^ s << 2), C = M1.(s >> 6 ^ s).
    const auto a_map = [&](uint8_t z) { return m.m1(m.s_of(z) ^ shl(m.s_of(z), 2)); };
    const auto b_map = [&](uint8_t z) { return m.m1((m.s_of(z) >> 6) ^ shl(m.s_of(z), 2)); };
    expect_tables("A", t::kALo, t::kAHi, a_map);
    expect_tables("B", t::kBLo, t::kBHi, b_map);
    expect_tables("C", t::kCLo, t::kCHi, [&](uint8_t z) { return m.m1((m.s_of(z) >> 6) ^ m.s_of(z)); });
    // The one-block round: E = M1.G0.M2 ^ B.xtime, G0(s) = s ^ s << 2, with
    // B's linear part (its constant stays in B's table).
    const auto e_map = [&](uint8_t z) {
        const uint8_t g0 = m.m2(z) ^ shl(m.m2(z), 2);
        const uint8_t w = gf_mul(z, 2, kAesPoly);
        return m.m1(g0) ^ b_map(w) ^ b_map(0);
    };
    expect_tables("E", t::kELo, t::kEHi, e_map);
    // The key schedule's L': E0 = M1.s, E1 = M1.(s << 5), E2 = M1.(s >> 3 ^ s << 7), E3 = M1.(s >> 1).
    expect_tables("E0", t::kE0Lo, t::kE0Hi, [&](uint8_t z) { return m.m1(m.s_of(z)); });
    expect_tables("E1", t::kE1Lo, t::kE1Hi, [&](uint8_t z) { return m.m1(shl(m.s_of(z), 5)); });
    expect_tables("E2", t::kE2Lo, t::kE2Hi, [&](uint8_t z) { return m.m1((m.s_of(z) >> 3) ^ shl(m.s_of(z), 7)); });
    expect_tables("E3", t::kE3Lo, t::kE3Hi, [&](uint8_t z) { return m.m1(m.s_of(z) >> 1); });
}

}  // namespace
