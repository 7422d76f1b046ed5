// The constant maps of the table-free SM4 code, recomputed from their
// definitions: the GFNI matrices and constants (gfni_tables.h) and the AES-NI
// nibble tables (aesni_tables.h), from the S-box as affine maps around an
// inverse, the isomorphism to the AES field, and the maps of the round and
// the key schedule in the y domain. (sm4_gcrypt_test runs the table-free
// S-boxes themselves against SboxTable.)
#include <gtest/gtest.h>

#include <cstdint>

#include "sm4/aesni_tables.h"
#include "sm4/gfni_tables.h"
#include "sm4/standard_tables.h"

namespace {

namespace tables = mvt::sm4::gfni::tables;

constexpr unsigned kSm4Poly = 0x1f5;  // x^8+x^7+x^6+x^5+x^4+x^2+1
constexpr unsigned kAesPoly = 0x11b;  // x^8+x^4+x^3+x+1

unsigned gf_mul(unsigned a, unsigned b, unsigned poly) {
    unsigned r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x100) a ^= poly;
    }
    return r;
}

unsigned gf_inv(unsigned a, unsigned poly) {
    for (unsigned b = 1; b < 256; ++b)
        if (gf_mul(a, b, poly) == 1) return b;
    return 0;  // zero to zero
}

// A linear map on bytes, by the images of the 8 unit vectors.
struct Lin {
    uint8_t col[8];
    uint8_t operator()(unsigned x) const {
        unsigned r = 0;
        for (int j = 0; j < 8; ++j)
            if ((x >> j) & 1) r ^= col[j];
        return static_cast<uint8_t>(r);
    }
};

template <typename F>
Lin lin_of(F f) {
    Lin m{};
    for (int j = 0; j < 8; ++j) m.col[j] = static_cast<uint8_t>(f(1u << j));
    return m;
}

Lin inverse(const Lin &m) {
    uint8_t inv[256] = {};
    for (unsigned x = 0; x < 256; ++x) inv[m(x)] = static_cast<uint8_t>(x);
    return lin_of([&](unsigned y) { return inv[y]; });
}

// The matrix operand of GF2P8AFFINEQB: byte 7 - i is row i, bit j of row i
// is bit i of the image of bit j.
uint64_t gfni_matrix(const Lin &m) {
    uint64_t q = 0;
    for (int i = 0; i < 8; ++i) {
        unsigned row = 0;
        for (int j = 0; j < 8; ++j) row |= ((m.col[j] >> i) & 1u) << j;
        q |= uint64_t{row} << (8 * (7 - i));
    }
    return q;
}

// GF2P8AFFINEQB on one byte, as the instruction reference defines it.
uint8_t gfni_affine(uint64_t q, unsigned x, uint8_t c) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned row = static_cast<unsigned>(q >> (8 * (7 - i))) & 0xff;
        r |= static_cast<unsigned>(__builtin_popcount(row & x) & 1) << i;
    }
    return static_cast<uint8_t>(r ^ c);
}

uint8_t rotl8(unsigned x, int n) { return static_cast<uint8_t>((x << n | x >> (8 - n)) & 0xff); }

unsigned sbox_table(unsigned x) { return mvt::sm4::SboxTable[x >> 4][x & 15]; }

struct Maps {
    Lin a, phi, m1, m2, m1inv;
    uint8_t c1;
};

Maps derive() {
    Maps d;
    // A: the circulant matrix of 0xa7, row i the constant rotated left by i.
    d.a = lin_of([](unsigned x) {
        unsigned r = 0;
        for (int i = 0; i < 8; ++i) r |= static_cast<unsigned>(__builtin_popcount(rotl8(0xa7, i) & x) & 1) << i;
        return r;
    });
    // phi: the field isomorphism sending x to 0x23.
    uint8_t powers[8];
    powers[0] = 1;
    for (int k = 1; k < 8; ++k) powers[k] = static_cast<uint8_t>(gf_mul(powers[k - 1], 0x23, kAesPoly));
    for (int k = 0; k < 8; ++k) d.phi.col[k] = powers[k];
    const Lin phi_inv = inverse(d.phi);
    d.m1 = lin_of([&](unsigned x) { return d.phi(d.a(x)); });
    d.m2 = lin_of([&](unsigned z) { return d.a(phi_inv(z)); });
    d.m1inv = inverse(d.m1);
    d.c1 = d.phi(0xd3);
    return d;
}

TEST(Sm4GfniTables, DecompositionOfTheSbox) {
    const Maps d = derive();
    for (unsigned x = 0; x < 256; ++x) {
        // In the SM4 field, and through the isomorphism in the AES field.
        ASSERT_EQ(d.a(gf_inv(d.a(x) ^ 0xd3, kSm4Poly)) ^ 0xd3u, sbox_table(x)) << x;
        ASSERT_EQ(d.m2(gf_inv(d.m1(x) ^ d.c1, kAesPoly)) ^ 0xd3u, sbox_table(x)) << x;
    }
    // phi is a ring isomorphism.
    for (unsigned a = 0; a < 256; a += 7)
        for (unsigned b = 0; b < 256; b += 5)
            ASSERT_EQ(d.phi(gf_mul(a, b, kSm4Poly)), gf_mul(d.phi(a), d.phi(b), kAesPoly));
}

