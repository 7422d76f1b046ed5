// Heap failure injection: for every facade operation and every k up to the
// number of heap requests the operation makes, the k-th request fails. The
// call must return a negative status, point pubErrmsg at a message, leave the
// caller's buffer untouched and release everything it took (LeakSanitizer in
// the sanitizer build, memcheck in scripts/checks/memcheck.sh). The SM4
// one-call operations and the key-agreement steps take nothing from the heap.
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
        // At most one working buffer (an SM2 operation's decoded text, or a
        // ciphertext that is encoded whole); the SM4 texts take none.
        EXPECT_LE(count, 1u);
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

TEST(HeapFailure, Sm4OneCallOperationsTakeNone) {
    unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bytes plain = message(40), ct(48), out(49);
    for (int cbc = 0; cbc < 2; ++cbc) {
        unsigned char iv[16] = {0}, iv2[16] = {0};
        fail_heap_request(0);
        ASSERT_EQ(cbc ? ZelvoSM4_crypt_cbc(key, 1, 40, iv, plain.data(), ct.data())
                      : ZelvoSM4_crypt_ecb(key, 1, 40, plain.data(), ct.data()),
                  48);
        ASSERT_EQ(cbc ? ZelvoSM4_crypt_cbc(key, 0, 48, iv2, ct.data(), out.data())
                      : ZelvoSM4_crypt_ecb(key, 0, 48, ct.data(), out.data()),
                  40);
        EXPECT_EQ(fail_heap_request(0), 0u) << "cbc " << cbc;
    }
}

TEST(HeapFailure, KeyAgreementStepsTakeNone) {
    // Both parties use the Annex A key pair (a party may talk to itself).
    unsigned char d[32], p[64];
    StrToHex(d, kPrv, 32);
    StrToHex(p, kPub, 64);
    unsigned char x1[32], y1[32], ra[32], ida[] = "ALICE", idb[] = "BOB";
    unsigned char kb[16], x2[32], y2[32], xv[32], yv[32], sb[32], ka[16], s1[32], sa[32], s2[32];
    int l = 0, a = 0, b = 0, c = 0, e = 0;
    fail_heap_request(0);
    ZelvoSM2KeyAgreement_a1_3(x1, &l, y1, &l, ra, &l);
    ASSERT_EQ(ZelvoSM2KeyAgreement_b1_9(x1, 32, y1, 32, p, 32, p + 32, 32, d, 32, p, 32, p + 32, 32, ida, 5, idb, 3, 16,
                                        kb, x2, &a, y2, &b, xv, &c, yv, &e, sb),
              1);
    ASSERT_EQ(ZelvoSM2KeyAgreement_a4_10(x1, 32, y1, 32, p, 32, p + 32, 32, d, 32, p, 32, p + 32, 32, ida, 5, idb, 3,
                                         x2, 32, y2, 32, ra, 32, 16, ka, s1, sa),
              1);
    ZelvoSM2KeyAgreement_b10(p, 32, p + 32, 32, p, 32, p + 32, 32, x1, 32, y1, 32, x2, 32, y2, 32, xv, 32, yv, 32, ida,
                             5, idb, 3, s2);
    EXPECT_EQ(fail_heap_request(0), 0u);
    EXPECT_EQ(Bytes(ka, ka + 16), Bytes(kb, kb + 16));
    EXPECT_EQ(Bytes(s1, s1 + 32), Bytes(sb, sb + 32));
    EXPECT_EQ(Bytes(s2, s2 + 32), Bytes(sa, sa + 32));
}

}  // namespace
