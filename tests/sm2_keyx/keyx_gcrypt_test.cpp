// An independent computation of the exchange of GB/T 32918.3 with
// libgcrypt's arithmetic on sm2p256v1 and its SM3: with rA and rB fixed
// through the seam, RA, RB, U = V, KA, KB, SB, S1, SA and S2 must match.
// Also the points at infinity that make a step fail.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "sm2_keyx/keyx_support.h"
#include "support/gcrypt_env.h"

namespace {

using keyx_test::all_sentinel;
using keyx_test::Bytes;
using keyx_test::Exchange;
using keyx_test::FixedScalars;
using keyx_test::unwrapped;
using mvt_test::from_hex;
using mvt_test::to_hex;

// Owns one libgcrypt integer and releases it in the destructor. Copying is deleted because two
// objects with the same handle would release it twice.
struct Mpi {
    gcry_mpi_t m;
    // A handle passed in is taken over, not duplicated. Without one, a new integer with the value
    // zero is made, ready to be the result operand of a gcry_mpi call.
    explicit Mpi(gcry_mpi_t v = nullptr) : m(v ? v : gcry_mpi_new(0)) {}
    // Reads unsigned big-endian bytes. m starts as null because gcry_mpi_scan allocates the
    // integer itself, so one made beforehand would leak.
    explicit Mpi(const Bytes &be) : m(nullptr) {
        EXPECT_EQ(gcry_mpi_scan(&m, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr), 0u);
    }
    ~Mpi() { gcry_mpi_release(m); }
    Mpi(const Mpi &) = delete;
    Mpi &operator=(const Mpi &) = delete;
    // Releases the integer held so far before taking over v, so the one made by the default
    // constructor does not leak.
    void adopt(gcry_mpi_t v) {
        gcry_mpi_release(m);
        m = v;
    }
    // Fixed-width big-endian form. GCRYMPI_FMT_USG drops leading zero bytes, so the n printed
    // bytes are copied to the end of a zeroed buffer: the value 0x0102 prints as n = 2 bytes and
    // lands in out[30] and out[31]. The hashes below need this, since a shorter coordinate would
    // shift all that follows it.
    Bytes bytes32() const {
        Bytes out(32, 0);
        size_t n = 0;
        unsigned char buf[64];
        EXPECT_EQ(gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &n, m), 0u);
        EXPECT_LE(n, 32u);
        std::copy(buf, buf + n, out.end() - static_cast<std::ptrdiff_t>(n));
        return out;
    }
};

// Owns one libgcrypt point in the same way as Mpi owns an integer. The member initialiser
// allocates it, so a default Point can be passed at once as a result operand.
struct Point {
    gcry_mpi_point_t p = gcry_mpi_point_new(0);
    ~Point() { gcry_mpi_point_release(p); }
    Point() = default;
    Point(const Point &) = delete;
    Point &operator=(const Point &) = delete;
};

Bytes sm3(const Bytes &in) {
    Bytes d(32);
    gcry_md_hash_buffer(GCRY_MD_SM3, d.data(), in.data(), in.size());
    return d;
}

// Joins the parts in the order given; the hash inputs below depend on that order.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const Bytes &p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

// The curve and the formulas of GB/T 32918.3, in libgcrypt terms.
class Oracle {
public:
    // The parameters are fetched with the copy argument set to 1, so the members own what they
    // hold and must release it, independently of ctx_.
    Oracle() {
        mvt_test::init_gcrypt();
        EXPECT_EQ(gcry_mpi_ec_new(&ctx_, nullptr, "sm2p256v1"), 0u);
        n_.adopt(gcry_mpi_ec_get_mpi("n", ctx_, 1));
        a_.adopt(gcry_mpi_ec_get_mpi("a", ctx_, 1));
        b_.adopt(gcry_mpi_ec_get_mpi("b", ctx_, 1));
        p_.adopt(gcry_mpi_ec_get_mpi("p", ctx_, 1));
        // Point has no adopt(), so the handle allocated by the member initialiser is released by
        // hand before the generator replaces it.
        gcry_mpi_point_release(g_.p);
        g_.p = gcry_mpi_ec_get_point("g", ctx_, 1);
    }
    // This body runs before the members are destroyed, so n_, a_, b_, p_ and g_ outlive the
    // context. That works because they are copies.
    ~Oracle() { gcry_ctx_release(ctx_); }

