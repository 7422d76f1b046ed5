// The four key-agreement steps: the GB/T 32918.5 example byte for byte, whole
// exchanges, optional outputs, and every refusal with what it leaves written.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>

#include "common/heap.h"
#include "sm2_keyx/keyx_support.h"

namespace {

using keyx_test::all_sentinel;
using keyx_test::Bytes;
using keyx_test::Exchange;
using keyx_test::FixedScalars;
using keyx_test::Party;
using keyx_test::unwrapped;
using mvt_test::from_hex;
using mvt_test::to_hex;

// Source: GB/T 32918.5 / GM/T 0003.5 key-exchange example (recommended curve,
// A the initiator, key confirmation), as cited in TencentKonaSMSuite
// SM2KeyAgreementTest.java (K) with SB, SA, U, ZA, ZB from further public
// test files; vector "sm2-kx-recommended-gbt32918.5-B".
struct KxVector {
    // The points and u are x || y in one string of 128 hex digits. sb_s1 and sa_s2 each serve two
    // outputs, since one party's confirmation must equal the value the other computes.
    const char *da, *db, *ra, *rb, *id_a, *id_b;
    unsigned int klen;
    const char *pa, *pb, *r_a, *r_b, *za, *zb, *u, *k, *sb_s1, *sa_s2;
};
// The initialisers are matched by position, so their order must follow the struct. Each pair of
// lines without a comma between them is one joined literal, x and then y.
const KxVector kGbt = {
    "81eb26e941bb5af16df116495f90695272ae2cd63d6c4ae1678418be48230029",
    "785129917d45a9ea5437a59356b82338eaadda6ceb199088f14ae10defa229b5",
    "d4de15474db74d06491c440d305e012400990f3e390c7e87153c12db2ea60bb3",
    "7e07124814b309489125eaed101113164ebf0f3458c5bd88335c1f9d596243d6",
    "1234567812345678",
    "1234567812345678",
    16,
    "160e12897df4edb61dd812feb96748fbd3ccf4ffe26aa6f6db9540af49c94232"
    "4a7dad08bb9a459531694beb20aa489d6649975e1bfcf8c4741b78b4b223007f",
    "6ae848c57c53c7b1b5fa99eb2286af078ba64c64591b8b566f7357d576f16dfb"
    "ee489d771621a27b36c5c7992062e9cd09a9264386f3fbea54dff69305621c4d",
    "64ced1bdbc99d590049b434d0fd73428cf608a5db8fe5ce07f15026940bae40e"
    "376629c7ab21e7db260922499ddb118f07ce8eaae3e7720afef6a5cc062070c0",
    "acc27688a6f7b706098bc91ff3ad1bff7dc2802cdb14ccccdb0a90471f9bd707"
    "2fedac0494b2ffc4d6853876c79b8f301c6573ad0aa50f39fc87181e1a1b46fe",
    "3b85a57179e11e7e513aa622991f2ca74d1807a0bd4d4b38f90987a17ac245b1",
    "79c988d63229d97ef19fe02ca1056e01e6a7411ed24694aa8f834f4a4ab022f7",
    "c558b44bee5301d9f52b44d939bb59584d75b9034dd6a9fc826872109a65739f"
    "3252b35b191d8ae01cd122c025204334c5eacf68a0cb4854c6a7d367ecad4de7",
    "6c89347354de2484c60b4ab1fde4c6e5",
    "d3a0fe15dee185ceae907a6b595cc32a266ed7b3367e9983a896dc32fa20f8eb",
    "18c7894b3816df16cf07b05c5ec0bef5d655d58f779cc1b400a4f3884644db88",
};

// pub must decode to 64 bytes: the first 32 become x and the rest y. The identity is taken without
// its terminating null.
Party party(const char *d, const char *pub, const char *id) {
    Bytes p = from_hex(pub);
    return Party{from_hex(d), Bytes(p.begin(), p.begin() + 32), Bytes(p.begin() + 32, p.end()),
                 Bytes(id, id + std::strlen(id))};
}

// Each call gives a fresh exchange with sentinel-filled outputs. klen is left to the caller
// because it is the one input that the tests vary without leaving the example's points and
// confirmations.
Exchange vector_exchange(unsigned int klen) {
    Exchange ex;
    ex.a = party(kGbt.da, kGbt.pa, kGbt.id_a);
    ex.b = party(kGbt.db, kGbt.pb, kGbt.id_b);
    ex.klen = klen;
    return ex;
}

Bytes cat(const Bytes &x, const Bytes &y) {
    Bytes r = x;
    r.insert(r.end(), y.begin(), y.end());
    return r;
}

// A fresh key pair from the library's own generator, with the given identity.
Party generated_party(const std::string &id) {
    // The three buffers are sized first because ZelvoSM2KeyGen writes through plain pointers to
    // them.
    Party p{Bytes(32), Bytes(32), Bytes(32), Bytes(id.begin(), id.end())};
    int xl = 0, yl = 0, dl = 0;
    ZelvoSM2KeyGen(p.x.data(), &xl, p.y.data(), &yl, p.d.data(), &dl);
    EXPECT_EQ(xl, 32);
    EXPECT_EQ(yl, 32);
    EXPECT_EQ(dl, 32);
    return p;
}

// Runs A1-A3 and B1-B9 with the example's rA and rB.
void run_vector_first_half(Exchange &ex) {
    // rA is queued before rB because a1_3 draws first. The source is removed on return, so callers
    // run a4_10 and b10 without it.
    FixedScalars fixed({from_hex(kGbt.ra), from_hex(kGbt.rb)});
    ex.a1_3();
    ex.b1_9();
}

// Checks after each step what that step wrote, so the first failing line tells which step went
// wrong.
TEST(KeyAgreementVector, Gbt32918_5ExampleByteForByte) {
    Exchange ex = vector_exchange(kGbt.klen);
    run_vector_first_half(ex);
    EXPECT_EQ(to_hex(cat(ex.x1, ex.y1)), kGbt.r_a);
    // rA leaves the step wrapped, so it is compared with the example only after unwrapping. ex.ra
    // itself stays wrapped for a4_10.
    EXPECT_EQ(unwrapped(ex.ra), from_hex(kGbt.ra));
    ASSERT_EQ(ex.result_b, 1);
    EXPECT_EQ(to_hex(cat(ex.x2, ex.y2)), kGbt.r_b);
    EXPECT_EQ(to_hex(ex.kb), kGbt.k);
    EXPECT_EQ(to_hex(ex.sb), kGbt.sb_s1);
    // V = U when both sides agree.
    EXPECT_EQ(to_hex(cat(unwrapped(ex.xv), unwrapped(ex.yv))), kGbt.u);

    ex.a4_10();
    ASSERT_EQ(ex.result_a, 1);
    EXPECT_EQ(to_hex(ex.ka), kGbt.k);
    EXPECT_EQ(to_hex(ex.s1), kGbt.sb_s1);
    EXPECT_EQ(to_hex(ex.sa), kGbt.sa_s2);

    ex.b10();
    EXPECT_EQ(to_hex(ex.s2), kGbt.sa_s2);

    for (int len : {ex.x1len, ex.y1len, ex.ralen, ex.x2len, ex.y2len, ex.xvlen, ex.yvlen}) EXPECT_EQ(len, 32);
}

// Tests the digests ZA and ZB on their own. They enter both the key and the confirmations, so an
// error here would otherwise show only as a wrong key.
TEST(KeyAgreementVector, IdentityDigestsOfTheExample) {
    Exchange ex = vector_exchange(kGbt.klen);
    uint8_t z[32];
    ASSERT_EQ(sm3_z(ex.a.id.data(), 16, ex.a.x.data(), 32, ex.a.y.data(), 32, z), 0);
    EXPECT_EQ(to_hex(z, 32), kGbt.za);
    ASSERT_EQ(sm3_z(ex.b.id.data(), 16, ex.b.x.data(), 32, ex.b.y.data(), 32, z), 0);
    EXPECT_EQ(to_hex(z, 32), kGbt.zb);
}

// 48 bytes: the 32 bytes of ct = 1 and 16 of ct = 2, so the example's 16-byte
// key is its prefix; 100 bytes: three full blocks and 4 bytes.
TEST(KeyAgreementVector, LongerKeysExtendTheExampleKey) {
    // 32 is exactly one block of key material, the case where the loop must stop without a second
    // block.
    for (unsigned int klen : {32u, 48u, 100u}) {
        Exchange ex = vector_exchange(klen);
        run_vector_first_half(ex);
        ex.a4_10();
        ASSERT_EQ(ex.result_b, 1);
        ASSERT_EQ(ex.result_a, 1);
        EXPECT_EQ(ex.ka, ex.kb);
        EXPECT_EQ(to_hex(ex.kb.data(), 16), kGbt.k) << klen;
        EXPECT_EQ(to_hex(ex.sb), kGbt.sb_s1) << "the confirmation does not depend on klen";
    }
}

class KeyAgreementKeyLength : public testing::TestWithParam<unsigned int> {};

// No FixedScalars here: the keys are generated and the scalars are the library's own, so the two
// parties are compared with each other and not with a known answer. With length 0 the keys are
// empty and trivially equal, and the confirmations carry the test.
TEST_P(KeyAgreementKeyLength, BothPartiesAgreeAndConfirm) {
    Exchange ex;
    ex.a = generated_party("alice@example.org");
    ex.b = generated_party("1234567812345678");
    ex.klen = GetParam();
    ex.run_all();
    ASSERT_EQ(ex.result_b, 1);
    ASSERT_EQ(ex.result_a, 1);
    EXPECT_EQ(ex.ka.size(), GetParam());
    EXPECT_EQ(ex.ka, ex.kb);
    EXPECT_EQ(ex.s1, ex.sb);
    EXPECT_EQ(ex.s2, ex.sa);
    // SB and SA hash the same data under different prefix bytes. Were they equal, one party's
    // confirmation could be sent back as the other's.
    EXPECT_NE(ex.sb, ex.sa);
    for (int len : {ex.x1len, ex.y1len, ex.ralen, ex.x2len, ex.y2len, ex.xvlen, ex.yvlen}) EXPECT_EQ(len, 32);
    // If neither sa nor s2 had been written, both would still hold the sentinel and compare equal
    // above. This rules that out.
    EXPECT_FALSE(all_sentinel(ex.s2));
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, KeyAgreementKeyLength, testing::Values(0u, 16u, 32u, 48u, 100u));

// Runs the four steps: both succeed, the keys agree and both confirm.
void expect_agreement(Exchange &ex) {
    // The ASSERT lines return from this helper only; a calling test goes on after them.
    ex.run_all();
    ASSERT_EQ(ex.result_b, 1);
    ASSERT_EQ(ex.result_a, 1);
    EXPECT_EQ(ex.ka, ex.kb);
    EXPECT_EQ(ex.s1, ex.sb);
    EXPECT_EQ(ex.s2, ex.sa);
}

TEST(KeyAgreementExchange, EmptyIdentitiesAndShortCoordinates) {
    Exchange ex = vector_exchange(16);
    ex.a.id.clear();
    // 200 bytes are 1600 bits, 0x0640, so both bytes of the length prefix are in use, while A's
    // empty identity has the prefix zero.
    ex.b.id = Bytes(200, 'b');
    expect_agreement(ex);
}

TEST(KeyAgreementExchange, NullOptionalOutputsWriteOnlyTheKey) {
    Exchange ex = vector_exchange(kGbt.klen);
    // Switches off all optional outputs of both steps. The key and RB must still match the
    // example, so leaving out an output must not disturb the rest.
    ex.want_sb = ex.want_wrapped_v = false;
    ex.want_s1 = ex.want_sa = false;
    run_vector_first_half(ex);
    ASSERT_EQ(ex.result_b, 1);
    EXPECT_EQ(to_hex(ex.kb), kGbt.k);
    EXPECT_EQ(to_hex(cat(ex.x2, ex.y2)), kGbt.r_b);
    EXPECT_TRUE(all_sentinel(ex.sb));
    EXPECT_TRUE(all_sentinel(ex.xv));
    EXPECT_TRUE(all_sentinel(ex.yv));
    EXPECT_EQ(ex.xvlen, 0);
    EXPECT_EQ(ex.yvlen, 0);
    ex.a4_10();
    ASSERT_EQ(ex.result_a, 1);
    EXPECT_EQ(to_hex(ex.ka), kGbt.k);
    EXPECT_TRUE(all_sentinel(ex.s1));
    EXPECT_TRUE(all_sentinel(ex.sa));

    // Each optional output on its own.
    Exchange one = vector_exchange(kGbt.klen);
    // Leaves out S1 but asks for SA, so SA must not depend on S1 having been requested.
    one.want_s1 = false;
    run_vector_first_half(one);
    one.a4_10();
    ASSERT_EQ(one.result_a, 1);
    EXPECT_TRUE(all_sentinel(one.s1));
    EXPECT_EQ(to_hex(one.sa), kGbt.sa_s2);
}

TEST(KeyAgreementExchange, NullLengthPointersAreSkipped) {
    Bytes x(32), y(32), ra(32);
    ZelvoSM2KeyAgreement_a1_3(x.data(), nullptr, y.data(), nullptr, ra.data(), nullptr);
    // The buffers start as zeros, so a changed x shows that the step wrote its outputs although
    // the length pointers were null.
    EXPECT_NE(x, Bytes(32));
}

TEST(KeyAgreementExchange, DamagedWrappedRaGivesAnotherKey) {
    // Bits 0 and 7 lie in byte 0, bit 130 is bit 2 of byte 16 (130 = 16 * 8 + 2), and bit 255 is
    // the top bit of the last byte, so both ends and the middle are damaged.
    for (std::size_t bit : {0u, 7u, 130u, 255u}) {
        Exchange ex = vector_exchange(kGbt.klen);
        run_vector_first_half(ex);
        ex.ra[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        ex.a4_10();
        ASSERT_EQ(ex.result_a, 1) << "a damaged wrapped value is not detected";
        // B finished before the damage, so kb and sb are still the example's values and serve as
        // the reference.
        EXPECT_NE(ex.ka, ex.kb);
        EXPECT_NE(ex.s1, ex.sb);
        EXPECT_NE(ex.sa, Bytes(from_hex(kGbt.sa_s2)));
    }
}

TEST(KeyAgreementExchange, DamagedWrappedVGivesAnotherS2) {
    Exchange ex = vector_exchange(kGbt.klen);
    run_vector_first_half(ex);
    ex.a4_10();
    // Changes the wrapped yV after b1_9 has stored it. a4_10 has run only to supply sa for the
    // comparison; b10 does not read its outputs.
    ex.yv[31] ^= 1;
    ex.b10();
    EXPECT_NE(ex.s2, ex.sa);
    // A refusal would show as 32 zero bytes, so this tells a wrong confirmation from a refused
    // input.
    EXPECT_NE(ex.s2, Bytes(32));
}

// Off-curve and malformed points: which step refuses, and what it leaves.
enum class Damage { kYPlusBit, kXIsP, kCoordinate33Bytes };
// RA and PA are what B receives from A, RB and PB what A receives from B; the test chooses the
// refusing step by this.
enum class Which { kRA, kPA, kRB, kPB };
struct PointCase {
    Which which;
    Damage damage;
};
// Both name tables are indexed by the enum values, so their order must follow the declarations of
// Which and Damage.
std::ostream &operator<<(std::ostream &os, const PointCase &c) {
    static const char *const which[] = {"RA", "PA", "RB", "PB"};
    static const char *const damage[] = {"y with its low bit flipped", "x = p", "a 33-byte x"};
    return os << which[static_cast<int>(c.which)] << " with " << damage[static_cast<int>(c.damage)];
}

void damage(Bytes &x, Bytes &y, Damage d) {
    switch (d) {
        case Damage::kYPlusBit:
            // For a given x only y and p - y satisfy the curve equation, so a y moved by 1 takes
            // the example's points off the curve while both coordinates stay below p.
            y[31] ^= 1;
            break;
        case Damage::kXIsP:
            // Still 32 bytes long, but one above the largest field element, p - 1. A reader that
            // reduced it would take it for x = 0 instead of refusing it.
            x = from_hex("fffffffeffffffffffffffffffffffffffffffff00000000ffffffffffffffff");
            break;
        case Damage::kCoordinate33Bytes:
            // Puts a 1 in front, so the value becomes 2^256 + x and the length passed to the step
            // becomes 33.
            x.insert(x.begin(), 1);
            break;
    }
}

class KeyAgreementBadPoint : public testing::TestWithParam<PointCase> {};

TEST_P(KeyAgreementBadPoint, RefusedWithNothingWritten) {
    const PointCase c = GetParam();
    Exchange ex = vector_exchange(kGbt.klen);
    // Lives for the whole test, since b1_9 runs in either branch below and takes rB from it.
    FixedScalars fixed({from_hex(kGbt.ra), from_hex(kGbt.rb)});
    ex.a1_3();
    if (c.which == Which::kRA || c.which == Which::kPA) {
        // The damage must come after a1_3, which writes x1 and y1 and would overwrite it.
        if (c.which == Which::kRA) damage(ex.x1, ex.y1, c.damage);
        if (c.which == Which::kPA) damage(ex.a.x, ex.a.y, c.damage);
        ex.b1_9();
        EXPECT_EQ(ex.result_b, 0);
        EXPECT_TRUE(all_sentinel(ex.kb));
        EXPECT_TRUE(all_sentinel(ex.sb));
        EXPECT_TRUE(all_sentinel(ex.xv));
        EXPECT_TRUE(all_sentinel(ex.yv));
        // RB exists before the tests (a 33-byte PA already fails its digest).
        if (!(c.which == Which::kPA && c.damage == Damage::kCoordinate33Bytes)) {
            EXPECT_EQ(to_hex(cat(ex.x2, ex.y2)), kGbt.r_b);
            EXPECT_EQ(ex.x2len, 32);
        }
        if (c.which == Which::kPA) return;  // A does not test PA
    } else {
        ex.b1_9();
        ASSERT_EQ(ex.result_b, 1);
        // B has already succeeded with sound inputs, so the damage can affect only A's step.
        if (c.which == Which::kRB) damage(ex.x2, ex.y2, c.damage);
        if (c.which == Which::kPB) damage(ex.b.x, ex.b.y, c.damage);
    }
    // In the RA cases x2 and y2 hold the genuine RB, written by b1_9 before it refused, so A's
    // refusal comes from the damaged RA alone.
    ex.a4_10();
    EXPECT_EQ(ex.result_a, 0);
    EXPECT_TRUE(all_sentinel(ex.ka));
    EXPECT_TRUE(all_sentinel(ex.s1));
    EXPECT_TRUE(all_sentinel(ex.sa));
}

// The full product of four points and three kinds of damage, twelve cases.
INSTANTIATE_TEST_SUITE_P(Points, KeyAgreementBadPoint,
                         testing::Values(PointCase{Which::kRA, Damage::kYPlusBit}, PointCase{Which::kRA, Damage::kXIsP},
                                         PointCase{Which::kRA, Damage::kCoordinate33Bytes},
                                         PointCase{Which::kPA, Damage::kYPlusBit}, PointCase{Which::kPA, Damage::kXIsP},
                                         PointCase{Which::kPA, Damage::kCoordinate33Bytes},
                                         PointCase{Which::kRB, Damage::kYPlusBit}, PointCase{Which::kRB, Damage::kXIsP},
                                         PointCase{Which::kRB, Damage::kCoordinate33Bytes},
                                         PointCase{Which::kPB, Damage::kYPlusBit}, PointCase{Which::kPB, Damage::kXIsP},
                                         PointCase{Which::kPB, Damage::kCoordinate33Bytes}));

// The steps hand out 32-byte wrapped values only; any other length is
// refused without reading the bytes passed.
TEST(KeyAgreementExchange, WrappedLengthOtherThan32) {
    // Empty, half the length, one byte to either side of 32, and one and a half times the length.
    for (int len : {0, 16, 31, 33, 48}) {
        Exchange ex = vector_exchange(kGbt.klen);
        run_vector_first_half(ex);
        ex.a4_10();
        ASSERT_EQ(ex.result_a, 1);
        // Exactly len bytes on the heap: a read beyond them is caught by ASan.
        ex.ra.resize(static_cast<std::size_t>(len), 0);
        // The successful run above has filled s1 and sa, so they get the sentinel again; otherwise
        // the checks below would find its values.
        ex.s1.assign(32, Exchange::kSentinel);
        ex.sa.assign(32, Exchange::kSentinel);
        Bytes ka(ex.klen, Exchange::kSentinel);
        // Called directly so that the key goes to a new buffer. All arguments but the wrapped rA
        // and its length are those of the run that succeeded, so the refusal can have no other
        // cause.
        int r = ZelvoSM2KeyAgreement_a4_10(ex.x1.data(), 32, ex.y1.data(), 32, ex.a.x.data(), 32, ex.a.y.data(), 32,
                                           ex.a.d.data(), 32, ex.b.x.data(), 32, ex.b.y.data(), 32, ex.a.id.data(), 16,
                                           ex.b.id.data(), 16, ex.x2.data(), 32, ex.y2.data(), 32, ex.ra.data(), len,
                                           ex.klen, ka.data(), ex.s1.data(), ex.sa.data());
        EXPECT_EQ(r, 0) << len;
        EXPECT_TRUE(all_sentinel(ka));
        EXPECT_TRUE(all_sentinel(ex.s1));
        EXPECT_TRUE(all_sentinel(ex.sa));

        // Works on a resized copy; yv stays at 32 bytes, so only the first half of the wrapped V
        // has a wrong length.
        Bytes xv = ex.xv;
        xv.resize(static_cast<std::size_t>(len), 0);
        Bytes s2(32, Exchange::kSentinel);
        ZelvoSM2KeyAgreement_b10(ex.a.x.data(), 32, ex.a.y.data(), 32, ex.b.x.data(), 32, ex.b.y.data(), 32,
                                 ex.x1.data(), 32, ex.y1.data(), 32, ex.x2.data(), 32, ex.y2.data(), 32, xv.data(), len,
                                 ex.yv.data(), 32, ex.a.id.data(), 16, ex.b.id.data(), 16, s2.data());
        // b10's refusal shows in the output: s2 must have changed from the sentinel to 32 zero
        // bytes, unlike the outputs of the other steps, which stay untouched.
        EXPECT_EQ(s2, Bytes(32)) << len;
    }
}

TEST(KeyAgreementExchange, B10WithFailedDigestWritesZeroS2) {
    Exchange ex = vector_exchange(kGbt.klen);
    run_vector_first_half(ex);
    ex.a4_10();
    // A leading zero byte leaves the number unchanged, so it is the length alone that makes the
    // digest fail.
    ex.a.x.insert(ex.a.x.begin(), 0);  // 33 bytes: sm3_z refuses
    ex.b10();
    EXPECT_EQ(ex.s2, Bytes(32));
}

// Private keys outside [1, n - 1] used to be read modulo n (0 and n both as
// the key 0). Now B1-B9 and A4-A10 refuse them, and A4-A10 refuses an rA that
// unwraps outside that range too; nothing of KB, SB, V, KA, S1, SA is written.
Bytes key_n_plus(int delta) {
    Bytes n = from_hex("fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123");
    n[31] = static_cast<uint8_t>(n[31] + delta);  // 0x23 + delta: no carry for |delta| < 0x23
    return n;
}

TEST(KeyAgreementKeyRange, PrivateKeysOutsideTheRangeRefused) {
    // Zero, an empty key, n, n + 1 and 2^256 - 1. The value n + 1 matters because reduction modulo
    // n would turn it into the valid key 1.
    const Bytes bad[] = {Bytes(32, 0), Bytes{}, key_n_plus(0), key_n_plus(1), Bytes(32, 0xFF)};
    for (const Bytes &d : bad) {
        SCOPED_TRACE(to_hex(d));
        Exchange ex = vector_exchange(kGbt.klen);
        ex.b.d = d;
        run_vector_first_half(ex);
        EXPECT_EQ(ex.result_b, 0);
        EXPECT_TRUE(all_sentinel(ex.kb) && all_sentinel(ex.sb) && all_sentinel(ex.xv) && all_sentinel(ex.yv));

        // A second exchange for A's side: B runs with sound keys and must succeed, and A's key is
        // replaced only afterwards, so the refusal belongs to a4_10.
        Exchange ea = vector_exchange(kGbt.klen);
        run_vector_first_half(ea);
        ASSERT_EQ(ea.result_b, 1);
        ea.a.d = d;
        ea.a4_10();
        EXPECT_EQ(ea.result_a, 0);
        EXPECT_TRUE(all_sentinel(ea.ka) && all_sentinel(ea.s1) && all_sentinel(ea.sa));
    }
}

TEST(KeyAgreementKeyRange, KeysAtTheTopOfTheRangeAgree) {
    // d = n - 1, whose public key is -G: a valid key for key agreement.
    Exchange ex = vector_exchange(kGbt.klen);
    // The last byte of n, 0x23, becomes 0x22. The public key -G has the generator's x and p minus
    // its y. The new Party is built in full before the assignment, so reading ex.b.id on the right
    // still gives the old identity.
    ex.b = Party{key_n_plus(-1), from_hex("32c4ae2c1f1981195f9904466a39c9948fe30bbff2660be1715a4589334c74c7"),
                 from_hex("43c8c95c0b098863a642311c9496deac2f56788239d5b8c0fd20cd1adec60f5f"), ex.b.id};
    expect_agreement(ex);
}

TEST(KeyAgreementKeyRange, WrappedRaOutsideTheRangeRefused) {
    for (const Bytes &r : {Bytes(32, 0), key_n_plus(0), key_n_plus(1), Bytes(32, 0xFF)}) {
        SCOPED_TRACE(to_hex(r));
        Exchange ex = vector_exchange(kGbt.klen);
        run_vector_first_half(ex);
        ex.ra = r;
        // Wraps the bad scalar in place, so that a4_10 unwraps it to exactly r. Without this the
        // step would unwrap r itself and test some other value.
        ASSERT_EQ(enrand(ex.ra.data(), 32), 0);
        ex.a4_10();
        EXPECT_EQ(ex.result_a, 0);
        EXPECT_TRUE(all_sentinel(ex.ka) && all_sentinel(ex.s1) && all_sentinel(ex.sa));
    }
}

// An identity of 8192 bytes or more has a bit length that does not fit ENTL's
// 16 bits; it used to wrap (8192 bytes hashed with ENTL = 0) and the exchange
// succeeded. Every step that computes ZA and ZB now refuses it.
TEST(KeyAgreementIdentity, TooLongForEntlRefused) {
    // 8192 bytes are 65536 bits, the first length that needs a 17th bit; 9000 bytes are 72000
    // bits, well beyond it.
    for (std::size_t len : {std::size_t{8192}, std::size_t{9000}}) {
        for (bool long_a : {true, false}) {
            SCOPED_TRACE(std::to_string(len) + (long_a ? " bytes for A" : " bytes for B"));
            Exchange ex = vector_exchange(kGbt.klen);
            (long_a ? ex.a.id : ex.b.id) = Bytes(len, 'I');
            // B computes both digests, so it must refuse whichever identity is too long.
            run_vector_first_half(ex);
            EXPECT_EQ(ex.result_b, 0);
            EXPECT_TRUE(all_sentinel(ex.kb));

            // The identity is made too long only after B's step has succeeded, so a4_10 and b10
            // each meet it with otherwise valid inputs and must refuse by themselves.
            Exchange ok = vector_exchange(kGbt.klen);
            run_vector_first_half(ok);
            (long_a ? ok.a.id : ok.b.id) = Bytes(len, 'I');
            ok.a4_10();
            EXPECT_EQ(ok.result_a, 0);
            EXPECT_TRUE(all_sentinel(ok.ka));
            ok.b10();
            EXPECT_EQ(ok.s2, Bytes(32));
        }
    }
    // 8191 bytes, the longest identity, still agrees.
    Exchange ex;
    // 8191 bytes are 65528 bits, which still fits 16 bits.
    ex.a = generated_party(std::string(8191, 'A'));
    ex.b = generated_party(std::string(8191, 'B'));
    expect_agreement(ex);
}

TEST(KeyAgreementExchange, KeyLengthsOf2To31Refused) {
    // 2^31 is the smallest of the refused lengths and 2^32 - 1 the largest value the parameter can
    // hold.
    for (unsigned int klen : {0x80000000u, 0xffffffffu}) {
        Exchange ex = vector_exchange(kGbt.klen);
        run_vector_first_half(ex);
        ASSERT_EQ(ex.result_b, 1);
        // Only 64 bytes stand behind a claimed length of 2^31 or more, so the refusal must come
        // before key bytes are written. The steps are called directly because Exchange would first
        // allocate klen bytes for the key.
        Bytes buf(64, Exchange::kSentinel), s1(32, Exchange::kSentinel), sb(32, Exchange::kSentinel);
        Bytes x2(32, Exchange::kSentinel), y2(32, Exchange::kSentinel);
        int x2len = 0, y2len = 0;
        // The earlier source ended with run_vector_first_half, so b1_9 gets a new one. One scalar
        // is enough because a1_3 is not run again.
        FixedScalars fixed({from_hex(kGbt.rb)});
        int rb = ZelvoSM2KeyAgreement_b1_9(ex.x1.data(), 32, ex.y1.data(), 32, ex.a.x.data(), 32, ex.a.y.data(), 32,
                                           ex.b.d.data(), 32, ex.b.x.data(), 32, ex.b.y.data(), 32, ex.a.id.data(), 16,
                                           ex.b.id.data(), 16, klen, buf.data(), x2.data(), &x2len, y2.data(), &y2len,
                                           nullptr, nullptr, nullptr, nullptr, sb.data());
        EXPECT_EQ(rb, 0);
        int ra = ZelvoSM2KeyAgreement_a4_10(ex.x1.data(), 32, ex.y1.data(), 32, ex.a.x.data(), 32, ex.a.y.data(), 32,
                                            ex.a.d.data(), 32, ex.b.x.data(), 32, ex.b.y.data(), 32, ex.a.id.data(), 16,
                                            ex.b.id.data(), 16, ex.x2.data(), 32, ex.y2.data(), 32, ex.ra.data(), 32,
                                            klen, buf.data(), s1.data(), nullptr);
        EXPECT_EQ(ra, 0);
        EXPECT_TRUE(all_sentinel(buf));
        EXPECT_TRUE(all_sentinel(s1));
        EXPECT_TRUE(all_sentinel(sb));
    }
}

// The steps keep everything on the caller's stack; the wrapping key is the
// one shared value, read under its lock.
TEST(KeyAgreementExchange, ConcurrentExchangesAgree) {
    // Both parties are made before the threads start and only copied inside them, so sharing them
    // needs no lock.
    const Party a = generated_party("a"), b = generated_party("b");
    // One counter for each thread, so no two threads write to the same element.
    std::vector<int> agreed(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < agreed.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                // Each round has its own Exchange. FixedScalars is left out because its source is
                // shared by the whole process, and the threads would take each other's scalars.
                Exchange ex;
                ex.a = a;
                ex.b = b;
                ex.klen = 32;
                ex.run_all();
                // Adds 1 for a round in which both steps succeed, the keys agree and both
                // confirmations match, so three good rounds leave 3.
                agreed[t] += ex.result_a == 1 && ex.result_b == 1 && ex.ka == ex.kb && ex.s1 == ex.sb && ex.s2 == ex.sa;
            }
        });
    }
    // The counters are read only after all threads have ended.
    for (auto &th : threads) th.join();
    EXPECT_EQ(agreed, std::vector<int>(agreed.size(), 3));
}

// Every heap request of a step made to fail in turn: the step returns 0 and
// none of the outputs written only on success is touched.
// The steps work on the stack only.
TEST(KeyAgreementExchange, NoHeapUse) {
    Exchange ok = vector_exchange(kGbt.klen);
    mvt::test_seam::fail_heap_request(0);
    run_vector_first_half(ok);
    ok.a4_10();
    EXPECT_EQ(mvt::test_seam::fail_heap_request(0), 0u);
    // A step that refused early would say little about memory use, so both must have run to
    // success between the two seam calls.
    ASSERT_EQ(ok.result_b, 1);
    ASSERT_EQ(ok.result_a, 1);
}

}  // namespace
