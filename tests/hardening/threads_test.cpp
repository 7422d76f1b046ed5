// 16 threads at once, each running signing, verification, SM2 encryption and
// decryption, a whole key agreement, SM4 under key texts (ECB and CBC), the
// envelope and SM3, checking every result. Run under ThreadSanitizer by
// scripts/checks/tsan.sh; elsewhere an ordinary correctness test under load.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "hardening_support.h"

namespace {

using namespace hardening_test;

constexpr int kThreads = 16;
constexpr int kRounds = 3;

struct Failures {
    std::atomic<int> count{0};
    std::mutex m;
    std::string first;
    void add(const std::string &what) {
        if (count.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> lock(m);
            first = what;
        }
    }
};

#define CHECK_OR_FAIL(cond, what)                               \
    do {                                                        \
        if (!(cond)) f.add(std::string(what) + " (" #cond ")"); \
    } while (0)

// One round of every operation; msg differs per thread and round.
void one_round(Failures &f, int thread, int round) {
    Bytes msg = message(static_cast<std::size_t>(17 + thread * 7 + round));
    msg[0] = static_cast<unsigned char>('A' + thread);  // no zero byte: decrypt_key counts up to one
    const int len = len_of(msg);
    unsigned char buf[512], back[512];

    // Signature: sign, verify, and a changed message does not verify.
    int n = sign_key1(kUserId, kPrv, kPub, msg.data(), len, buf);
    CHECK_OR_FAIL(n == 88, "sign_key1");
    CHECK_OR_FAIL(verify_key1(kUserId, kPub, msg.data(), len, buf) == 0, "verify_key1");
    msg[1] ^= 1;
    CHECK_OR_FAIL(verify_key1(kUserId, kPub, msg.data(), len, buf) == -1, "verify_key1 changed message");
    msg[1] ^= 1;

    // SM2 encryption and decryption.
    n = encrypt_key(kPub, msg.data(), len, buf);
    CHECK_OR_FAIL(n == lengthEn64(len + 97), "encrypt_key");
    CHECK_OR_FAIL(decrypt_key(kPrv, buf, n, back) == len && std::memcmp(back, msg.data(), msg.size()) == 0,
                  "decrypt_key");

    // SM4 under key texts, both modes, and the envelope.
    n = sm4_ecb_encrypt_key(kSm4Key, msg.data(), len, buf);
    CHECK_OR_FAIL(
        n > 0 && sm4_ecb_decrypt_key(kSm4Key, buf, n, back) == len && std::memcmp(back, msg.data(), msg.size()) == 0,
        "sm4 ecb");
    n = sm4_cbc_encrypt_key(kSm4Key, kSm4Key, msg.data(), len, buf);
    CHECK_OR_FAIL(n > 0 && sm4_cbc_decrypt_key(kSm4Key, kSm4Key, buf, n, back) == len &&
                      std::memcmp(back, msg.data(), msg.size()) == 0,
                  "sm4 cbc");
    n = gm_ecb_encrypt_key(kPub, msg.data(), len, buf);
    CHECK_OR_FAIL(
        n > 0 && gm_ecb_decrypt_key(kPub, buf, n, back) == len && std::memcmp(back, msg.data(), msg.size()) == 0,
        "envelope");

    // SM3: one call equals many calls.
    unsigned char d1[32], d2[32];
    ZelvoSM3(msg.data(), len, d1);
    sm3_context ctx;
    sm3_starts(&ctx);
    sm3_update(&ctx, msg.data(), 5);
    sm3_update(&ctx, msg.data() + 5, len - 5);
    sm3_finish(&ctx, d2);
    CHECK_OR_FAIL(std::memcmp(d1, d2, 32) == 0, "sm3");

    // Key agreement, A and B both holding the Annex A key pair.
    unsigned char d[32], p[64];
    StrToHex(d, kPrv, 32);
    StrToHex(p, kPub, 64);
    unsigned char ida[] = "ALICE", idb[] = "BOB";
    unsigned char x1[32], y1[32], ra[32], x2[32], y2[32], xv[32], yv[32], sb[32], kb[24], ka[24], s1[32], sa[32],
        s2[32];
    int l[8];
    ZelvoSM2KeyAgreement_a1_3(x1, &l[0], y1, &l[1], ra, &l[2]);
    const int rb = ZelvoSM2KeyAgreement_b1_9(x1, 32, y1, 32, p, 32, p + 32, 32, d, 32, p, 32, p + 32, 32, ida, 5, idb,
                                             3, 24, kb, x2, &l[3], y2, &l[4], xv, &l[5], yv, &l[6], sb);
    const int rA = ZelvoSM2KeyAgreement_a4_10(x1, 32, y1, 32, p, 32, p + 32, 32, d, 32, p, 32, p + 32, 32, ida, 5, idb,
                                              3, x2, 32, y2, 32, ra, 32, 24, ka, s1, sa);
    ZelvoSM2KeyAgreement_b10(p, 32, p + 32, 32, p, 32, p + 32, 32, x1, 32, y1, 32, x2, 32, y2, 32, xv, 32, yv, 32, ida,
                             5, idb, 3, s2);
    CHECK_OR_FAIL(rb == 1 && rA == 1, "key agreement steps");
    CHECK_OR_FAIL(std::memcmp(ka, kb, sizeof ka) == 0, "KA == KB");
    CHECK_OR_FAIL(std::memcmp(s1, sb, 32) == 0 && std::memcmp(s2, sa, 32) == 0, "S1 == SB, S2 == SA");

    // A failure from every thread: pubErrmsg is written concurrently.
    // Read atomically: other threads are storing to it at the same time.
    CHECK_OR_FAIL(decrypt_key(kPrv, buf, 3, back) == -3002 &&
                      std::atomic_ref<const char *>(pubErrmsg).load(std::memory_order_relaxed) != nullptr,
                  "decrypt_key short");
}

TEST(Threads, SixteenThreadsEveryOperation) {
    Failures f;
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&f, &go, t] {
            while (!go.load()) std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r) one_round(f, t, r);
        });
    }
    go.store(true);
    for (auto &th : threads) th.join();
    EXPECT_EQ(f.count.load(), 0) << "first failure: " << f.first;
}

