// Shared by the key-agreement suites: fixed random scalars through the seam,
// parties, and one exchange run through the four steps.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "morvetilcane.h"
#include "sm2/random_scalar.h"
#include "support/hex.h"

namespace keyx_test {

using Bytes = std::vector<uint8_t>;

// While alive, sm2_random_scalar takes its candidates from the queue (each
// 32 bytes). Drawing more than was queued fails the test.
class FixedScalars {
public:
    // Passes its own address to the seam as the context, so the object must stay where it is while
    // alive; that is why copying is deleted. The seam holds one source, and the destructor sets it
    // to null, so two of these objects must not overlap.
    explicit FixedScalars(std::deque<Bytes> values) : values_(std::move(values)) {
        mvt::sm2::test_seam::set_scalar_source(&FixedScalars::source, this);
    }
    ~FixedScalars() { mvt::sm2::test_seam::set_scalar_source(nullptr, nullptr); }
    FixedScalars(const FixedScalars &) = delete;
    FixedScalars &operator=(const FixedScalars &) = delete;
    void push(const Bytes &v) { values_.push_back(v); }

private:
    static void source(uint8_t out[32], void *ctx) {
        auto *self = static_cast<FixedScalars *>(ctx);
        // Gives all 32 bytes a value on the empty path too, where setting the last byte then makes
        // the scalar 1.
        std::memset(out, 0, 32);
        if (self->values_.empty()) {
            ADD_FAILURE() << "more random scalars drawn than queued";
            out[31] = 1;  // a valid scalar, so that the step returns
            return;
        }
        // Copies 32 bytes whatever the entry's size, so a queued value must have at least that
        // many.
        std::memcpy(out, self->values_.front().data(), 32);
        self->values_.pop_front();
    }
    std::deque<Bytes> values_;
};

// The steps get each length from the vector's size, so a test can send a malformed length just by
// resizing a member.
struct Party {
    Bytes d, x, y, id;
};

// The inputs of one exchange and every value the four steps write. Buffers
// start filled with a sentinel so that tests can tell what was written.
struct Exchange {
    // Not zero, because an output of zeros must stand apart from an untouched one: the tests
    // expect a refusing b10 to write 32 zero bytes to s2.
    static constexpr uint8_t kSentinel = 0xA5;
    Party a, b;
    unsigned int klen = 16;

    // ra carries rA in wrapped form from a1_3 to a4_10; xv and yv carry V in the same way from
    // b1_9 to b10.
    Bytes x1 = Bytes(32, kSentinel), y1 = Bytes(32, kSentinel), ra = Bytes(32, kSentinel);
    Bytes x2 = Bytes(32, kSentinel), y2 = Bytes(32, kSentinel);
    Bytes xv = Bytes(32, kSentinel), yv = Bytes(32, kSentinel), sb = Bytes(32, kSentinel);
    Bytes ka, kb;
    Bytes s1 = Bytes(32, kSentinel), sa = Bytes(32, kSentinel), s2 = Bytes(32, kSentinel);
    int x1len = 0, y1len = 0, ralen = 0, x2len = 0, y2len = 0, xvlen = 0, yvlen = 0;
    // -1 means that the step has not run; the tests expect 1 for success and 0 for refusal.
    int result_b = -1, result_a = -1;
    // Optional outputs passed to the steps (null when false).
    bool want_sb = true, want_wrapped_v = true, want_s1 = true, want_sa = true;

    // Must run first: the other three steps read x1 and y1, and a4_10 also reads ra.
    void a1_3() { ZelvoSM2KeyAgreement_a1_3(x1.data(), &x1len, y1.data(), &y1len, ra.data(), &ralen); }
    // kb is refilled with klen sentinel bytes on each call, so an old key cannot pass for a new
    // one. want_wrapped_v switches four pointers together, the two buffers and their lengths.
    void b1_9() {
        kb.assign(klen, kSentinel);
        result_b = ZelvoSM2KeyAgreement_b1_9(
            x1.data(), static_cast<int>(x1.size()), y1.data(), static_cast<int>(y1.size()), a.x.data(),
            static_cast<int>(a.x.size()), a.y.data(), static_cast<int>(a.y.size()), b.d.data(),
            static_cast<int>(b.d.size()), b.x.data(), static_cast<int>(b.x.size()), b.y.data(),
            static_cast<int>(b.y.size()), a.id.data(), static_cast<int>(a.id.size()), b.id.data(),
            static_cast<int>(b.id.size()), klen, kb.data(), x2.data(), &x2len, y2.data(), &y2len,
            want_wrapped_v ? xv.data() : nullptr, want_wrapped_v ? &xvlen : nullptr,
            want_wrapped_v ? yv.data() : nullptr, want_wrapped_v ? &yvlen : nullptr, want_sb ? sb.data() : nullptr);
    }
    // Needs x2 and y2 from b1_9 and ra from a1_3. ka is sized from klen at the time of the call,
    // so both parties use the same length unless klen is changed in between.
    void a4_10() {
        ka.assign(klen, kSentinel);
        result_a = ZelvoSM2KeyAgreement_a4_10(
            x1.data(), static_cast<int>(x1.size()), y1.data(), static_cast<int>(y1.size()), a.x.data(),
            static_cast<int>(a.x.size()), a.y.data(), static_cast<int>(a.y.size()), a.d.data(),
            static_cast<int>(a.d.size()), b.x.data(), static_cast<int>(b.x.size()), b.y.data(),
            static_cast<int>(b.y.size()), a.id.data(), static_cast<int>(a.id.size()), b.id.data(),
            static_cast<int>(b.id.size()), x2.data(), static_cast<int>(x2.size()), y2.data(),
            static_cast<int>(y2.size()), ra.data(), static_cast<int>(ra.size()), klen, ka.data(),
            want_s1 ? s1.data() : nullptr, want_sa ? sa.data() : nullptr);
    }
    // Takes no private key: B's secret part arrives as the wrapped xv and yv, so b1_9 must have
    // run with want_wrapped_v set. No result is stored, so the tests judge this step by s2.
    void b10() {
        ZelvoSM2KeyAgreement_b10(a.x.data(), static_cast<int>(a.x.size()), a.y.data(), static_cast<int>(a.y.size()),
                                 b.x.data(), static_cast<int>(b.x.size()), b.y.data(), static_cast<int>(b.y.size()),
                                 x1.data(), static_cast<int>(x1.size()), y1.data(), static_cast<int>(y1.size()),
                                 x2.data(), static_cast<int>(x2.size()), y2.data(), static_cast<int>(y2.size()),
                                 xv.data(), static_cast<int>(xv.size()), yv.data(), static_cast<int>(yv.size()),
                                 a.id.data(), static_cast<int>(a.id.size()), b.id.data(), static_cast<int>(b.id.size()),
                                 s2.data());
    }
    // Goes through all four steps even if one refuses; the caller must check result_b and
    // result_a.
    void run_all() {
        a1_3();
        b1_9();
        a4_10();
        b10();
    }
};

// True for an empty vector, so for a key of length 0 it says nothing about whether the step wrote.
inline bool all_sentinel(const Bytes &v) {
    for (uint8_t c : v)
        if (c != Exchange::kSentinel) return false;
    return true;
}

// Takes its argument by value because derand works in place; the exchange keeps the wrapped bytes
// that a later step needs.
inline Bytes unwrapped(Bytes v) {
    EXPECT_EQ(derand(v.data(), static_cast<int>(v.size())), 0);
    return v;
}

}  // namespace keyx_test
