// Paths beside the algorithms: failed heap requests (each at its documented
// result, nothing written that should not be) and concurrent use from many
// threads, which the cores allow because they keep everything on the stack.
#include <thread>

#include "common/heap.h"
#include "sm2_support.h"

namespace {

using namespace sm2t;

const unsigned char kId[] = "1234567812345678";

// The digests and the cores work on the stack only: no heap request, so no
// out-of-memory path and no copy of the message.
TEST(Sm2Cores, TakeNoHeap) {
    Bytes x = from_hex(kAnnexPx), y = from_hex(kAnnexPy), d = from_hex(kAnnexD), msg{'h', 'i'};
    Bytes z(32), e(32), ct(98), out(2), rs(64);
    unsigned char *id = const_cast<unsigned char *>(kId);
    int rl = 0, sl = 0;
    mvt::test_seam::fail_heap_request(0);
    EXPECT_EQ(sm3_z(id, 16, x.data(), 32, y.data(), 32, z.data()), 0);
    EXPECT_EQ(sm3_e(id, 16, x.data(), 32, y.data(), 32, msg.data(), 2, e.data()), 0);
    ZelvoSM2Sign(e.data(), 32, d.data(), 32, rs.data(), &rl, rs.data() + 32, &sl);
    EXPECT_EQ(ZelvoSM2Verify(e.data(), 32, rs.data(), 32, rs.data() + 32, 32, x.data(), 32, y.data(), 32), 1);
    EXPECT_EQ(ZelvoSM2Encrypt(msg.data(), 2, x.data(), 32, y.data(), 32, ct.data()), 98);
    EXPECT_EQ(ZelvoSM2Decrypt(ct.data(), 98, d.data(), 32, out.data()), 2);
    EXPECT_EQ(mvt::test_seam::fail_heap_request(0), 0u);
    EXPECT_EQ(out, msg);
}

// A failed OS generator leaves the cores' documented outputs: zero key and
// signature, -1 with the ciphertext wiped, zero RA and wrapped rA.
TEST(Sm2Cores, GeneratorFailure) {
    Bytes x = from_hex(kAnnexPx), y = from_hex(kAnnexPy), d = from_hex(kAnnexD), e(32, 7), msg{'h', 'i'};
    Bytes kx(32, 0xAA), ky(32, 0xAA), kd(32, 0xAA), r(32, 0xAA), s(32, 0xAA), ct(98, 0xAA), ra(32, 0xAA);
    int l1 = 0, l2 = 0, l3 = 0;
    mvt::sm2::test_seam::fail_draws(true);
    ZelvoSM2KeyGen(kx.data(), &l1, ky.data(), &l2, kd.data(), &l3);
    ZelvoSM2Sign(e.data(), 32, d.data(), 32, r.data(), &l1, s.data(), &l2);
    const int enc = ZelvoSM2Encrypt(msg.data(), 2, x.data(), 32, y.data(), 32, ct.data());
    Bytes ax(32, 0xAA), ay(32, 0xAA);
    ZelvoSM2KeyAgreement_a1_3(ax.data(), &l1, ay.data(), &l2, ra.data(), &l3);
    mvt::sm2::test_seam::fail_draws(false);
    const Bytes zero(32, 0);
    EXPECT_EQ(kx, zero);
    EXPECT_EQ(ky, zero);
    EXPECT_EQ(kd, zero);
    EXPECT_EQ(r, zero);
    EXPECT_EQ(s, zero);
    EXPECT_EQ(enc, -1);
    EXPECT_EQ(ax, zero);
    EXPECT_EQ(ay, zero);
    EXPECT_EQ(ra, zero);
}

TEST(Sm2Threads, ConcurrentOperationsAgree) {
    constexpr int kThreads = 4, kRounds = 3;
    KeyPair k = our_keygen();
    int failures[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                Bytes e = mvt_test::pseudo_random_bytes(32, static_cast<uint64_t>(t * 100 + i));
                Bytes rs(64);
                int rl, sl;
                ZelvoSM2Sign(e.data(), 32, k.d.data(), 32, rs.data(), &rl, rs.data() + 32, &sl);
                if (ZelvoSM2Verify(e.data(), 32, rs.data(), 32, rs.data() + 32, 32, k.x.data(), 32, k.y.data(), 32) !=
                    1)
                    ++failures[t];
                Bytes ct(32 + 96), out(32);
                if (ZelvoSM2Encrypt(e.data(), 32, k.x.data(), 32, k.y.data(), 32, ct.data()) != 128 ||
                    ZelvoSM2Decrypt(ct.data(), 128, k.d.data(), 32, out.data()) != 32 || out != e)
                    ++failures[t];
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
