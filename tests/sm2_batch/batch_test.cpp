// The SM2 batch calls against the single calls, on every path (the IFMA
// lanes, the AVX2 lanes and the one-shot code), byte for byte across the
// paths with fixed scalars: every count of kSizes, mixed message
// lengths, bad items of every kind at every lane position, the calls' own
// failures with their statuses and messages, a failing random generator,
// heap failures, and sixteen threads on one key.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "batch_support.h"
#include "common/heap.h"
#include "sm2/random_scalar.h"
#include "support/cpu_guard.h"

namespace batch_test {
namespace {

// Compared with pubErrmsg byte for byte, so saving or compiling this file in another encoding
// would break the comparison.
const char kBatchCount[] = "批量个数不正确!";
const char kNull[] = "参数传入错误，不能为NULL!";
const char kPrvNull[] = "私钥参数传入错误，不能为NULL!";

// ---- mvt_sm2_verify_batch ----

// What item i is: a valid signature or one of the bad kinds, which cycle
// so that each meets every lane position of passes of 8 and 16.
enum Kind {
    // Must stay 0 and kKinds must stay last: verify_case computes a kind as a number from 1 to
    // kKinds - 1, and a new kind belongs between the two.
    kValid,
    kTamperedR,
    kRZero,
    kRN,
    kSZero,
    kSN,
    // r + s = n, so t = (r + s) mod n is zero although r and s are each in range.
    kRPlusSN,
    kOtherMessage,
    kOffCurve,
    kXAboveP,
    kNullPub,
    // The null and negative-length kinds leave the stored data whole; verify_single and
    // run_verify_batch put in the null or the bad length when they make the call.
    kNullSig,
    kNullMsg,
    kNegativeLen,
    kBadIdLen,
    // A good signature made under an ID of its own. It sits among the bad kinds to be cycled with
    // them, but its expected result is 0.
    kWithId,
    kKinds
};

// Parallel lists, item i at index i of each. They own the bytes that the pointer arrays of
// run_verify_batch refer to, so a case must outlive the call.
struct VerifyCase {
    std::vector<Bytes> pub, msg, sig, id;
    std::vector<int> id_len;
    std::vector<Kind> kind;
};

// With bad set, items 1, 4, 7, ... take kinds 1, 2, 3, ... and the rest stay valid. Item 43 has
// kind 15 and item 46 starts again at 1, a period of 45 items. As 45 and 16 share no factor,
// sixteen periods (720 items) put each kind at every position of a pass of 16, which the count of
// 1000 covers.
VerifyCase verify_case(int n, const std::vector<Pair> &pairs, bool bad) {
    VerifyCase c;
    for (int i = 0; i < n; ++i) {
        const Pair &p = pairs[std::size_t(i) % pairs.size()];
        const Kind kind = bad && i % 3 == 1 ? Kind(1 + (i / 3) % (kKinds - 1)) : kValid;
        Bytes msg = message(std::size_t(i)), pub = p.pub, id;
        Bytes sig;
        if (kind == kWithId) {
            id = {'A', 'l', 'i', 'c', 'e', 'A', 'l', 'i', 'c', 'e', '0', '1', '2', '3', '4', '5'};
            // The ID enters the signature through the key, so this item needs a kept key made with
            // it; the other items sign under the default ID.
            Kept k(p.pub_text, &p.prv_text, id.data(), 16);
            sig = sign_single(k.get(), msg);
        } else {
            Kept k(p.pub_text, &p.prv_text);
            sig = sign_single(k.get(), msg);
        }
        // The damage comes after signing, so each bad item differs from a valid one in just the
        // one respect its kind names.
        switch (kind) {
            case kTamperedR:
                sig[7] ^= 0x10;
                break;
            case kRZero:
                std::fill(sig.begin(), sig.begin() + 32, 0);
                break;
            case kRN: {
                // n is the smallest value above the allowed range 1 to n - 1, so a bound that is
                // off by one shows here.
                const Bytes nb = mvt_test::from_hex(kNHex);
                std::copy(nb.begin(), nb.end(), sig.begin());
                break;
            }
            case kSZero:
                std::fill(sig.begin() + 32, sig.end(), 0);
                break;
            case kSN: {
                const Bytes nb = mvt_test::from_hex(kNHex);
                std::copy(nb.begin(), nb.end(), sig.begin() + 32);
                break;
            }
            case kRPlusSN: {
                // A valid r lies in 1 to n - 1, so n - r does too and the subtraction ends without
                // a borrow. Range checks on r and s alone would let this item through; the test
                // for t = 0 is what it aims at.
                const Bytes s = n_minus(Bytes(sig.begin(), sig.begin() + 32));
                std::copy(s.begin(), s.end(), sig.begin() + 32);
                break;
            }
            case kOtherMessage:
                // The signature stays that of the message without the extra byte.
                msg.push_back(1);
                break;
            case kOffCurve:
                // Flips the lowest bit of y and keeps x. Only y and p - y fit a given x, so the
                // point leaves the curve.
                pub[63] ^= 1;
                break;
            case kXAboveP: {
                const Bytes pb = mvt_test::from_hex(kPHex);
                std::copy(pb.begin(), pb.end(), pub.begin());
                pub[31] += 1;  // p + 1
                break;
            }
            case kBadIdLen:
                // The signature was made under the default ID; the three bytes go to the verifier
                // together with length 3.
                id = {'x', 'y', 'z'};
                break;
            default:
                break;
        }
        c.pub.push_back(pub);
        c.msg.push_back(msg);
        c.sig.push_back(sig);
        c.id.push_back(id);
        // Length 0 goes with an empty id, which the callers turn into a null pointer, meaning the
        // default ID.
        c.id_len.push_back(kind == kWithId ? 16 : kind == kBadIdLen ? 3 : 0);
        c.kind.push_back(kind);
    }
    return c;
}

// The single calls' answer for item i: a kept public key with the item's ID
// and mvt_sm2_key_verify.
int verify_single(const VerifyCase &c, std::size_t i) {
    const Kind kind = c.kind[i];
    // Kept takes its public key as a string and cannot pass null, so the batch's status for this
    // item is written out here.
    if (kind == kNullPub) return -3004;
    std::string pub_text = mvt_test::to_hex(c.pub[i]);
    Kept k(pub_text, nullptr, c.id[i].empty() ? nullptr : c.id[i].data(), c.id_len[i]);
    // A bad public key or ID shows up when the key is made, not in the verification. The batch has
    // one result per item for both steps, so the creation status is the answer.
    if (k.status() != 0) return k.status();
    const unsigned char *msg = kind == kNullMsg ? nullptr : c.msg[i].data();
    // A null message goes with length 5, so it cannot pass for an empty one. run_verify_batch has
    // to make the same substitutions, or the two would answer different questions.
    const int len = kind == kNullMsg ? 5 : kind == kNegativeLen ? -1 : int(c.msg[i].size());
    return mvt_sm2_key_verify(k.get(), msg, len, kind == kNullSig ? nullptr : c.sig[i].data());
}

// ASSERT_EQ needs a function that returns void, so the results come back through the reference.
void run_verify_batch(const VerifyCase &c, std::vector<int> &results) {
    const int n = int(c.kind.size());
    std::vector<const unsigned char *> pub, msg, sig, id;
    std::vector<int> len, id_len = c.id_len;
    for (int i = 0; i < n; ++i) {
        const Kind kind = c.kind[std::size_t(i)];
        pub.push_back(kind == kNullPub ? nullptr : c.pub[std::size_t(i)].data());
        msg.push_back(kind == kNullMsg ? nullptr : c.msg[std::size_t(i)].data());
        len.push_back(kind == kNullMsg ? 5 : kind == kNegativeLen ? -1 : int(c.msg[std::size_t(i)].size()));
        sig.push_back(kind == kNullSig ? nullptr : c.sig[std::size_t(i)].data());
        id.push_back(c.id[std::size_t(i)].empty() ? nullptr : c.id[std::size_t(i)].data());
    }
    // 12345 is no status the tests expect, so an item the batch skipped stands out.
    results.assign(std::size_t(n), 12345);
    ASSERT_EQ(mvt_sm2_verify_batch(n, pub.data(), id.data(), id_len.data(), msg.data(), len.data(), sig.data(),
                                   results.data()),
              0);
}

// Runs each TEST_P once per entry of kPaths with that entry's processor features switched off, so
// the same checks cover the IFMA, AVX2 and one-shot code.
class BatchTest : public ::testing::TestWithParam<Path> {
protected:
    // The mask comes from GetParam, so the guard is built here and held by pointer; it stays in
    // force until TearDown, around the whole test body.
    void SetUp() override { off_ = std::make_unique<mvt_test::CpuFeaturesOff>(GetParam().off); }
    void TearDown() override { off_.reset(); }
    static const std::vector<Pair> &pairs() {
        // Made once, by the first test that asks, and shared by the later tests and paths. Five
        // pairs do not divide a pass of 8 or 16, so neighbouring lanes hold different keys.
        static const std::vector<Pair> p = [] {
            std::vector<Pair> v;
            for (int i = 0; i < 5; ++i) v.push_back(make_pair());
            return v;
        }();
        return p;
    }
    std::unique_ptr<mvt_test::CpuFeaturesOff> off_;
};

TEST_P(BatchTest, VerifyBatchMatchesTheSingleCalls) {
    for (int n : kSizes) {
        for (bool bad : {false, true}) {
            const VerifyCase c = verify_case(n, pairs(), bad);
            std::vector<int> results;
            run_verify_batch(c, results);
            for (std::size_t i = 0; i < std::size_t(n); ++i) {
                const int want = verify_single(c, i);
                ASSERT_EQ(results[i], want) << "n = " << n << ", item " << i << ", kind " << c.kind[i];
                // Checks the reference itself: without this, a single call and a batch that were
                // wrong in the same way would pass.
                if (c.kind[i] == kValid || c.kind[i] == kWithId) {
                    ASSERT_EQ(want, 0);
                } else {
                    ASSERT_NE(want, 0) << "kind " << c.kind[i];
                }
            }
        }
    }
}

// Every bad kind at every lane position of a pass of sixteen, beside
// valid items.
TEST_P(BatchTest, VerifyBatchBadItemsAtEveryLane) {
    const VerifyCase base = verify_case(16, pairs(), false);
    // 3 * 14 + 2 = 44 items, just enough for the last kind, which is item 43.
    const VerifyCase bad = verify_case(3 * (kKinds - 2) + 2, pairs(), true);  // item 3k + 1 has kind k + 1
    for (int kind = 1; kind < kKinds; ++kind) {
        const std::size_t from = std::size_t(3 * (kind - 1) + 1);
        // Guards the index formula against a change of the cycle in verify_case.
        ASSERT_EQ(bad.kind[from], Kind(kind));
        // The answer depends on the item and not on its lane, so one single call serves all
        // sixteen positions.
        const int want = verify_single(bad, from);
        for (std::size_t lane = 0; lane < 16; ++lane) {
            // A fresh copy each time, so exactly one lane differs from the valid base.
            VerifyCase c = base;
            c.pub[lane] = bad.pub[from];
            c.msg[lane] = bad.msg[from];
            c.sig[lane] = bad.sig[from];
            c.id[lane] = bad.id[from];
            c.id_len[lane] = bad.id_len[from];
            c.kind[lane] = Kind(kind);
            std::vector<int> results;
            run_verify_batch(c, results);
            // The fifteen other lanes must still give 0: a bad item may not spoil its neighbours.
            for (std::size_t i = 0; i < 16; ++i)
                ASSERT_EQ(results[i], i == lane ? want : 0) << "kind " << kind << " at lane " << lane << ", item " << i;
        }
    }
}

// ---- kept-key batches ----

TEST_P(BatchTest, KeyVerifyBatchMatchesTheSingleCalls) {
    const Pair &p = pairs()[0];
    Kept key(p.pub_text, &p.prv_text);
    for (int n : kSizes) {
        std::vector<Bytes> msgs, sigs;
        for (int i = 0; i < n; ++i) {
            msgs.push_back(message(std::size_t(i)));
            sigs.push_back(sign_single(key.get(), msgs.back()));
            // Adding i / 16 shifts the pattern by one lane per group of 16: items 1, 5, 9, 13 in
            // the first group, then 16, 20, 24, 28, which are lanes 0, 4, 8, 12. Four groups reach
            // every lane. The damaged byte moves with i through r and s.
            if ((i + i / 16) % 4 == 1) sigs.back()[std::size_t(i % 64)] ^= 0x80;  // r or s damaged, in range or out
            if (i % 9 == 5) msgs.back().push_back(0);
        }
        // Built after the last edit, because push_back on a message can move its bytes and would
        // leave an earlier pointer dangling.
        Arrays m(msgs), s(sigs);
        std::vector<int> results(std::size_t(n), 12345);
        ASSERT_EQ(mvt_sm2_key_verify_batch(key.get(), n, m.ptr.data(), m.len.data(), s.ptr.data(), results.data()), 0);
        for (int i = 0; i < n; ++i) {
            // No verdict is worked out here; the single call gets the very pointers and lengths
            // the batch had and decides.
            ASSERT_EQ(results[std::size_t(i)], mvt_sm2_key_verify(key.get(), m.ptr[std::size_t(i)],
                                                                  m.len[std::size_t(i)], s.ptr[std::size_t(i)]))
                << "n = " << n << ", item " << i;
        }
    }
}

TEST_P(BatchTest, KeySignBatchSignsEveryItem) {
    const Pair &p = pairs()[1];
    Kept key(p.pub_text, &p.prv_text);
    for (int n : kSizes) {
        std::vector<Bytes> msgs;
        for (int i = 0; i < n; ++i) msgs.push_back(message(std::size_t(i)));
        Arrays m(msgs);
        for (int i = 0; i < n; ++i) {  // bad items every now and then
            if (i % 7 == 3) m.len[std::size_t(i)] = -1;
            // Item 17 meets both conditions, and this second one wins: a null pointer with length
            // 3.
            if (i % 11 == 6) m.ptr[std::size_t(i)] = nullptr, m.len[std::size_t(i)] = 3;
        }
        // One byte more than the batch may write. It catches a write past the last slot, and with
        // n = 0 it is the whole buffer.
        Bytes sig(64 * std::size_t(n) + 1, 0xAA);
        std::vector<int> results(std::size_t(n), 12345);
        ASSERT_EQ(mvt_sm2_key_sign_batch(key.get(), n, m.ptr.data(), m.len.data(), sig.data(), results.data()), 0);
        ASSERT_EQ(sig.back(), 0xAA);
        for (int i = 0; i < n; ++i) {
            const std::size_t at = 64 * std::size_t(i);
            Bytes single(64, 0xAA);
            // Each signature has its own nonce, so batch and single call can agree in their status
            // but not in their bytes.
            const int want = mvt_sm2_key_sign(key.get(), m.ptr[std::size_t(i)], m.len[std::size_t(i)], single.data());
            ASSERT_EQ(results[std::size_t(i)], want) << "n = " << n << ", item " << i;
            if (want != 64) {
                // An item that fails must leave its 64 bytes as they were.
                ASSERT_EQ(Bytes(sig.begin() + long(at), sig.begin() + long(at) + 64), Bytes(64, 0xAA));
                continue;
            }
            ASSERT_EQ(mvt_sm2_key_verify(key.get(), m.ptr[std::size_t(i)], m.len[std::size_t(i)], sig.data() + at), 0)
                << "n = " << n << ", item " << i;
            ASSERT_NE(Bytes(sig.begin() + long(at), sig.begin() + long(at) + 64), single);  // a fresh nonce
        }
    }
}

// Ciphertexts of mixed lengths with damaged ones of every kind.
TEST_P(BatchTest, KeyDecryptBatchMatchesTheSingleCalls) {
    const Pair &p = pairs()[2];
    Kept key(p.pub_text, &p.prv_text);
    for (int n : kSizes) {
        std::vector<Bytes> cts;
        for (int i = 0; i < n; ++i) {
            Bytes msg = message(std::size_t(i));
            if (msg.empty()) msg.push_back(7);
            // 97 bytes of overhead: C1 is bytes 0 to 64, C2 starts at byte 65 and is as long as
            // the message, and C3 is the last 32.
            Bytes ct(msg.size() + 97);
            EXPECT_EQ(mvt_sm2_key_encrypt(key.get(), msg.data(), int(msg.size()), ct.data()), int(ct.size()));
            // Case 1, for example, falls on items 1 and 9 of the first sixteen and on items 16 and
            // 24, lanes 0 and 8, of the next.
            switch ((i + i / 16) % 8) {  // each kind meets every lane of passes of 8 and 16
                case 1:
                    ct.back() ^= 1;
                    break;  // C3
                case 3:
                    ct[65] ^= 0x40;
                    break;  // C2
                case 5:
                    ct[63] ^= 1;
                    break;  // C1 off the curve
                case 6:
                    // One byte less than the fixed overhead, so no room is left for any plaintext.
                    ct.resize(96);
                    break;  // too short
                case 7:
                    ct[0] = 0x05;
                    break;  // the prefix byte is not examined
                default:
                    break;
            }
            cts.push_back(ct);
        }
        Arrays c(cts);
        std::vector<Bytes> outs, single;
        std::vector<unsigned char *> out;
        for (int i = 0; i < n; ++i) {
            // Longer than the plaintext by 98 bytes. The 0xAA tail is compared as well, so a write
            // beyond the plaintext shows unless the single call does the same.
            outs.push_back(Bytes(cts[std::size_t(i)].size() + 1, 0xAA));
            single.push_back(outs.back());
        }
        // Picks remainder 4, which the switch above leaves undamaged, so a null output is the one
        // thing wrong with items 4, 12, 19, ...
        auto null_out = [](int i) { return (i + i / 16) % 8 == 4; };
        for (int i = 0; i < n; ++i) out.push_back(null_out(i) ? nullptr : outs[std::size_t(i)].data());
        std::vector<int> results(std::size_t(n), 12345);
        ASSERT_EQ(mvt_sm2_key_decrypt_batch(key.get(), n, c.ptr.data(), c.len.data(), out.data(), results.data()), 0);
        for (int i = 0; i < n; ++i) {
            const std::size_t k = std::size_t(i);
            const int want =
                mvt_sm2_key_decrypt(key.get(), c.ptr[k], c.len[k], null_out(i) ? nullptr : single[k].data());
            ASSERT_EQ(results[k], want) << "n = " << n << ", item " << i;
            // Compares whole buffers, so failed items count too: the batch must leave behind
            // exactly what the single call leaves.
            ASSERT_EQ(outs[k], single[k]) << "n = " << n << ", item " << i;  // the plaintext, or the zeros
        }
    }
}

TEST_P(BatchTest, KeygenBatchMakesPairsThatBelongTogether) {
    for (int n : kSizes) {
        // The extra byte at the end of each buffer catches a write past the last pair.
        Bytes prv(32 * std::size_t(n) + 1, 0xAA), pub(64 * std::size_t(n) + 1, 0xAA);
        std::vector<int> results(std::size_t(n), 12345);
        ASSERT_EQ(mvt_sm2_keygen_batch(n, prv.data(), pub.data(), results.data()), 0);
        ASSERT_EQ(prv.back(), 0xAA);
        ASSERT_EQ(pub.back(), 0xAA);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(results[std::size_t(i)], 0);
            std::string prv_text = mvt_test::to_hex(prv.data() + 32 * i, 32);
            std::string pub_text = mvt_test::to_hex(pub.data() + 64 * i, 64);
            Kept k(pub_text, &prv_text);  // d in [1, n - 2] and d G = P, or it fails
            ASSERT_EQ(k.status(), 0) << "n = " << n << ", pair " << i;
            // Catches a key repeated in the next slot, as when two lanes share one scalar.
            if (i > 0) {
                ASSERT_NE(std::memcmp(prv.data() + 32 * i, prv.data() + 32 * (i - 1), 32), 0);
            }
        }
    }
}

// The name becomes part of the test's name, so the entries of kPaths need distinct names of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Paths, BatchTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path> &info) { return std::string(info.param.name); });

// ---- the same bytes on every path ----

// Candidates 1, 2, 3, ... times a large odd constant (mod 2^256, so below n
// but for a vanishing few), counted from a reset.
class CountingScalars {
public:
    // The library keeps a pointer to this object until the destructor clears it, which is why
    // copying is forbidden. The counter has no lock, so draws must come from one thread.
    CountingScalars() { mvt::sm2::test_seam::set_scalar_source(&CountingScalars::source, this); }
    ~CountingScalars() { mvt::sm2::test_seam::set_scalar_source(nullptr, nullptr); }
    CountingScalars(const CountingScalars &) = delete;
    CountingScalars &operator=(const CountingScalars &) = delete;
    // Called at the start of each path, so that the n-th draw is the same scalar on all of them.
    void reset() { drawn_ = 0; }

private:
    static void source(uint8_t out[32], void *ctx) {
        auto *self = static_cast<CountingScalars *>(ctx);
        const uint64_t c = ++self->drawn_;
        // The 64-bit product repeats every 8 bytes, and i * 37 makes the repeats differ. For c =
        // 1, byte 0 is 0x15 and byte 8 is 0x15 ^ 0x28 = 0x3d. The multiplier is odd, so different
        // counts give different products.
        for (int i = 0; i < 32; ++i) out[i] = uint8_t((c * 0x9e3779b97f4a7c15ull) >> (8 * (i % 8))) ^ uint8_t(i * 37);
        // Read big-endian, this keeps the value below n, whose top byte is 0xFF. The cleared bit
        // still shows in byte 8, so no two counts fall together.
        out[0] &= 0x7f;
    }
    uint64_t drawn_ = 0;
};

// With the same nonces and keys drawn, every path writes the same bytes:
// the batch signatures (nonces through the lanes' k G), the kept key's
// signatures from its pool (a fill of a batch, then some), the key pairs of
// a batch, and the decryptions.
TEST(BatchCalls, FixedScalarsGiveTheSameBytesOnEveryPath) {
    const Pair p = make_pair();
    std::vector<Bytes> msgs;
    for (int i = 0; i < 70; ++i) msgs.push_back(message(std::size_t(i)));
    Arrays m(msgs);
    std::vector<Bytes> cts;
    {
        // Encrypted once, before the counting source is in place, so every path decrypts the same
        // ciphertexts.
        Kept key(p.pub_text, &p.prv_text);
        for (int i = 0; i < 70; ++i) {
            Bytes msg = msgs[std::size_t(i)];
            if (msg.empty()) msg.push_back(1);
            cts.push_back(Bytes(msg.size() + 97));
            ASSERT_EQ(mvt_sm2_key_encrypt(key.get(), msg.data(), int(msg.size()), cts.back().data()),
                      int(cts.back().size()));
        }
    }
    Arrays c(cts);
    CountingScalars scalars;
    std::vector<Bytes> first;
    for (const Path &path : kPaths) {
        const mvt_test::CpuFeaturesOff off(path.off);
        // The reset comes before the key is made, so anything the key draws also counts from 1.
        // From here on the order of calls is part of the test: an extra draw would shift all later
        // outputs.
        scalars.reset();
        Kept key(p.pub_text, &p.prv_text);
        std::vector<Bytes> got;
        // A lone item, less than a pass of 8, whole passes, and whole passes with 6 left over.
        for (int n : {1, 5, 64, 70}) {
            Bytes sig(64 * std::size_t(n));
            std::vector<int> results(std::size_t(n), 0);
            ASSERT_EQ(mvt_sm2_key_sign_batch(key.get(), n, m.ptr.data(), m.len.data(), sig.data(), results.data()), 0);
            ASSERT_EQ(results, std::vector<int>(std::size_t(n), 64)) << path.name;
            got.push_back(sig);
            Bytes prv(32 * std::size_t(n)), pub(64 * std::size_t(n));
            ASSERT_EQ(mvt_sm2_keygen_batch(n, prv.data(), pub.data(), results.data()), 0);
            ASSERT_EQ(results, std::vector<int>(std::size_t(n), 0)) << path.name;
            got.push_back(prv);
            got.push_back(pub);
        }
        // Each message is signed twice.
        for (int i = 0; i < 140; ++i) got.push_back(sign_single(key.get(), msgs[std::size_t(i % 70)]));
        std::vector<Bytes> outs;
        std::vector<unsigned char *> out;
        // The buffers are 97 bytes longer than the plaintexts and start as zeros, and they are
        // compared in full, tails included.
        for (const Bytes &ct : cts) outs.push_back(Bytes(ct.size()));
        for (Bytes &o : outs) out.push_back(o.data());
        std::vector<int> results(70, 0);
        ASSERT_EQ(mvt_sm2_key_decrypt_batch(key.get(), 70, c.ptr.data(), c.len.data(), out.data(), results.data()), 0);
        for (int i = 0; i < 70; ++i) ASSERT_EQ(results[std::size_t(i)], int(cts[std::size_t(i)].size()) - 97);
        got.insert(got.end(), outs.begin(), outs.end());
        // The first path only sets the reference; the later ones are measured against it.
        if (first.empty()) {
            first = got;
            continue;
        }
        ASSERT_EQ(got.size(), first.size());
        // 222 outputs: 12 from the batches, 140 single signatures and 70 decryptions. They are
        // compared as hex so that a failure prints readable values.
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(mvt_test::to_hex(got[i]), mvt_test::to_hex(first[i])) << path.name << ", output " << i;
    }
}

// ---- the calls' own failures ----

TEST(BatchCalls, RefuseBadCallsAndWriteNothing) {
    const Pair p = make_pair();
    Kept key(p.pub_text, &p.prv_text), pub_only(p.pub_text, nullptr);
    // The same 64 bytes serve as public key, message and signature, as each call in the table
    // should stop at its arguments.
    const unsigned char *ptrs[1] = {p.pub.data()};
    const int lens[1] = {0};
    unsigned char *outs[1] = {nullptr};
    // The keygen rows pass this buffer for the private and the public keys at once, which works
    // only because those calls write nothing.
    unsigned char buf[64] = {0};
    int results[1] = {12345};
    struct Row {
        const char *name;
        int status;
        const char *message;
        int got;
    } rows[] = {
        {"verify n < 0", -3019, kBatchCount,
         mvt_sm2_verify_batch(-1, ptrs, nullptr, nullptr, ptrs, lens, ptrs, results)},
        {"verify null pub", -3000, kNull,
         mvt_sm2_verify_batch(1, nullptr, nullptr, nullptr, ptrs, lens, ptrs, results)},
        {"verify null results", -3000, kNull,
         mvt_sm2_verify_batch(1, ptrs, nullptr, nullptr, ptrs, lens, ptrs, nullptr)},
        {"verify ids without lengths", -3000, kNull,
         mvt_sm2_verify_batch(1, ptrs, ptrs, nullptr, ptrs, lens, ptrs, results)},
        {"key verify null key", -3000, kNull, mvt_sm2_key_verify_batch(nullptr, 1, ptrs, lens, ptrs, results)},
        {"key verify n < 0", -3019, kBatchCount, mvt_sm2_key_verify_batch(key.get(), -5, ptrs, lens, ptrs, results)},
        {"key verify null sig", -3000, kNull, mvt_sm2_key_verify_batch(key.get(), 1, ptrs, lens, nullptr, results)},
        {"sign null key", -3000, kNull, mvt_sm2_key_sign_batch(nullptr, 1, ptrs, lens, buf, results)},
        {"sign n < 0", -3019, kBatchCount, mvt_sm2_key_sign_batch(key.get(), -1, ptrs, lens, buf, results)},
        {"sign null sig", -3000, kNull, mvt_sm2_key_sign_batch(key.get(), 1, ptrs, lens, nullptr, results)},
        {"sign null lengths", -3000, kNull, mvt_sm2_key_sign_batch(key.get(), 1, ptrs, nullptr, buf, results)},
        {"sign public key only", -3003, kPrvNull, mvt_sm2_key_sign_batch(pub_only.get(), 1, ptrs, lens, buf, results)},
        {"decrypt null key", -3000, kNull, mvt_sm2_key_decrypt_batch(nullptr, 1, ptrs, lens, outs, results)},
        {"decrypt n < 0", -3019, kBatchCount, mvt_sm2_key_decrypt_batch(key.get(), -1, ptrs, lens, outs, results)},
        {"decrypt null out", -3000, kNull, mvt_sm2_key_decrypt_batch(key.get(), 1, ptrs, lens, nullptr, results)},
        {"decrypt public key only", -3003, kPrvNull,
         mvt_sm2_key_decrypt_batch(pub_only.get(), 1, ptrs, lens, outs, results)},
        {"keygen n < 0", -3019, kBatchCount, mvt_sm2_keygen_batch(-1, buf, buf, results)},
        {"keygen null prv", -3000, kNull, mvt_sm2_keygen_batch(1, nullptr, buf, results)},
        {"keygen null results", -3000, kNull, mvt_sm2_keygen_batch(1, buf, buf, nullptr)},
    };
    // The calls already ran, in order, while the table was being built; this loop only compares
    // the statuses they returned.
    for (const Row &r : rows) {
        EXPECT_EQ(r.got, r.status) << r.name;
    }
    EXPECT_EQ(results[0], 12345);  // no item written by a refused call
    EXPECT_EQ(std::memcmp(buf, Bytes(64, 0).data(), 64), 0);
    // Each message, byte for byte, after a call that fails with it.
    mvt_sm2_keygen_batch(-1, buf, buf, results);
    // pubErrmsg is read directly after the failing call, before another call can replace the text.
    EXPECT_STREQ(pubErrmsg, kBatchCount);
    mvt_sm2_key_sign_batch(pub_only.get(), 1, ptrs, lens, buf, results);
    EXPECT_STREQ(pubErrmsg, kPrvNull);
    // n = 0 reads nothing: null arrays are fine.
    EXPECT_EQ(mvt_sm2_verify_batch(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Only the arrays may be null; the kept-key calls still get a real key.
    EXPECT_EQ(mvt_sm2_key_verify_batch(key.get(), 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mvt_sm2_key_sign_batch(key.get(), 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mvt_sm2_key_decrypt_batch(key.get(), 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mvt_sm2_keygen_batch(0, nullptr, nullptr, nullptr), 0);
}

// A failing generator fails the items that need it, and leaves their
// outputs alone.
TEST(BatchCalls, FailingGeneratorFailsItsItems) {
    const Pair p = make_pair();
    Kept key(p.pub_text, &p.prv_text);
    const std::vector<Bytes> msgs = {message(1), message(2), message(3)};
    Arrays m(msgs);
    Bytes sig(3 * 64, 0xAA), prv(3 * 32, 0xAA), pub(3 * 64, 0xAA);
    std::vector<int> results(3, 12345);
    // Switched on after the pair and the key exist, since making a pair draws a scalar too. The
    // switch outlasts the test unless it is turned off, so the checks up to there are EXPECT,
    // which do not return early.
    mvt::sm2::test_seam::fail_draws(true);
    // The call itself succeeds; the failure is reported per item as -3016.
    EXPECT_EQ(mvt_sm2_key_sign_batch(key.get(), 3, m.ptr.data(), m.len.data(), sig.data(), results.data()), 0);
    EXPECT_EQ(results, std::vector<int>(3, -3016));
    EXPECT_EQ(sig, Bytes(3 * 64, 0xAA));
    EXPECT_EQ(mvt_sm2_keygen_batch(3, prv.data(), pub.data(), results.data()), 0);
    EXPECT_EQ(results, std::vector<int>(3, -3016));
    EXPECT_EQ(prv, Bytes(3 * 32, 0xAA));
    EXPECT_EQ(pub, Bytes(3 * 64, 0xAA));
    mvt::sm2::test_seam::fail_draws(false);
}

// The batches take nothing from the heap: every request failing changes
// nothing.
TEST(BatchCalls, RunWithTheHeapFailing) {
    const Pair p = make_pair();
    Kept key(p.pub_text, &p.prv_text);
    std::vector<Bytes> msgs, sigs;
    for (int i = 0; i < 20; ++i) msgs.push_back(message(std::size_t(i)));
    Arrays m(msgs);
    Bytes sig(20 * 64);
    // Sized before the heap starts to fail, so the signing call finds its outputs ready.
    std::vector<int> results(20, 12345), verified(20, 12345);
    mvt::test_seam::fail_heap_request(1);
    EXPECT_EQ(mvt_sm2_key_sign_batch(key.get(), 20, m.ptr.data(), m.len.data(), sig.data(), results.data()), 0);
    // The list and its pointer array allocate while the switch is on, so the test relies on it
    // leaving the vectors' own requests alone.
    for (int i = 0; i < 20; ++i) sigs.push_back(Bytes(sig.begin() + 64 * i, sig.begin() + 64 * (i + 1)));
    Arrays s(sigs);
    EXPECT_EQ(mvt_sm2_key_verify_batch(key.get(), 20, m.ptr.data(), m.len.data(), s.ptr.data(), verified.data()), 0);
    // Turned off before the results are compared; the checks above are EXPECT so that this line is
    // always reached.
    mvt::test_seam::fail_heap_request(0);
    EXPECT_EQ(results, std::vector<int>(20, 64));
    EXPECT_EQ(verified, std::vector<int>(20, 0));
}

// Sixteen threads sign, verify and decrypt in batches with one key at once.
TEST(BatchCalls, SixteenThreadsShareOneKey) {
    const Pair p = make_pair();
    Kept key(p.pub_text, &p.prv_text);
    std::vector<std::thread> threads;
    // One counter per thread, so the threads need no lock, and the main thread reads them after
    // the joins.
    std::vector<int> failures(16, 0);
    for (int t = 0; t < 16; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and stays alive until the joins.
        threads.emplace_back([&, t] {
            std::vector<Bytes> msgs;
            // Thread t takes messages 24t to 24t + 23, so no two threads sign the same one.
            for (int i = 0; i < 24; ++i) msgs.push_back(message(std::size_t(t * 24 + i)));
            Arrays m(msgs);
            Bytes sig(24 * 64);
            std::vector<int> results(24), verified(24);
            // Later rounds write over the same buffers.
            for (int round = 0; round < 3; ++round) {
                mvt_sm2_key_sign_batch(key.get(), 24, m.ptr.data(), m.len.data(), sig.data(), results.data());
                std::vector<const unsigned char *> s;
                for (int i = 0; i < 24; ++i) s.push_back(sig.data() + 64 * i);
                mvt_sm2_key_verify_batch(key.get(), 24, m.ptr.data(), m.len.data(), s.data(), verified.data());
                // Each item with a wrong length or verdict adds one.
                for (int i = 0; i < 24; ++i)
                    failures[std::size_t(t)] += results[std::size_t(i)] != 64 || verified[std::size_t(i)] != 0;
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(16, 0));
}

// The pool's lock-free hand-out: sixteen threads over its eight slots (two
// threads a slot), each signing more than a batch holds, so that batches
// are spent, filled and reused while others claim from them; no r twice
// (one message: a repeated r would be a repeated k).
TEST(BatchCalls, PoolHandsOutEachNonceOnceAcrossThreads) {
    const Pair p = make_pair();
    Kept key(p.pub_text, &p.prv_text);
    // 3200 signatures in all.
    constexpr int kThreads = 16, kEach = 200;
    const Bytes msg = message(3);
    // Full size from the start: each thread writes its own 200 elements, and growing the vector
    // while others write would be a race.
    std::vector<std::string> r(kThreads * kEach);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                unsigned char sig[64];
                failures[std::size_t(t)] += mvt_sm2_key_sign(key.get(), msg.data(), int(msg.size()), sig) != 64;
                // The length is given because r may contain zero bytes, which would end a C string
                // early.
                r[std::size_t(t * kEach + i)].assign(reinterpret_cast<char *>(sig), 32);
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    // Sorting puts equal values side by side, so one pass over neighbours finds a repeat from any
    // two threads.
    std::sort(r.begin(), r.end());
    EXPECT_EQ(std::adjacent_find(r.begin(), r.end()), r.end()) << "a nonce was handed out twice";
}

}  // namespace
}  // namespace batch_test