// One kept key, 16 threads signing (from its shared nonce pool),
// verifying, encrypting and decrypting at once: every signature verifies and
// no two share r, so no nonce was handed out twice.
TEST(Threads, SixteenThreadsOnOneKeptKey) {
    mvt_sm2_key *key = nullptr;
    ASSERT_EQ(mvt_sm2_key_new(&key, kPrv, kPub, nullptr, 0), 0);
    Failures f;
    constexpr int kSignatures = 24;  // 384 signatures: several fills of the pool, some at once
    std::vector<std::string> rs(kThreads * kSignatures);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            Bytes msg = message(static_cast<std::size_t>(5 + t));
            const int len = static_cast<int>(msg.size());
            for (int i = 0; i < kSignatures; ++i) {
                unsigned char sig[64];
                CHECK_OR_FAIL(mvt_sm2_key_sign(key, msg.data(), len, sig) == 64, "kept sign");
                CHECK_OR_FAIL(mvt_sm2_key_verify(key, msg.data(), len, sig) == 0, "kept verify");
                rs[static_cast<std::size_t>(t * kSignatures + i)].assign(reinterpret_cast<char *>(sig), 32);
                if (i % 4 == 0) {
                    unsigned char ct[20 + 97], back[20];  // messages of at most 20 bytes
                    CHECK_OR_FAIL(mvt_sm2_key_encrypt(key, msg.data(), len, ct) == len + 97, "kept encrypt");
                    CHECK_OR_FAIL(mvt_sm2_key_decrypt(key, ct, len + 97, back) == len &&
                                      std::memcmp(back, msg.data(), msg.size()) == 0,
                                  "kept decrypt");
                }
            }
        });
    }
    go.store(true);
    for (auto &th : threads) th.join();
    mvt_sm2_key_free(key);
    EXPECT_EQ(f.count.load(), 0) << "first failure: " << f.first;
    std::sort(rs.begin(), rs.end());
    EXPECT_EQ(std::adjacent_find(rs.begin(), rs.end()), rs.end()) << "a nonce was used twice";
}

}  // namespace

namespace {
// Each thread reads the message of its own last failure, whatever the others
// do at the same time; a thread that never failed reads null.
TEST(Threads, EachThreadKeepsItsOwnLastMessage) {
    std::atomic<int> wrong{0};
    auto fail_repeatedly = [&](bool null_text) {
        unsigned char out[512];
        for (int i = 0; i < 2000; ++i) {
            const int r = null_text ? sm4_ecb_encrypt_key(nullptr, kSm4Key, 16, out)
                                    : sm4_ecb_encrypt_key(kSm4Key, kSm4Key, -1, out);
            const char *want = null_text ? "sm4_key参数传入错误，不能为NULL!" : "明文长度不正确!";
            if (r >= 0 || mvt_last_message() == nullptr || std::string(mvt_last_message()) != want) ++wrong;
        }
    };
    std::thread a(fail_repeatedly, true), b(fail_repeatedly, false);
    const char *fresh = reinterpret_cast<const char *>(1);
    std::thread c([&] { fresh = mvt_last_message(); });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(fresh, nullptr);
}
}  // namespace