    // A scalar in [1, n - 1] from 32 pseudo-random bytes.
    Bytes scalar(uint64_t seed) {
        Mpi v(mvt_test::pseudo_random_bytes(32, seed));
        Mpi n1;
        gcry_mpi_sub_ui(n1.m, n_.m, 1);
        // Modulo n - 1 gives 0 to n - 2, and adding 1 moves that to 1 to n - 1. A draw of exactly
        // n - 1 becomes 0 and then 1, so the key zero cannot come out.
        gcry_mpi_mod(v.m, v.m, n1.m);
        gcry_mpi_add_ui(v.m, v.m, 1);
        return v.bytes32();
    }

    // The result stays in projective form; affine() converts it and is also where a point at
    // infinity shows.
    void mul(Point &r, const Bytes &k, const Point &p) {
        Mpi km(k);
        gcry_mpi_ec_mul(r.p, km.m, p.p, ctx_);
    }
    void mul_g(Point &r, const Bytes &k) { mul(r, k, g_); }
    // False for the point at infinity.
    bool affine(Bytes &x, Bytes &y, const Point &p) {
        // x and y are assigned only after the conversion has succeeded, so a false return leaves
        // them as they were.
        Mpi xm, ym;
        if (gcry_mpi_ec_get_affine(xm.m, ym.m, p.p, ctx_) != 0) return false;
        x = xm.bytes32();
        y = ym.bytes32();
        return true;
    }
    // With z = 1 the projective coordinates equal the affine ones. Nothing here tests whether (x,
    // y) lies on the curve.
    void set(Point &p, const Bytes &x, const Bytes &y) {
        Mpi xm(x), ym(y), one;
        gcry_mpi_set_ui(one.m, 1);
        gcry_mpi_point_set(p.p, xm.m, ym.m, one.m);
    }

    // 2^127 + (x mod 2^127), on the integer.
    Bytes reduced_x(const Bytes &x) {
        Mpi v(x);
        // Clears bit 127 and all bits above it; bit 127 is then set again. For x = 2^128 + 5 this
        // leaves 5 and then gives 2^127 + 5.
        gcry_mpi_clear_highbit(v.m, 127);
        gcry_mpi_set_bit(v.m, 127);
        return v.bytes32();
    }
    // (d + x̄ r) mod n
    Bytes t(const Bytes &d, const Bytes &xbar, const Bytes &r) {
        Mpi dm(d), xm(xbar), rm(r), out;
        gcry_mpi_mulm(out.m, xm.m, rm.m, n_.m);
        gcry_mpi_addm(out.m, out.m, dm.m, n_.m);
        return out.bytes32();
    }
    // -(x̄ r) mod n: the private key that makes t zero.
    Bytes d_for_zero_t(const Bytes &xbar, const Bytes &r) {
        Mpi xm(xbar), rm(r), prod, out;
        gcry_mpi_mulm(prod.m, xm.m, rm.m, n_.m);
        // n minus the product, modulo n. Put into t() as d, it cancels x̄ r and leaves 0.
        gcry_mpi_subm(out.m, n_.m, prod.m, n_.m);
        return out.bytes32();
    }
    // [t](P + [x̄]R) as xQ || yQ; false for infinity.
    bool agreement(Bytes &q, const Bytes &t, const Bytes &px, const Bytes &py, const Bytes &xbar, const Bytes &rx,
                   const Bytes &ry) {
        Point p, r, xr, sum, out;
        set(p, px, py);
        set(r, rx, ry);
        mul(xr, xbar, r);
        // The sum comes first, so one multiplication by t is enough. If P and [x̄]R cancel, the
        // sum is already the point at infinity, its multiple is too, and affine() below returns
        // false. A zero t ends the same way.
        gcry_mpi_ec_add(sum.p, p.p, xr.p, ctx_);
        mul(out, t, sum);
        Bytes x, y;
        if (!affine(x, y, out)) return false;
        q = cat({x, y});
        return true;
    }
    // -[x̄]R: the public key that makes P + [x̄]R the point at infinity.
    void cancelling_key(Bytes &x, Bytes &y, const Bytes &xbar, const Bytes &rx, const Bytes &ry) {
        Point r, xr;
        set(r, rx, ry);
        mul(xr, xbar, r);
        ASSERT_TRUE(affine(x, y, xr));
        Mpi ym(y), neg;
        // The negative of (x, y) is (x, p - y), so x is kept and only y changes. The modulus is
        // the field prime p_, not the order n_ used for scalars.
        gcry_mpi_subm(neg.m, p_.m, ym.m, p_.m);
        y = neg.bytes32();
    }

