// The accelerated paths against the oracle and against the code they
// replace: the safegcd inverse modulo p and n (libgcrypt's invm, and the
// Fermat chains), the MULX/ADX products (the portable products), the
// assembly sums and differences (the portable ones), the table scans (AVX2,
// SSE2, word by word) and, with 32-bit limbs, the x86 assembly products and
// the special-form sums (the generic 32-bit code).
#include <gtest/gtest.h>

#include "oracle.h"
#include "sm2/curve/curve.h"
#include "sm2/curve/modinv.h"
#include "sm2/curve/point.h"
#include "support/cpu_guard.h"
#include "support/fermat_inverse.h"

namespace {

using namespace curve_test;
using mvt::curve::Fe;
using mvt::curve::Scalar;

// Edge values below both moduli or reduced by the test, as hex.
const char *const kInvEdges[] = {
    "00",
    "01",
    "02",
    "03",
    "FFFFFFFFFFFFFFFF",
    "010000000000000000",
    "8000000000000000000000000000000000000000000000000000000000000000",
    "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE",  // p - 1
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFD",  // p - 2
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122",  // n - 1
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54121",  // n - 2
    "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF0000000000000000FFFFFFFFFFFFFFFF",
    "5555555555555555555555555555555555555555555555555555555555555555",
};

Bytes32 reduce(const Bytes32 &x, const char *mod_hex) {
    Mpi xm(x), r, m(b32(mod_hex));
    gcry_mpi_mod(r.get(), xm.get(), m.get());
    return r.bytes();
}

class FastPathTest : public ::testing::Test {
protected:
    void SetUp() override { mvt_test::init_gcrypt(); }
};

// Big-endian bytes <-> little-endian limbs.
void load_limbs(uint64_t r[4], const Bytes32 &b) {
    for (int i = 0; i < 4; ++i) {
        r[i] = 0;
        for (int j = 0; j < 8; ++j) r[i] = (r[i] << 8) | b[(3 - i) * 8 + j];
    }
}
void store_limbs(Bytes32 &b, const uint64_t a[4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) b[(3 - i) * 8 + j] = static_cast<uint8_t>(a[i] >> (56 - 8 * j));
}

// modinv of a (< m) against libgcrypt's invm; 0 must give 0.
void expect_inverse(const Bytes32 &a, mvt::curve::Modulus m, const Mpi &mm) {
    uint64_t x[4], r[4];
    load_limbs(x, a);
    mvt::curve::modinv(r, x, m);
    Bytes32 got;
    store_limbs(got, r);
    Mpi am(a), want;
    if (gcry_mpi_cmp_ui(am.get(), 0) == 0) {
        ASSERT_EQ(hex(got), hex(Bytes32{}));
        return;
    }
    ASSERT_TRUE(gcry_mpi_invm(want.get(), am.get(), mm.get()));
    ASSERT_EQ(hex(got), hex(want.bytes())) << hex(a);
}

// Plain integers in, plain integers out, for both moduli.
TEST_F(FastPathTest, SafegcdMatchesGcryptInvm) {
    struct Mod {
        const char *hex;
        mvt::curve::Modulus m;
    } mods[] = {{kPHex, mvt::curve::Modulus::kPrimeP}, {kNHex, mvt::curve::Modulus::kOrderN}};
    for (const Mod &mod : mods) {
        Values vals(0x73616665ULL + static_cast<uint64_t>(mod.m));
        Mpi mm(b32(mod.hex));
        const int edges = static_cast<int>(sizeof kInvEdges / sizeof kInvEdges[0]);
        for (int i = 0; i < 4000; ++i) {
            Bytes32 a = reduce(i < edges ? b32(kInvEdges[i]) : vals.next(), mod.hex);
            ASSERT_NO_FATAL_FAILURE(expect_inverse(a, mod.m, mm)) << mod.hex;
        }
    }
}

// Divsteps from delta = 1/2 until g = 0 (the variant the inversion runs), on
// libgcrypt's signed MPIs: the count its fixed 590 steps must cover.
int divsteps_to_zero(const char *mod_hex, const Bytes32 &x) {
    Mpi f(b32(mod_hex)), g(x), t;
    long zeta = -1;
    int n = 0;
    for (; gcry_mpi_cmp_ui(g.get(), 0) != 0; ++n) {
        const bool odd = gcry_mpi_test_bit(g.get(), 0);
        if (zeta < 0 && odd) {
            gcry_mpi_sub(t.get(), g.get(), f.get());
            gcry_mpi_set(f.get(), g.get());
            gcry_mpi_set(g.get(), t.get());
            zeta = -zeta - 2;
        } else {
            if (odd) gcry_mpi_add(g.get(), g.get(), f.get());
            zeta -= 1;
        }
        gcry_mpi_rshift(g.get(), g.get(), 1);  // even: exact, sign kept
    }
    return n;
}

// Bits lo .. hi - 1 set.
Bytes32 bit_run(int lo, int hi) {
    Bytes32 r{};
    for (int k = lo; k < hi; ++k) r[31 - k / 8] |= static_cast<uint8_t>(1u << (k % 8));
    return r;
}

// The inputs needing the most divsteps that a search found (random inputs
// need about 510 to 530), with their counts as divsteps_to_zero gives them:
// from random starts, one or two bits flipped at a time while the count did
// not drop. All lie below both moduli.
struct SlowInput {
    const char *mod_hex, *hex;
    int steps;
};
const SlowInput kSlowInputs[] = {
    {kPHex, "0D30B0FCA18BF65C3A380291AF2AA8213534B04305AD87D30369975F7BEA66E2", 537},
    {kPHex, "3BB063FBFB242135A178A87C0832691F13CCAEFEA1E0E91745B3F990096D96F8", 538},
    {kPHex, "C3A4831F3E327E8267019FDDE91F8A092ED6AE08980119A208105854CDD26556", 540},
    {kNHex, "F69D93E51C1A240E8F710FDF32EB6F10E64DAA4B0FD0A42FDDEE2F814C99D17C", 537},
    {kNHex, "FE4C0EE46CA429B97ED0886B8433A545C9EE47321D607F7CCDDA828549A3710D", 538},
    {kNHex, "2C35459913A0539A4FEB394FF1519146A5E3DCA82FB0477F2B378DD3711227D8", 542},
};

// Shaped inputs against libgcrypt's invm for both moduli: powers of two, runs
// of ones from bit 0 (2^k - 1), m - 2^k, runs of ones between zeros, and the
// slow inputs; each reduced modulo m, 0 giving 0.
TEST_F(FastPathTest, SafegcdShapedInputsMatchGcryptInvm) {
    struct Mod {
        const char *hex;
        mvt::curve::Modulus m;
    } mods[] = {{kPHex, mvt::curve::Modulus::kPrimeP}, {kNHex, mvt::curve::Modulus::kOrderN}};
    for (const Mod &mod : mods) {
        Mpi mm(b32(mod.hex));
        std::vector<Bytes32> inputs;
        for (int k = 0; k < 256; ++k) {
            inputs.push_back(bit_run(k, k + 1));
            inputs.push_back(bit_run(0, k + 1));
            Mpi pow(bit_run(k, k + 1)), diff;
            gcry_mpi_sub(diff.get(), mm.get(), pow.get());
            inputs.push_back(diff.bytes());
        }
        for (int len : {2, 8, 31, 32, 33, 62, 64, 100, 128, 190, 224})
            for (int lo = 0; lo + len <= 256; lo += 29) inputs.push_back(bit_run(lo, lo + len));
        for (const SlowInput &s : kSlowInputs) {
            if (std::string(s.mod_hex) != mod.hex) continue;
            inputs.push_back(b32(s.hex));
            EXPECT_EQ(divsteps_to_zero(s.mod_hex, b32(s.hex)), s.steps) << s.hex;
        }
        for (const Bytes32 &raw : inputs) {
            const Bytes32 a = reduce(raw, mod.hex);
            ASSERT_NO_FATAL_FAILURE(expect_inverse(a, mod.m, mm)) << mod.hex;
        }
    }
    // The reference count on known inputs: 1 and m - 1 modulo p.
    EXPECT_EQ(divsteps_to_zero(kPHex, b32("01")), 513);
    EXPECT_EQ(divsteps_to_zero(kPHex, b32(kInvEdges[8])), 515);
}

// The public inverses (whatever algorithm they use) equal the Fermat chains.
TEST_F(FastPathTest, InversesEqualFermatChains) {
    Values vals(0x6665726dULL);
    for (int i = 0; i < 300; ++i) {
        Bytes32 a = reduce(vals.next(), kNHex), b = reduce(vals.next(), kPHex);
        Scalar s, s1, s2;
        ASSERT_TRUE(mvt::curve::scalar_from_bytes(s, a.data()));
        mvt::curve::scalar_inverse(s1, s);
        mvt_test::scalar_inverse_fermat(s2, s);
        ASSERT_EQ(mvt::curve::scalar_equal(s1, s2), ~uint64_t{0}) << hex(a);
        Fe f, f1, f2;
        ASSERT_TRUE(mvt::curve::fe_from_bytes(f, b.data()));
        mvt::curve::fe_inv(f1, f);
        mvt_test::fe_inv_fermat(f2, f);
        ASSERT_EQ(mvt::curve::fe_equal(f1, f2), ~uint64_t{0}) << hex(b);
    }
}

// Every x86-64 build with the 64-bit limbs carries the MULX/ADX products,
// the MinGW-w64 one for Windows included (the inline assembly binds its
// registers through the compiler, so the Windows x64 ABI needs nothing else),
// and takes them whenever the processor has BMI2 and ADX.
TEST_F(FastPathTest, X86_64BuildsCarryTheAdxProducts) {
#if defined(__x86_64__) && defined(MVT_CURVE_LIMB64)
#if defined(MVT_CURVE_ADX)
    const bool have =
        (mvt::cpu::test_seam::detected() & (mvt::cpu::kBmi2 | mvt::cpu::kAdx)) == (mvt::cpu::kBmi2 | mvt::cpu::kAdx);
    EXPECT_EQ(mvt::curve::field_detail::use_adx(), have);
    {
        mvt_test::CpuFeaturesOff off(mvt::cpu::kAdx);
        EXPECT_FALSE(mvt::curve::field_detail::use_adx());
    }
#else
    ADD_FAILURE() << "an x86-64 build without the MULX/ADX products";
#endif
#else
    GTEST_SKIP() << "not an x86-64 build with 64-bit limbs";
#endif
}

#if defined(MVT_CURVE_ADX)
// Runs f with the portable products forced, restoring the detected choice.
template <class F>
void portable(F f) {
    mvt_test::CpuFeaturesOff off(mvt::cpu::kAdx);
    f();
}

TEST_F(FastPathTest, AdxAndPortableProductsAgree) {
    if (!mvt::curve::field_detail::use_adx()) GTEST_SKIP() << "no BMI2/ADX on this processor";
    Values vals(0x616478ULL);
    const int edges = static_cast<int>(sizeof kInvEdges / sizeof kInvEdges[0]);
    for (int i = 0; i < 3000; ++i) {
        Bytes32 a = reduce(i < edges * edges ? b32(kInvEdges[i % edges]) : vals.next(), kPHex);
        Bytes32 b = reduce(i < edges * edges ? b32(kInvEdges[i / edges]) : vals.next(), kPHex);
        Fe fa, fb, m1, m2, s1, s2;
        ASSERT_TRUE(mvt::curve::fe_from_bytes(fa, a.data()));
        ASSERT_TRUE(mvt::curve::fe_from_bytes(fb, b.data()));
        mvt::curve::fe_mul(m1, fa, fb);
        mvt::curve::fe_sqr(s1, fa);
        portable([&] {
            mvt::curve::fe_mul(m2, fa, fb);
            mvt::curve::fe_sqr(s2, fa);
        });
        ASSERT_EQ(mvt::curve::fe_equal(m1, m2), ~uint64_t{0}) << hex(a) << " " << hex(b);
        ASSERT_EQ(mvt::curve::fe_equal(s1, s2), ~uint64_t{0}) << hex(a);
        Bytes32 c = reduce(a, kNHex), d = reduce(b, kNHex);
        Scalar sc, sd, p1, p2;
        ASSERT_TRUE(mvt::curve::scalar_from_bytes(sc, c.data()));
        ASSERT_TRUE(mvt::curve::scalar_from_bytes(sd, d.data()));
        mvt::curve::scalar_mul(p1, sc, sd);
        portable([&] { mvt::curve::scalar_mul(p2, sc, sd); });
        ASSERT_EQ(mvt::curve::scalar_equal(p1, p2), ~uint64_t{0}) << hex(c) << " " << hex(d);
    }
    // A whole scalar multiplication on the portable path gives the same point.
    Scalar k;
    mvt::curve::scalar_reduce_bytes(k, b32(kInvEdges[13]).data());
    mvt::curve::JacobianPoint j1, j2;
    mvt::curve::base_mul(j1, k);
    portable([&] { mvt::curve::base_mul(j2, k); });
    Bytes32 x1, y1, x2, y2;
    ASSERT_TRUE(mvt::curve::point_to_bytes(x1.data(), y1.data(), j1));
    ASSERT_TRUE(mvt::curve::point_to_bytes(x2.data(), y2.data(), j2));
    EXPECT_EQ(hex(x1), hex(x2));
    EXPECT_EQ(hex(y1), hex(y2));
}
#endif

#if defined(MVT_CURVE_ADX)
// The assembly fe_add / fe_sub / fe_neg against the portable limb code, on
// stored limbs (no Montgomery conversion in between, so the edge values are
// the limb patterns themselves: sums of exactly p, 2^256 and 2p - 2).
TEST_F(FastPathTest, AsmSumsMatchPortable) {
    namespace fd = mvt::curve::field_detail;
    const char *const raw[] = {
        "00",
        "01",
        "02",
        "FFFFFFFFFFFFFFFF",
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
        "8000000000000000000000000000000000000000000000000000000000000000",
        "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE",  // p - 1
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFD",  // p - 2
        "0000000100000000000000000000000000000000FFFFFFFF0000000000000001",  // 2^256 - p
        "FFFFFFFDFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE00000001FFFFFFFFFFFFFFFE",  // p - (2^256 - p)
        "FFFFFFFEFFFFFFFF000000000000000000000000000000000000000000000000",
        "00000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF",
    };
    const int nraw = static_cast<int>(sizeof raw / sizeof raw[0]);
    Values vals(0x73756dULL);
    for (int i = 0; i < nraw * nraw + 3000; ++i) {
        Bytes32 ab = i < nraw * nraw ? b32(raw[i % nraw]) : reduce(vals.next(), kPHex);
        Bytes32 bb = i < nraw * nraw ? b32(raw[i / nraw]) : reduce(vals.next(), kPHex);
        Fe a, b, r1, r2;
        mvt::curve::limb::load_be(a.v, ab.data());
        mvt::curve::limb::load_be(b.v, bb.data());
        const uint64_t zero[4] = {0, 0, 0, 0};
        mvt::curve::fe_add(r1, a, b);
        mvt::curve::limb::mod_add(r2.v, a.v, b.v, fd::kP);
        ASSERT_EQ(mvt::curve::fe_equal(r1, r2), ~uint64_t{0}) << "add " << hex(ab) << " " << hex(bb);
        mvt::curve::fe_sub(r1, a, b);
        mvt::curve::limb::mod_sub(r2.v, a.v, b.v, fd::kP);
        ASSERT_EQ(mvt::curve::fe_equal(r1, r2), ~uint64_t{0}) << "sub " << hex(ab) << " " << hex(bb);
        mvt::curve::fe_neg(r1, a);
        mvt::curve::limb::mod_sub(r2.v, zero, a.v, fd::kP);
        ASSERT_EQ(mvt::curve::fe_equal(r1, r2), ~uint64_t{0}) << "neg " << hex(ab);
    }
}
#endif

#if defined(MVT_CURVE_ADX)
// The MULX/ADX products and squares on stored limbs (a b / 2^256 mod p, no
// conversion in between) against libgcrypt and the portable code: operands
// whose limbs make the reduction's multipliers zero or all-ones or leave a
// carry for the top limb, p - 1 by itself, and the result written over an
// operand.
TEST_F(FastPathTest, AdxProductsOnStoredLimbsMatchGcrypt) {
    namespace fd = mvt::curve::field_detail;
    if (!fd::use_adx()) GTEST_SKIP() << "no BMI2/ADX on this processor";
    const char *const raw[] = {
        "00",
        "01",
        "02",
        "0100000000",
        "FFFFFFFFFFFFFFFF",
        "010000000000000000",
        "01000000000000000000000000000000000000000000000000",
        "8000000000000000000000000000000000000000000000000000000000000000",
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFE",  // p - 1
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFD",  // p - 2
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000000",
        "0000000100000000000000000000000000000000FFFFFFFF0000000000000001",  // 2^256 mod p
        "FFFFFFFE00000000FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF00000000",
        "00000000FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF00000000FFFFFFFF",
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF0000000000000000FFFFFFFFFFFFFFFF",
    };
    const int nraw = static_cast<int>(sizeof raw / sizeof raw[0]);
    Mpi pm(b32(kPHex)), rinv, r256(b32(raw[11]));
    ASSERT_TRUE(gcry_mpi_invm(rinv.get(), r256.get(), pm.get()));
    // a b / 2^256 mod p by libgcrypt, as big-endian hex.
    auto want = [&](const Bytes32 &x, const Bytes32 &y) {
        Mpi xm(x), ym(y), t, r;
        gcry_mpi_mulm(t.get(), xm.get(), ym.get(), pm.get());
        gcry_mpi_mulm(r.get(), t.get(), rinv.get(), pm.get());
        return hex(r.bytes());
    };
    Values vals(0x6d756c6cULL);
    for (int i = 0; i < nraw * nraw + 2000; ++i) {
        Bytes32 ab = i < nraw * nraw ? b32(raw[i % nraw]) : reduce(vals.next(), kPHex);
        Bytes32 bb = i < nraw * nraw ? b32(raw[i / nraw]) : reduce(vals.next(), kPHex);
        Fe a, b, m1, m2, s1, s2;
        mvt::curve::limb::load_be(a.v, ab.data());
        mvt::curve::limb::load_be(b.v, bb.data());
        mvt::curve::fe_mul(m1, a, b);
        mvt::curve::fe_sqr(s1, a);
        fd::fe_mul_generic(m2, a, b);
        fd::fe_sqr_generic(s2, a);
        Bytes32 got;
        mvt::curve::limb::store_be(got.data(), m1.v);
        ASSERT_EQ(hex(got), want(ab, bb)) << "mul " << hex(ab) << " " << hex(bb);
        ASSERT_EQ(mvt::curve::fe_equal(m1, m2), ~uint64_t{0}) << "mul " << hex(ab) << " " << hex(bb);
        mvt::curve::limb::store_be(got.data(), s1.v);
        ASSERT_EQ(hex(got), want(ab, ab)) << "sqr " << hex(ab);
        ASSERT_EQ(mvt::curve::fe_equal(s1, s2), ~uint64_t{0}) << "sqr " << hex(ab);
        Fe c = a, d = b;
        mvt::curve::fe_mul(c, c, b);
        mvt::curve::fe_mul(d, a, d);
        ASSERT_EQ(mvt::curve::fe_equal(c, m1) & mvt::curve::fe_equal(d, m1), ~uint64_t{0}) << "aliased mul";
        c = a;
        mvt::curve::fe_sqr(c, c);
        ASSERT_EQ(mvt::curve::fe_equal(c, s1), ~uint64_t{0}) << "aliased sqr";
    }
}
#endif

// k G and k P with every table scan this processor has (each forced by
// switching the wider ones off) give the points libgcrypt computes.
TEST_F(FastPathTest, EveryTableScanGivesTheSamePoints) {
    constexpr uint32_t kAvx512 = mvt::cpu::kAvx512f;
    const uint32_t configs[] = {0, kAvx512, kAvx512 | mvt::cpu::kAvx2, kAvx512 | mvt::cpu::kAvx2 | mvt::cpu::kSse2};
    GcryCurve gc;
    Values vals(0x7363616eULL);
    for (int i = 0; i < 8; ++i) {
        const Bytes32 kb = reduce(i == 0 ? b32(kInvEdges[10]) : vals.next(), kNHex);
        Scalar k;
        ASSERT_TRUE(mvt::curve::scalar_from_bytes(k, kb.data()));
        Bytes32 want_x, want_y;  // k G
        ASSERT_TRUE(gc.mul(want_x, want_y, kb));
        for (uint32_t off : configs) {
            SCOPED_TRACE(testing::Message() << "features off " << off << ", k = " << hex(kb));
            mvt_test::CpuFeaturesOff guard(off);
            mvt::curve::JacobianPoint kg, kp;
            mvt::curve::base_mul(kg, k);
            mvt::curve::point_mul(kp, mvt::curve::generator(), k);
            Bytes32 x1, y1, x2, y2;
            ASSERT_TRUE(mvt::curve::point_to_bytes(x1.data(), y1.data(), kg));
            ASSERT_TRUE(mvt::curve::point_to_bytes(x2.data(), y2.data(), kp));
            EXPECT_EQ(hex(x1), hex(want_x));
            EXPECT_EQ(hex(y1), hex(want_y));
            EXPECT_EQ(hex(x2), hex(want_x));
            EXPECT_EQ(hex(y2), hex(want_y));
        }
    }
}

#if defined(MVT_CURVE_LIMB32) && defined(MVT_CURVE_X86_32)
// The assembly products and the reduction by the form of p against the
// generic 32-bit code: limb32.h's column products with the C++ reduction,
// and the generic modular sums; on values below p, edges first.
TEST_F(FastPathTest, X86WordProductsMatchPortable) {
    namespace fd = mvt::curve::field_detail;
    namespace l32 = mvt::curve::limb32;
    const int edges = static_cast<int>(sizeof kInvEdges / sizeof kInvEdges[0]);
    Values vals(0x783836ULL);
    for (int i = 0; i < edges * edges + 5000; ++i) {
        Bytes32 ab = reduce(i < edges * edges ? b32(kInvEdges[i % edges]) : vals.next(), kPHex);
        Bytes32 bb = reduce(i < edges * edges ? b32(kInvEdges[i / edges]) : vals.next(), kPHex);
        uint64_t a64[4], b64[4];
        mvt::curve::limb32::load_be(a64, ab.data());
        mvt::curve::limb32::load_be(b64, bb.data());
        uint32_t a[8], b[8], r1[8], r2[8];
        l32::split(a, a64);
        l32::split(b, b64);
        struct Case {
            const char *what;
            void (*fast)(uint32_t *, const uint32_t *, const uint32_t *);
            void (*slow)(uint32_t *, const uint32_t *, const uint32_t *);
        } cases[] = {
            {"mul", fd::mul_words, fd::mul_words_portable},
            {"sqr", [](uint32_t *r, const uint32_t *x, const uint32_t *) { fd::sqr_words(r, x); },
             [](uint32_t *r, const uint32_t *x, const uint32_t *) { fd::sqr_words_portable(r, x); }},
            {"add", fd::add_words,
             [](uint32_t *r, const uint32_t *x, const uint32_t *y) { l32::mod_add(r, x, y, fd::kP32); }},
            {"sub", fd::sub_words,
             [](uint32_t *r, const uint32_t *x, const uint32_t *y) { l32::mod_sub(r, x, y, fd::kP32); }},
        };
        for (const Case &c : cases) {
            c.fast(r1, a, b);
            c.slow(r2, a, b);
            for (int w = 0; w < 8; ++w) ASSERT_EQ(r1[w], r2[w]) << c.what << " " << hex(ab) << " " << hex(bb);
        }
    }
}
#endif

}  // namespace