TEST(Sm4GfniTables, MatricesFromTheirDefinitions) {
    const Maps d = derive();
    EXPECT_EQ(tables::kM1, gfni_matrix(d.m1));
    EXPECT_EQ(tables::kM1Const, d.c1);
    EXPECT_EQ(tables::kM2, gfni_matrix(d.m2));
    EXPECT_EQ(tables::kM2Const, 0xd3);
    EXPECT_EQ(tables::kM1Inv, gfni_matrix(d.m1inv));
    // P, Q, R: M1 after the byte-wise maps of s = M2.z ^ 0xd3.
    const auto g0 = [](unsigned s) { return (s ^ s << 2) & 0xff; };
    const auto gb = [](unsigned s) { return (s >> 6 ^ s << 2) & 0xff; };
    const auto gc = [](unsigned s) { return (s >> 6 ^ s) & 0xff; };
    const struct {
        uint64_t matrix;
        uint8_t constant;
        unsigned (*g)(unsigned);
    } rows[] = {
        {tables::kP, tables::kPConst, +g0}, {tables::kQ, tables::kQConst, +gb}, {tables::kR, tables::kRConst, +gc}};
    for (const auto &r : rows) {
        EXPECT_EQ(r.matrix, gfni_matrix(lin_of([&](unsigned z) { return d.m1(r.g(d.m2(z))); })));
        EXPECT_EQ(r.constant, d.m1(r.g(0xd3)));
    }
    // E0..E3 of the key schedule.
    const auto e0 = [](unsigned s) { return s; };
    const auto e1 = [](unsigned s) { return (s << 5) & 0xff; };
    const auto e2 = [](unsigned s) { return (s >> 3 ^ s << 7) & 0xff; };
    const auto e3 = [](unsigned s) { return s >> 1; };
    const struct {
        uint64_t matrix;
        uint8_t constant;
        unsigned (*g)(unsigned);
    } keys[] = {{tables::kE0, tables::kE0Const, +e0},
                {tables::kE1, tables::kE1Const, +e1},
                {tables::kE2, tables::kE2Const, +e2},
                {tables::kE3, tables::kE3Const, +e3}};
    for (const auto &r : keys) {
        EXPECT_EQ(r.matrix, gfni_matrix(lin_of([&](unsigned z) { return d.m1(r.g(d.m2(z))); })));
        EXPECT_EQ(r.constant, d.m1(r.g(0xd3)));
    }
}

// The matrices as the instructions read them give the S-box, the round's
// P, Q, R sum to M1.L(S(x)) over the bytes of a word, and E0..E3 to
// M1.L'(S(x)).
TEST(Sm4GfniTables, InstructionSemanticsGiveTheRound) {
    const Maps d = derive();
    const auto sbox = [](unsigned x) {
        return gfni_affine(tables::kM2, gf_inv(gfni_affine(tables::kM1, x, tables::kM1Const), kAesPoly),
                           tables::kM2Const);
    };
    for (unsigned x = 0; x < 256; ++x) ASSERT_EQ(sbox(x), sbox_table(x)) << x;
    const auto rol = [](uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
    for (uint32_t w : {0x00000000u, 0x01234567u, 0x89abcdefu, 0xdeadbeefu, 0xffffffffu, 0x3e3e3e3eu}) {
        uint32_t s = 0, fp = 0, fq = 0, fr = 0, want = 0;
        for (int j = 0; j < 4; ++j) {
            const unsigned y = gfni_affine(tables::kM1, (w >> (8 * j)) & 0xff, tables::kM1Const);
            const unsigned z = gf_inv(y, kAesPoly);
            s |= uint32_t{sbox_table((w >> (8 * j)) & 0xff)} << (8 * j);
            fp |= uint32_t{gfni_affine(tables::kP, z, tables::kPConst)} << (8 * j);
            fq |= uint32_t{gfni_affine(tables::kQ, z, tables::kQConst)} << (8 * j);
            fr |= uint32_t{gfni_affine(tables::kR, z, tables::kRConst)} << (8 * j);
        }
        const uint32_t l = s ^ rol(s, 2) ^ rol(s, 10) ^ rol(s, 18) ^ rol(s, 24);
        for (int j = 0; j < 4; ++j) want |= uint32_t{d.m1((l >> (8 * j)) & 0xff)} << (8 * j);
        EXPECT_EQ(fp ^ rol(fq, 8) ^ rol(fq, 16) ^ rol(fr, 24), want) << std::hex << w;
        // The key schedule's L'.
        uint32_t e[4] = {}, want_key = 0;
        const uint64_t em[4] = {tables::kE0, tables::kE1, tables::kE2, tables::kE3};
        const uint8_t ec[4] = {tables::kE0Const, tables::kE1Const, tables::kE2Const, tables::kE3Const};
        for (int j = 0; j < 4; ++j) {
            const unsigned z = gf_inv(gfni_affine(tables::kM1, (w >> (8 * j)) & 0xff, tables::kM1Const), kAesPoly);
            for (int m = 0; m < 4; ++m) e[m] |= uint32_t{gfni_affine(em[m], z, ec[m])} << (8 * j);
        }
        const uint32_t lk = s ^ rol(s, 13) ^ rol(s, 23);
        for (int j = 0; j < 4; ++j) want_key |= uint32_t{d.m1((lk >> (8 * j)) & 0xff)} << (8 * j);
        EXPECT_EQ(e[0] ^ rol(e[1], 8) ^ rol(e[2], 16) ^ rol(e[3], 24), want_key) << std::hex << w;
    }
}

// ---------------------------------------------------------------------------
// AES-NI: AESENCLAST's SubBytes is Saes(y) = Aaes.inv(y) ^ 0x63, so
// S(x) = M2'.Saes(M1.x ^ 0x3e) ^ 0x6c with M2' = M2.Aaes^-1.

namespace aes = mvt::sm4::aesni::tables;

// The AES S-box's affine map (linear part): bit i is the parity of bits i,
// i+4, i+5, i+6, i+7 (mod 8).
unsigned aes_affine(unsigned y) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned b =
            (y >> i) ^ (y >> ((i + 4) % 8)) ^ (y >> ((i + 5) % 8)) ^ (y >> ((i + 6) % 8)) ^ (y >> ((i + 7) % 8));
        r |= (b & 1u) << i;
    }
    return r;
}