    // The identity digest. The length prefix is the identity's size in bits as two big-endian
    // bytes: 16 bytes are 128 bits, 00 80, and 8191 bytes are 65528 bits, FF F8.
    Bytes z(const Bytes &id, const Bytes &x, const Bytes &y) {
        Bytes gx, gy;
        EXPECT_TRUE(affine(gx, gy, g_));
        const unsigned bits = static_cast<unsigned>(id.size() * 8);
        Bytes entl = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
        return sm3(cat({entl, id, a_.bytes32(), b_.bytes32(), gx, gy, x, y}));
    }
    // Hashes z with a 32-bit big-endian counter that starts at 1, then cuts the last block. For
    // klen = 100 four blocks give 128 bytes, cut to 100; for klen = 0 the loop does not run and
    // the key is empty.
    static Bytes kdf(const Bytes &z, std::size_t klen) {
        Bytes out;
        for (uint32_t ct = 1; out.size() < klen; ++ct) {
            Bytes d = sm3(cat({z, {uint8_t(ct >> 24), uint8_t(ct >> 16), uint8_t(ct >> 8), uint8_t(ct)}}));
            out.insert(out.end(), d.begin(), d.end());
        }
        out.resize(klen);
        return out;
    }

private:
    gcry_ctx_t ctx_ = nullptr;
    Mpi n_, a_, b_, p_;
    Point g_;
};

// The identities are plain pointers, so what they point to must outlive the suite. String literals
// do, and so does kLongestId, which is a constant at namespace scope.
struct Case {
    const char *id_a, *id_b;
    unsigned int klen;
    uint64_t seed;  // 0: the scalars of the GB/T 32918.5 example
};
// An identity as it is, or by its length when long.
std::string shown(const char *id) {
    const std::size_t n = std::strlen(id);
    if (n > 40) return std::to_string(n) + " bytes";
    std::string out(1, '"');
    out.append(id, n).push_back('"');
    return out;
}
// googletest prints the parameter of a failing case with this operator; without it the raw bytes
// of the struct would be shown.
std::ostream &operator<<(std::ostream &os, const Case &c) {
    return os << "ids " << shown(c.id_a) << ", " << shown(c.id_b) << ", klen " << c.klen << ", seed " << c.seed;
}

// ENTL's longest identity.
const std::string kLongestId(8191, 'L');

class KeyAgreementOracle : public testing::TestWithParam<Case> {};

