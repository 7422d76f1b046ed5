// ZelvoSM2Sign / ZelvoSM2Verify: the GB/T 32918.5 Annex A example through the
// random-scalar seam, the derived negative records, libgcrypt both ways, and
// the retry paths forced by constructed nonces.
#include <set>

#include "sm2_support.h"

namespace {

using namespace sm2t;

// tests/vectors/gm-vectors.json sm2-sign-recommended-gbt32918.5-A (GB/T 32918.5 Annex A).
const char kAnnexE[] = "f0b43e94ba45accaace692ed534382eb17e6ab5a19ce7b31f4486fdfc0d28640";
const char kAnnexK[] = "59276e27d506861a16680f3ad9c02dccef3cc1fa3cdbe4ce6d54b80deac1bc21";
const char kAnnexR[] = "f5a03b0648d2c4630eeac513e1bb81a15944da3827d5b74143ac7eaceee720b3";
const char kAnnexS[] = "b1b6aa29df212fd8763182bc0d421ca1bb9038fd1f7f42d4840b69c485bbc1aa";

TEST(Sm2Sign, AnnexAExampleWithFixedNonce) {
    FixedScalars seam({from_hex(kAnnexK)});
    Bytes rs = our_sign(from_hex(kAnnexE), from_hex(kAnnexD));
    EXPECT_EQ(seam.drawn(), 1u);
    EXPECT_EQ(to_hex(slice(rs, 0, 32)), kAnnexR);
    EXPECT_EQ(to_hex(slice(rs, 32, 32)), kAnnexS);
}

TEST(Sm2Verify, AnnexAExampleVerifies) {
    EXPECT_EQ(
        our_verify(from_hex(kAnnexE), from_hex(kAnnexR), from_hex(kAnnexS), from_hex(kAnnexPx), from_hex(kAnnexPy)), 1);
    EXPECT_TRUE(
        gc_verify(from_hex(kAnnexE), from_hex(kAnnexR), from_hex(kAnnexS), from_hex(kAnnexPx), from_hex(kAnnexPy)));
}

// tests/vectors/gm-vectors.json derived-sm2-verify-neg-* (derived from Annex A; r+n and s+n
// are 33-byte integers, refused as longer than 32 bytes).
TEST(Sm2Verify, DerivedNegativeRecords) {
    struct Case {
        const char *id, *r, *s;
    } cases[] = {
        {"r=0", "00", kAnnexS},
        {"s=0", kAnnexR, "00"},
        {"r=n", kN, kAnnexS},
        {"s=n", kAnnexR, kN},
        {"r+n", "01f5a03b0548d2c4630eeac513e1bb81a0cb48b9a3499bbc6c976872b628bc61d6", kAnnexS},
        {"s+n", kAnnexR, "01b1b6aa28df212fd8763182bc0d421ca12d941868414547ffd7c75dcdbf9102cd"},
        {"r+s=n (t=0)", kAnnexR, "0a5fc4f8b72d3b9cf1153aec1e447e5e18bf0532f9f04dea100f755c4aee2070"},
        {"s'=n-s", kAnnexR, "4e4955d520ded02789ce7d43f2bde35db673a66e0246c256cfb08a44b4197f79"},
        {"r'=n-r", "0a5fc4f8b72d3b9cf1153aec1e447e5e18bf0532f9f04dea100f755c4aee2070", kAnnexS},
        {"swap(r,s)", kAnnexS, kAnnexR},
        {"r all ones", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", kAnnexS},
        {"s all ones", kAnnexR, "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(our_verify(from_hex(kAnnexE), from_hex(c.r), from_hex(c.s), from_hex(kAnnexPx), from_hex(kAnnexPy)),
                  0)
            << c.id;
    }
    // The r + s = n record really has t = 0.
    EXPECT_EQ(mod_n(from_hex(kAnnexR), from_hex(cases[6].s), '+'), Bytes(32, 0));
}

TEST(Sm2Verify, WrongIdentityFails) {
    // derived-sm2-verify-neg-wrong-ID: e recomputed under another identity.
    Bytes e(32);
    const char id[] = "ALICE123@YAHOO.COM", msg[] = "message digest";
    Bytes x = from_hex(kAnnexPx), y = from_hex(kAnnexPy);
    ASSERT_EQ(sm3_e((unsigned char *)id, 18, x.data(), 32, y.data(), 32, (unsigned char *)msg, 14, e.data()), 0);
    EXPECT_EQ(our_verify(e, from_hex(kAnnexR), from_hex(kAnnexS), x, y), 0);
}

TEST(Sm2Verify, AnyChangedByteFails) {
    Bytes e = from_hex(kAnnexE), r = from_hex(kAnnexR), s = from_hex(kAnnexS), x = from_hex(kAnnexPx),
          y = from_hex(kAnnexPy);
    Bytes *fields[] = {&e, &r, &s, &x, &y};
    const char *names[] = {"e", "r", "s", "xA", "yA"};
    for (int f = 0; f < 5; ++f) {
        for (std::size_t i = 0; i < 32; ++i) {
            for (uint8_t bit : {uint8_t{0x01}, uint8_t{0x80}}) {
                (*fields[f])[i] ^= bit;
                EXPECT_EQ(our_verify(e, r, s, x, y), 0) << names[f] << " byte " << i;
                (*fields[f])[i] ^= bit;
            }
        }
    }
    EXPECT_EQ(our_verify(e, r, s, x, y), 1);
}

TEST(Sm2Verify, PublicKeyNotAPointFails) {
    Bytes e = from_hex(kAnnexE), r = from_hex(kAnnexR), s = from_hex(kAnnexS), x = from_hex(kAnnexPx),
          y = from_hex(kAnnexPy);
    // y + p: the same residue, but a coordinate >= p is not a point.
    Bytes p = from_hex(kP);
    Mpi ym(y), pm(p), sum;
    gcry_mpi_add(sum.m, ym.m, pm.m);
    unsigned char buf[40];
    size_t len = 0;
    gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &len, sum.m);
    if (len == 32) {  // y + p < 2^256
        EXPECT_EQ(our_verify(e, r, s, x, Bytes(buf, buf + 32)), 0);
    }
    EXPECT_EQ(our_verify(e, r, s, x, Bytes(32, 0)), 0);
    EXPECT_EQ(our_verify(e, r, s, Bytes(32, 0), Bytes(32, 0)), 0);
    EXPECT_EQ(our_verify(e, r, s, p, y), 0);
    // Lengths above 32 are refused, even with a leading zero byte.
    EXPECT_EQ(our_verify(e, r, s, concat(Bytes{0}, x), y), 0);
    EXPECT_EQ(our_verify(concat(Bytes{0}, e), r, s, x, y), 0);
}

TEST(Sm2Verify, ShortIntegersReadAsTheSameValues) {
    // A signature with r < 2^248 and s < 2^240 by construction: with k fixed,
    // e = (r - x1) mod n gives r, and d = (k - s) / (s + r) gives s.
    GcCurve gc;
    Bytes k = from_hex(kAnnexK), zero(32, 0);
    Bytes r_target = from_hex("00d1e2f30415263748596a7b8c9daebfc0d1e2f30415263748596a7b8c9daebf");
    Bytes s_target = from_hex("0000a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e");
    Bytes x1 = slice(gc.mul(k), 0, 32);
    Bytes e = mod_n(r_target, mod_n(x1, zero, '+'), '-');
    Bytes d = mod_n(mod_n(k, s_target, '-'), mod_n(s_target, r_target, '+'), '/');
    Bytes pub = gc.mul(d), x = slice(pub, 0, 32), y = slice(pub, 32, 32);
    FixedScalars seam({k});
    Bytes rs = our_sign(e, d);
    ASSERT_EQ(rs, concat(r_target, s_target));  // still 32 bytes each
    EXPECT_EQ(our_verify(e, slice(r_target, 1, 31), slice(s_target, 2, 30), x, y), 1);
    EXPECT_EQ(our_verify(e, r_target, s_target, x, y), 1);
    EXPECT_TRUE(gc_verify(e, r_target, s_target, x, y));
    // Leading zeros of e, xA and yA dropped or not: the same integers.
    std::size_t ez = 0, xz = 0, yz = 0;
    while (ez < 32 && e[ez] == 0) ++ez;
    while (xz < 32 && x[xz] == 0) ++xz;
    while (yz < 32 && y[yz] == 0) ++yz;
    EXPECT_EQ(our_verify(slice(e, ez, 32 - ez), r_target, s_target, slice(x, xz, 32 - xz), slice(y, yz, 32 - yz)), 1);
}

TEST(Sm2Verify, SumAtInfinityVerifiesNothing) {
    // s*G + t*PA = O when s + (r + s)*d = 0, that is s = -r*d / (1 + d). The
    // point has no x1': neither e = r (what reading x1' as 0 would accept)
    // nor any other e verifies.
    Bytes d = from_hex(kAnnexD), r = from_hex("1122334455667788990011223344556677889900112233445566778899001122");
    Bytes zero(32, 0), one{1};
    Bytes s = mod_n(zero, mod_n(mod_n(r, d, '*'), mod_n(d, one, '+'), '/'), '-');
    Bytes x = from_hex(kAnnexPx), y = from_hex(kAnnexPy);
    EXPECT_EQ(our_verify(r, r, s, x, y), 0);
    EXPECT_EQ(our_verify(mod_n(r, one, '+'), r, s, x, y), 0);
}

TEST(Sm2Verify, XCoordinateAtOrAboveN) {
    // A point Q with n <= xQ < p, reached as s*G + t*PA by choosing
    // PA = t^-1 * Q - (s / t) * G; then e = (r - xQ) mod n makes R = r.
    // Cross-checked with libgcrypt.
    GcCurve gc;
    Mpi p(kP), exp, rhs, y, t3, b(from_hex(Ecc256.b)), x(kN);
    gcry_mpi_add_ui(exp.m, p.m, 1);
    gcry_mpi_rshift(exp.m, exp.m, 2);  // (p + 1) / 4: square roots, p = 3 mod 4
    for (;; gcry_mpi_add_ui(x.m, x.m, 1)) {
        Mpi three;
        gcry_mpi_set_ui(three.m, 3);
        gcry_mpi_powm(rhs.m, x.m, three.m, p.m);  // x^3
        gcry_mpi_mulm(t3.m, x.m, three.m, p.m);
        gcry_mpi_subm(rhs.m, rhs.m, t3.m, p.m);
        gcry_mpi_addm(rhs.m, rhs.m, b.m, p.m);  // x^3 - 3x + b
        gcry_mpi_powm(y.m, rhs.m, exp.m, p.m);
        gcry_mpi_mulm(t3.m, y.m, y.m, p.m);
        if (gcry_mpi_cmp(t3.m, rhs.m) == 0) break;
    }
    Bytes qx = x.bytes32(), qy = y.bytes32();
    ASSERT_GE(to_hex(qx), std::string(kN));
    Bytes r = from_hex("05"), s = from_hex("07"), t = mod_n(r, s, '+'), zero(32, 0), one{1};
    Bytes a = mod_n(one, t, '/'), bneg = mod_n(zero, mod_n(s, t, '/'), '-');
    Bytes aq = gc.mul(a, qx, qy), bg = gc.mul(bneg);
    // PA = aQ + bG by libgcrypt's point addition.
    Bytes pa;
    {
        gcry_ctx_t ctx;
        ASSERT_EQ(gcry_mpi_ec_new(&ctx, nullptr, "sm2p256v1"), 0u);
        Mpi x1(slice(aq, 0, 32)), y1(slice(aq, 32, 32)), x2(slice(bg, 0, 32)), y2(slice(bg, 32, 32)), z;
        gcry_mpi_set_ui(z.m, 1);
        gcry_mpi_point_t p1 = gcry_mpi_point_new(0), p2 = gcry_mpi_point_new(0), sum = gcry_mpi_point_new(0);
        gcry_mpi_point_set(p1, x1.m, y1.m, z.m);
        gcry_mpi_point_set(p2, x2.m, y2.m, z.m);
        gcry_mpi_ec_add(sum, p1, p2, ctx);
        Mpi sx, sy;
        ASSERT_EQ(gcry_mpi_ec_get_affine(sx.m, sy.m, sum, ctx), 0);
        pa = concat(sx.bytes32(), sy.bytes32());
        gcry_mpi_point_release(p1);
        gcry_mpi_point_release(p2);
        gcry_mpi_point_release(sum);
        gcry_ctx_release(ctx);
    }
    Bytes e = mod_n(r, mod_n(qx, zero, '+'), '-');
    Bytes px = slice(pa, 0, 32), py = slice(pa, 32, 32);
    EXPECT_TRUE(gc_verify(e, r, s, px, py));
    EXPECT_EQ(our_verify(e, r, s, px, py), 1);
    // Any other e fails in both.
    Bytes e1 = mod_n(e, one, '+');
    EXPECT_FALSE(gc_verify(e1, r, s, px, py));
    EXPECT_EQ(our_verify(e1, r, s, px, py), 0);
}

TEST(Sm2Sign, SignaturesDifferAndVerify) {
    KeyPair k = our_keygen();
    Bytes e = mvt_test::pseudo_random_bytes(32, 7);
    std::set<std::string> seen;  // hex: gcc 12 warns falsely on sets of vectors
    for (int i = 0; i < 4; ++i) {
        Bytes rs = our_sign(e, k.d);
        EXPECT_EQ(our_verify(e, slice(rs, 0, 32), slice(rs, 32, 32), k.x, k.y), 1);
        seen.insert(to_hex(rs));
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST(Sm2Sign, OursVerifyInLibgcryptAndTheirsInOurs) {
    for (int i = 0; i < 6; ++i) {
        KeyPair k = our_keygen();
        Bytes e = mvt_test::pseudo_random_bytes(32, 100 + i);
        Bytes rs = our_sign(e, k.d);
        Bytes r = slice(rs, 0, 32), s = slice(rs, 32, 32);
        EXPECT_TRUE(gc_verify(e, r, s, k.x, k.y)) << i;
        Bytes gr, gs;
        ASSERT_TRUE(gc_sign(e, k.d, k.x, k.y, gr, gs)) << i;
        EXPECT_EQ(our_verify(e, gr, gs, k.x, k.y), 1) << i;  // r and s at libgcrypt's minimal length
        e[0] ^= 1;
        EXPECT_FALSE(gc_verify(e, r, s, k.x, k.y)) << i;
        EXPECT_EQ(our_verify(e, gr, gs, k.x, k.y), 0) << i;
    }
}

TEST(Sm2Sign, ForcedRetries) {
    // Nonces that fail, each followed by k1: the signature must be the one
    // k1 gives, by the defining formulas computed with libgcrypt.
    GcCurve gc;
    Bytes k0 = from_hex("1c2d3e4f5061728394a5b6c7d8e9fa0b1c2d3e4f5061728394a5b6c7d8e9fa0b");
    Bytes k1 = from_hex(kAnnexK);
    Bytes x1 = slice(gc.mul(k0), 0, 32), zero(32, 0);
    Bytes n_minus_x1 = mod_n(zero, mod_n(x1, zero, '+'), '-');
    struct Case {
        const char *name;
        Bytes e, d;
    } cases[] = {
        // r = (e + x1) mod n = 0.
        {"r = 0", n_minus_x1, from_hex(kAnnexD)},
        // r = n - k0, so r + k0 = n.
        {"r + k = n", mod_n(n_minus_x1, k0, '-'), from_hex(kAnnexD)},
        // d = k0 / r, so k0 - r*d = 0 and s = 0.
        {"s = 0", from_hex(kAnnexE), mod_n(k0, mod_n(from_hex(kAnnexE), mod_n(x1, zero, '+'), '+'), '/')},
    };
    for (const Case &c : cases) {
        FixedScalars seam({k0, k1});
        Bytes rs = our_sign(c.e, c.d);
        EXPECT_EQ(seam.drawn(), 2u) << c.name;
        Bytes r, s;
        expected_signature(c.e, c.d, k1, r, s);
        EXPECT_EQ(slice(rs, 0, 32), r) << c.name;
        EXPECT_EQ(slice(rs, 32, 32), s) << c.name;
        Bytes pub = gc.mul(c.d);
        EXPECT_EQ(our_verify(c.e, r, s, slice(pub, 0, 32), slice(pub, 32, 32)), 1) << c.name;
    }
    // The constructions hold: k0 alone would give those failures.
    Bytes r, s;
    expected_signature(cases[0].e, cases[0].d, k0, r, s);
    EXPECT_EQ(r, zero);
    expected_signature(cases[1].e, cases[1].d, k0, r, s);
    EXPECT_EQ(mod_n(r, k0, '+'), zero);
    expected_signature(cases[2].e, cases[2].d, k0, r, s);
    EXPECT_NE(r, zero);
    EXPECT_EQ(s, zero);
}

TEST(Sm2Sign, RefusedInputsLeaveZeroSignature) {
    Bytes nm1 = from_hex(kN), np1 = from_hex(kN);
    nm1[31] -= 1;
    np1[31] += 1;  // n ends in 0x23: no carry
    struct Case {
        const char *name;
        Bytes e, d;
    } cases[] = {
        {"1 + d = n", from_hex(kAnnexE), nm1},
        {"33-byte e", concat(Bytes{0}, from_hex(kAnnexE)), from_hex(kAnnexD)},
        {"33-byte d", from_hex(kAnnexE), concat(Bytes{0}, from_hex(kAnnexD))},
        // Keys outside [1, n - 2] are refused rather than read modulo n (d = n + 1
        // used to sign as d = 1, d = 0 with a key that is no key).
        {"d = 0", from_hex(kAnnexE), Bytes(32, 0)},
        {"d = 0 in no bytes", from_hex(kAnnexE), Bytes{}},
        {"d = n", from_hex(kAnnexE), from_hex(kN)},
        {"d = n + 1", from_hex(kAnnexE), np1},
        {"d = p", from_hex(kAnnexE), from_hex(kP)},
        {"d = 2^256 - 1", from_hex(kAnnexE), Bytes(32, 0xFF)},
    };
    for (const Case &c : cases) {
        FixedScalars seam({from_hex(kAnnexK)});
        Bytes rs = our_sign(c.e, c.d);
        EXPECT_EQ(rs, Bytes(64, 0)) << c.name;
        EXPECT_EQ(seam.drawn(), 0u) << c.name;
    }
}

TEST(Sm2Sign, KeysAtTheEndsOfTheRangeSign) {
    Bytes nm2 = from_hex(kN);
    nm2[31] -= 2;
    for (const Bytes &d : {Bytes{1}, nm2}) {
        Bytes rs = our_sign(from_hex(kAnnexE), d);
        ASSERT_NE(rs, Bytes(64, 0));
        Bytes pub = GcCurve().mul(d);
        EXPECT_EQ(
            our_verify(from_hex(kAnnexE), slice(rs, 0, 32), slice(rs, 32, 32), slice(pub, 0, 32), slice(pub, 32, 32)),
            1);
    }
}

TEST(Sm2Sign, ShortAndUnreducedDigestsAndKeys) {
    // e and d given in fewer bytes are the same integers; an e >= n is
    // reduced modulo n.
    Bytes d = from_hex("00c1b2a3948576695a4b3c2d1e0f00112233445566778899aabbccddeeff0011");
    Bytes e_short = from_hex("00000000000000000000000000000000000000000000000000000000000001ff");
    Bytes rs_long, rs_short;
    {
        FixedScalars seam({from_hex(kAnnexK)});
        rs_long = our_sign(e_short, d);
    }
    {
        FixedScalars seam({from_hex(kAnnexK)});
        rs_short = our_sign(Bytes{0x01, 0xff}, slice(d, 1, 31));
    }
    EXPECT_EQ(rs_long, rs_short);
    Bytes r, s;
    expected_signature(e_short, d, from_hex(kAnnexK), r, s);
    EXPECT_EQ(rs_long, concat(r, s));
    // e = all ones (>= n): reduced modulo n.
    Bytes e_big(32, 0xFF);
    FixedScalars seam({from_hex(kAnnexK)});
    Bytes rs = our_sign(e_big, d);
    expected_signature(e_big, d, from_hex(kAnnexK), r, s);
    EXPECT_EQ(rs, concat(r, s));
    Bytes pub = GcCurve().mul(d);
    EXPECT_EQ(our_verify(e_big, r, s, slice(pub, 0, 32), slice(pub, 32, 32)), 1);
}

}  // namespace
