// Heap failure injection: for every facade operation and every k up to the
// number of heap requests the operation makes, the k-th request fails. The
// call must return a negative status, point pubErrmsg at a message, leave the
// caller's buffer untouched and release everything it took (LeakSanitizer in
// the sanitizer build, memcheck in scripts/checks/memcheck.sh). The same
// holds for the SM4 one-call operations and the key-agreement steps by their
// own results.
#include <gtest/gtest.h>

#include "common/heap.h"
#include "hardening_support.h"

namespace {

using namespace hardening_test;
using mvt::test_seam::fail_heap_request;

constexpr unsigned char kPattern = 0xC3;
const char kSentinel[] = "sentinel";

// Heap requests one call of op makes.
std::size_t requests_of(const Operation &op) {
    Bytes out(op.out_len, kPattern);
    fail_heap_request(0);
    EXPECT_EQ(op.call(out.data()), expected_result(op.name)) << op.name;
    return fail_heap_request(0);
}

TEST(HeapFailure, EveryFacadeOperationAndEveryRequest) {
    const std::vector<Operation> ops = facade_operations();
    for (const Operation &op : ops) {
        SCOPED_TRACE(op.name);
        const std::size_t count = requests_of(op);
        // Key generation works on the stack only; every other operation
        // stages its result on the heap.
        if (op.name != "sm2_keygen") {
            EXPECT_GE(count, 1u);
        }
        for (std::size_t k = 1; k <= count; ++k) {
            SCOPED_TRACE("failing request " + std::to_string(k) + " of " + std::to_string(count));
            Bytes out(op.out_len, kPattern);
            pubErrmsg = kSentinel;
            fail_heap_request(k);
            const int r = op.call(out.data());
            fail_heap_request(0);
            EXPECT_LT(r, 0);
            EXPECT_NE(pubErrmsg, nullptr);
            EXPECT_NE(pubErrmsg, kSentinel);
            EXPECT_EQ(out, Bytes(op.out_len, kPattern)) << "output written on failure";
        }
        // And the operation works again afterwards.
        EXPECT_EQ(requests_of(op), count);
    }
}

TEST(HeapFailure, Sm4OneCallOperations) {
    unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bytes plain = message(40), ct(48), out(49);
    for (int cbc = 0; cbc < 2; ++cbc) {
        unsigned char iv[16] = {0};
        fail_heap_request(0);
        ASSERT_EQ(cbc ? ZelvoSM4_crypt_cbc(key, 1, 40, iv, plain.data(), ct.data())
                      : ZelvoSM4_crypt_ecb(key, 1, 40, plain.data(), ct.data()),
                  48);
        const std::size_t count = fail_heap_request(0);
        for (std::size_t k = 1; k <= count; ++k) {
            unsigned char iv2[16] = {0};
            fail_heap_request(k);
            const int r = cbc ? ZelvoSM4_crypt_cbc(key, 1, 40, iv2, plain.data(), out.data())
                              : ZelvoSM4_crypt_ecb(key, 1, 40, plain.data(), out.data());
            fail_heap_request(0);
            EXPECT_LT(r, 0) << "cbc " << cbc << " request " << k;
        }
        unsigned char iv3[16] = {0};
        ASSERT_EQ(cbc ? ZelvoSM4_crypt_cbc(key, 0, 48, iv3, ct.data(), out.data())
                      : ZelvoSM4_crypt_ecb(key, 0, 48, ct.data(), out.data()),
                  40);
        const std::size_t dcount = fail_heap_request(0);
        for (std::size_t k = 1; k <= dcount; ++k) {
            unsigned char iv4[16] = {0};
            fail_heap_request(k);
            const int r = cbc ? ZelvoSM4_crypt_cbc(key, 0, 48, iv4, ct.data(), out.data())
                              : ZelvoSM4_crypt_ecb(key, 0, 48, ct.data(), out.data());
            fail_heap_request(0);
            EXPECT_LT(r, 0) << "cbc " << cbc << " decrypt request " << k;
        }
    }
}

// The key-agreement steps report a heap failure as 0 and then write none of
// their results (RB aside, which B1-B9 writes before the point checks).
TEST(HeapFailure, KeyAgreementSteps) {
    // Both parties use the Annex A key pair (a party may talk to itself).
    unsigned char d_a[32], pa[64];
    StrToHex(d_a, kPrv, 32);
    StrToHex(pa, kPub, 64);
    unsigned char *d_b = d_a, *pb = pa;
    unsigned char x1[32], y1[32], ra[32];
    int l = 0;
    ZelvoSM2KeyAgreement_a1_3(x1, &l, y1, &l, ra, &l);
    unsigned char ida[] = "ALICE", idb[] = "BOB";
    unsigned char kb[16], x2[32], y2[32], xv[32], yv[32], sb[32];
    auto b1_9 = [&](unsigned char *kbuf, unsigned char *sbuf) {
        int a = 0, b = 0, c = 0, e = 0;
        return ZelvoSM2KeyAgreement_b1_9(x1, 32, y1, 32, pa, 32, pa + 32, 32, d_b, 32, pb, 32, pb + 32, 32, ida, 5,
                                         idb, 3, 16, kbuf, x2, &a, y2, &b, xv, &c, yv, &e, sbuf);
    };
    fail_heap_request(0);
    ASSERT_EQ(b1_9(kb, sb), 1);
    std::size_t count = fail_heap_request(0);
    EXPECT_GE(count, 1u);
    for (std::size_t k = 1; k <= count; ++k) {
        unsigned char kb2[16], sb2[32];
        std::memset(kb2, kPattern, sizeof kb2);
        std::memset(sb2, kPattern, sizeof sb2);
        fail_heap_request(k);
        EXPECT_EQ(b1_9(kb2, sb2), 0) << "request " << k;
        fail_heap_request(0);
        EXPECT_EQ(Bytes(kb2, kb2 + 16), Bytes(16, kPattern));
        EXPECT_EQ(Bytes(sb2, sb2 + 32), Bytes(32, kPattern));
    }
    ASSERT_EQ(b1_9(kb, sb), 1);  // fresh RB, xV, yV

    auto a4_10 = [&](unsigned char *kbuf, unsigned char *s1, unsigned char *sa) {
        return ZelvoSM2KeyAgreement_a4_10(x1, 32, y1, 32, pa, 32, pa + 32, 32, d_a, 32, pb, 32, pb + 32, 32, ida, 5,
                                          idb, 3, x2, 32, y2, 32, ra, 32, 16, kbuf, s1, sa);
    };
    unsigned char ka[16], s1[32], sa[32];
    fail_heap_request(0);
    ASSERT_EQ(a4_10(ka, s1, sa), 1);
    EXPECT_EQ(Bytes(ka, ka + 16), Bytes(kb, kb + 16));
    EXPECT_EQ(Bytes(s1, s1 + 32), Bytes(sb, sb + 32));
    count = fail_heap_request(0);
    EXPECT_GE(count, 1u);
    for (std::size_t k = 1; k <= count; ++k) {
        unsigned char ka2[16], s12[32], sa2[32];
        std::memset(ka2, kPattern, sizeof ka2);
        std::memset(s12, kPattern, sizeof s12);
        std::memset(sa2, kPattern, sizeof sa2);
        fail_heap_request(k);
        EXPECT_EQ(a4_10(ka2, s12, sa2), 0) << "request " << k;
        fail_heap_request(0);
        EXPECT_EQ(Bytes(ka2, ka2 + 16), Bytes(16, kPattern));
        EXPECT_EQ(Bytes(s12, s12 + 32), Bytes(32, kPattern));
        EXPECT_EQ(Bytes(sa2, sa2 + 32), Bytes(32, kPattern));
    }
}

}  // namespace