// Computes every value of the exchange with Oracle first, then runs the library's four steps with
// the same keys and scalars and compares.
TEST_P(KeyAgreementOracle, StepsMatchLibgcrypt) {
    const Case c = GetParam();
    Oracle o;
    Bytes da, db, ra, rb;
    if (c.seed == 0) {
        da = from_hex("81eb26e941bb5af16df116495f90695272ae2cd63d6c4ae1678418be48230029");
        db = from_hex("785129917d45a9ea5437a59356b82338eaadda6ceb199088f14ae10defa229b5");
        ra = from_hex("d4de15474db74d06491c440d305e012400990f3e390c7e87153c12db2ea60bb3");
        rb = from_hex("7e07124814b309489125eaed101113164ebf0f3458c5bd88335c1f9d596243d6");
    } else {
        da = o.scalar(c.seed);
        db = o.scalar(c.seed + 1);
        ra = o.scalar(c.seed + 2);
        rb = o.scalar(c.seed + 3);
    }

    Exchange ex;
    ex.klen = c.klen;
    ex.a.d = da;
    ex.b.d = db;
    ex.a.id = Bytes(c.id_a, c.id_a + std::strlen(c.id_a));
    ex.b.id = Bytes(c.id_b, c.id_b + std::strlen(c.id_b));
    Point pa, pb, rap, rbp;
    o.mul_g(pa, da);
    o.mul_g(pb, db);
    o.mul_g(rap, ra);
    o.mul_g(rbp, rb);
    Bytes x1, y1, x2, y2;
    ASSERT_TRUE(o.affine(ex.a.x, ex.a.y, pa));
    ASSERT_TRUE(o.affine(ex.b.x, ex.b.y, pb));
    ASSERT_TRUE(o.affine(x1, y1, rap));
    ASSERT_TRUE(o.affine(x2, y2, rbp));

    const Bytes x1bar = o.reduced_x(x1), x2bar = o.reduced_x(x2);
    const Bytes ta = o.t(da, x1bar, ra), tb = o.t(db, x2bar, rb);
    Bytes u, v;
    // U is A's view, from tA with PB and RB; V is B's view, from tB with PA and RA. Their equality
    // checks the oracle against itself before the library is measured by it.
    ASSERT_TRUE(o.agreement(u, ta, ex.b.x, ex.b.y, x2bar, x2, y2));
    ASSERT_TRUE(o.agreement(v, tb, ex.a.x, ex.a.y, x1bar, x1, y1));
    ASSERT_EQ(u, v);
    const Bytes xu(u.begin(), u.begin() + 32), yu(u.begin() + 32, u.end());
    const Bytes za = o.z(ex.a.id, ex.a.x, ex.a.y), zb = o.z(ex.b.id, ex.b.x, ex.b.y);
    const Bytes k = Oracle::kdf(cat({xu, yu, za, zb}), c.klen);
    // The inner hash takes xU but not yU, which enters in the outer hash after a prefix byte: 0x02
    // for SB and S1, 0x03 for SA and S2.
    const Bytes inner = sm3(cat({xu, za, zb, x1, y1, x2, y2}));
    const Bytes s_b = sm3(cat({{0x02}, yu, inner})), s_a = sm3(cat({{0x03}, yu, inner}));

    {
        // The queue order matters: a1_3 draws rA first, then b1_9 draws rB.
        FixedScalars fixed({ra, rb});
        ex.run_all();
    }
    EXPECT_EQ(to_hex(ex.x1), to_hex(x1));
    EXPECT_EQ(to_hex(ex.y1), to_hex(y1));
    EXPECT_EQ(to_hex(ex.x2), to_hex(x2));
    EXPECT_EQ(to_hex(ex.y2), to_hex(y2));
    // After a refusal the buffers still hold the sentinel, so the comparisons below would only add
    // noise; the test stops here instead.
    ASSERT_EQ(ex.result_b, 1);
    ASSERT_EQ(ex.result_a, 1);
    EXPECT_EQ(to_hex(cat({unwrapped(ex.xv), unwrapped(ex.yv)})), to_hex(v));
    EXPECT_EQ(to_hex(ex.kb), to_hex(k));
    EXPECT_EQ(to_hex(ex.ka), to_hex(k));
    EXPECT_EQ(to_hex(ex.sb), to_hex(s_b));
    EXPECT_EQ(to_hex(ex.s1), to_hex(s_b));
    EXPECT_EQ(to_hex(ex.sa), to_hex(s_a));
    EXPECT_EQ(to_hex(ex.s2), to_hex(s_a));
}

// The key lengths cover 0, a single byte, lengths within one 32-byte block, exactly one block, and
// several blocks with a cut last one.
INSTANTIATE_TEST_SUITE_P(Exchanges, KeyAgreementOracle,
                         testing::Values(Case{"1234567812345678", "1234567812345678", 16, 0},
                                         Case{"1234567812345678", "1234567812345678", 100, 0}, Case{"", "bob", 32, 11},
                                         Case{"alice@example.org", "", 48, 23}, Case{"A", "1234567812345678", 1, 37},
                                         Case{"x", "y", 0, 41}, Case{kLongestId.c_str(), "BILL456@YAHOO.COM", 20, 59},
                                         Case{"", kLongestId.c_str(), 16, 61}));