// f as nibble lookups: Lo[i] = f(i), Hi[i] = f(i << 4) ^ f(0).
template <typename F>
void expect_nibble_tables(const char *name, const uint8_t (&lo)[16], const uint8_t (&hi)[16], F f) {
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(lo[i], f(i)) << name << " Lo[" << i << "]";
        EXPECT_EQ(hi[i], f(i << 4) ^ f(0)) << name << " Hi[" << i << "]";
    }
}

TEST(Sm4AesniTables, NibbleTablesFromTheirDefinitions) {
    const Maps d = derive();
    const Lin aes_inv = inverse(lin_of(aes_affine));
    const Lin m2p = lin_of([&](unsigned z) { return d.m2(aes_inv(z)); });
    for (unsigned x = 0; x < 256; ++x) {
        const unsigned saes = aes_affine(gf_inv(d.m1(x) ^ 0x3eu, kAesPoly)) ^ 0x63u;
        ASSERT_EQ(m2p(saes) ^ 0x6cu, sbox_table(x)) << x;
    }
    const auto s_of = [&](unsigned z) { return static_cast<unsigned>(m2p(z) ^ 0x6cu); };
    const auto xtime = [](unsigned z) { return ((z << 1) ^ (z & 0x80 ? 0x1bu : 0u)) & 0xffu; };
    expect_nibble_tables("Pre", aes::kPreLo, aes::kPreHi, [&](unsigned x) { return d.m1(x) ^ 0x3eu; });
    expect_nibble_tables("Post", aes::kPostLo, aes::kPostHi, s_of);
    expect_nibble_tables("ToY", aes::kToYLo, aes::kToYHi, [&](unsigned x) { return unsigned{d.m1(x)}; });
    expect_nibble_tables("FromY", aes::kFromYLo, aes::kFromYHi, [&](unsigned y) { return unsigned{d.m1inv(y)}; });
    expect_nibble_tables("A", aes::kALo, aes::kAHi,
                         [&](unsigned z) { return unsigned{d.m1((s_of(z) ^ s_of(z) << 2) & 0xff)}; });
    const auto b_map = [&](unsigned z) { return unsigned{d.m1((s_of(z) >> 6 ^ s_of(z) << 2) & 0xff)}; };
    expect_nibble_tables("B", aes::kBLo, aes::kBHi, b_map);
    expect_nibble_tables("C", aes::kCLo, aes::kCHi,
                         [&](unsigned z) { return unsigned{d.m1((s_of(z) >> 6 ^ s_of(z)) & 0xff)}; });
    // E = M1.G0.M2' ^ B.xtime over the linear parts (B's table holds the
    // constant).
    expect_nibble_tables("E", aes::kELo, aes::kEHi, [&](unsigned z) {
        const unsigned s = m2p(z);
        return unsigned{d.m1((s ^ s << 2) & 0xff)} ^ b_map(xtime(z)) ^ b_map(0);
    });
    expect_nibble_tables("E0", aes::kE0Lo, aes::kE0Hi, [&](unsigned z) { return unsigned{d.m1(s_of(z))}; });
    expect_nibble_tables("E1", aes::kE1Lo, aes::kE1Hi,
                         [&](unsigned z) { return unsigned{d.m1((s_of(z) << 5) & 0xff)}; });
    expect_nibble_tables("E2", aes::kE2Lo, aes::kE2Hi,
                         [&](unsigned z) { return unsigned{d.m1((s_of(z) >> 3 ^ s_of(z) << 7) & 0xff)}; });
    expect_nibble_tables("E3", aes::kE3Lo, aes::kE3Hi, [&](unsigned z) { return unsigned{d.m1(s_of(z) >> 1)}; });
}

}  // namespace