// The points at infinity: a public key that cancels the other party's
// [x̄]R term, and a private key that makes t = 0 mod n. Each step refuses
// and writes none of its success-only outputs.
TEST(KeyAgreementInfinity, RefusedByTheStepThatMeetsIt) {
    Oracle o;
    const Bytes ra = o.scalar(101), rb = o.scalar(102);
    // Fills in a valid exchange with consistent key pairs, so that the one change a variant makes
    // is the only reason for a refusal.
    auto base = [&](Exchange &ex) {
        ex.a.d = o.scalar(103);
        ex.b.d = o.scalar(104);
        ex.a.id = ex.b.id = Bytes(16, '1');
        Point pa, pb;
        o.mul_g(pa, ex.a.d);
        o.mul_g(pb, ex.b.d);
        ASSERT_TRUE(o.affine(ex.a.x, ex.a.y, pa));
        ASSERT_TRUE(o.affine(ex.b.x, ex.b.y, pb));
    };
    Bytes x1, y1, x2, y2;
    {
        Point p;
        o.mul_g(p, ra);
        ASSERT_TRUE(o.affine(x1, y1, p));
        o.mul_g(p, rb);
        ASSERT_TRUE(o.affine(x2, y2, p));
    }

    // PA + [x̄1]RA = O also when tA = 0 (PA = [-x̄1 rA]G), and PB + [x̄2]RB = O
    // when tB = 0, so those cases fail at both parties.
    struct Variant {
        int expect_b, expect_a;  // -1: not checked
    };
    // Indexed by variant. In the third row B is expected to succeed, because the altered key is
    // B's own public key and the point B computes is made from PA and RA; A meets the infinity.
    const Variant variants[] = {{0, -1}, {0, 0}, {1, 0}, {0, 0}};
    for (int variant = 0; variant < 4; ++variant) {
        Exchange ex;
        base(ex);
        if (variant == 0) o.cancelling_key(ex.a.x, ex.a.y, o.reduced_x(x1), x1, y1);  // PA = -[x̄1]RA
        if (variant == 1) {                                                           // tB = 0
            // The public key is computed again from the new private key, so the pair stays
            // consistent and tB = 0 is the only thing wrong.
            ex.b.d = o.d_for_zero_t(o.reduced_x(x2), rb);
            Point pb;
            o.mul_g(pb, ex.b.d);
            ASSERT_TRUE(o.affine(ex.b.x, ex.b.y, pb));
        }
        if (variant == 2) o.cancelling_key(ex.b.x, ex.b.y, o.reduced_x(x2), x2, y2);  // PB = -[x̄2]RB
        if (variant == 3) {                                                           // tA = 0
            ex.a.d = o.d_for_zero_t(o.reduced_x(x1), ra);
            Point pa;
            o.mul_g(pa, ex.a.d);
            ASSERT_TRUE(o.affine(ex.a.x, ex.a.y, pa));
        }
        // Made anew in each round, because a1_3 and b1_9 use up the queued scalars.
        FixedScalars fixed({ra, rb});
        ex.a1_3();
        ex.b1_9();
        EXPECT_EQ(ex.result_b, variants[variant].expect_b) << variant;
        EXPECT_EQ(to_hex(ex.x2), to_hex(x2)) << "RB is written before the tests";
        if (ex.result_b == 0) {
            EXPECT_TRUE(all_sentinel(ex.kb));
            EXPECT_TRUE(all_sentinel(ex.sb));
            EXPECT_TRUE(all_sentinel(ex.xv));
            EXPECT_TRUE(all_sentinel(ex.yv));
        }
        if (variants[variant].expect_a < 0) continue;
        ex.a4_10();
        EXPECT_EQ(ex.result_a, 0) << variant;
        EXPECT_TRUE(all_sentinel(ex.ka));
        EXPECT_TRUE(all_sentinel(ex.s1));
        EXPECT_TRUE(all_sentinel(ex.sa));
    }
}

}  // namespace
