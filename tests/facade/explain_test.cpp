// mvt_explain: every status and message the facade can report has its own
// English sentence; anything else gets the generic one, never null.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "facade/messages.h"
#include "morvetilcane.h"

namespace {

using mvt::Status;
using mvt::facade::Failure;
using mvt::facade::report_of;

const std::string kGeneric = mvt_explain(0, nullptr);

// Every pair report_of gives: each failure, and the Base64 failure once for
// each decoder status.
std::set<std::pair<int, std::string>> every_reported_pair() {
    std::set<std::pair<int, std::string>> pairs;
    for (int i = 0;; ++i) {
        const auto f = static_cast<Failure>(i);
        const Status causes[] = {Status::base64_too_many_pads, Status::base64_bad_char, Status::base64_after_pad,
                                 Status::base64_partial_group, Status::base64_pad_bits};
        if (f == Failure::base64) {
            for (Status c : causes) pairs.emplace(report_of(f, c).status, report_of(f, c).message);
            continue;
        }
        const mvt::facade::Report r = report_of(f, Status::ok);
        if (r.message == nullptr) break;  // past the last failure
        pairs.emplace(r.status, r.message);
    }
    return pairs;
}

TEST(Explain, EveryReportedPairHasItsOwnSentence) {
    const auto pairs = every_reported_pair();
    EXPECT_GT(pairs.size(), 50u);
    for (const auto &[status, message] : pairs) {
        const char *english = mvt_explain(status, message.c_str());
        ASSERT_NE(english, nullptr);
        EXPECT_NE(english, kGeneric) << status << " " << message;
        EXPECT_GT(std::string(english).size(), 20u) << status << " " << message;
    }
}

TEST(Explain, TheSentenceFollowsTheMessageNotOnlyTheStatus) {
    // -3005 stands for a short private key and for SM4 padding; -1 for
    // several failures.
    EXPECT_STREQ(mvt_explain(-3005, "sm4解密失败!"), "the padding does not fit: a wrong key or a damaged text");
    EXPECT_STRNE(mvt_explain(-3005, "私钥参数传入错误，长度不为64!"), mvt_explain(-3005, "sm4解密失败!"));
    EXPECT_STRNE(mvt_explain(-1, "验签失败!"), mvt_explain(-1, "解密失败!"));
    EXPECT_STRNE(mvt_explain(-3, "base64解码失败！"), mvt_explain(-5, "base64解码失败！"));
}

TEST(Explain, AFailingCallsOwnMessageIsExplained) {
    unsigned char out[64];
    const int rc = sm4_ecb_decrypt_key(nullptr, nullptr, 0, out);
    ASSERT_LT(rc, 0);
    EXPECT_NE(mvt_explain(rc, mvt_last_message()), kGeneric);
}

TEST(Explain, UnknownPairsGetTheGenericSentence) {
    EXPECT_FALSE(kGeneric.empty());
    const std::pair<int, const char *> unknown[] = {
        {0, nullptr},
        {-3005, nullptr},
        {-3005, ""},
        {-3006, "sm4解密失败! "},
        {-9999, "验签失败!"},
        {-1, "sm4解密失败"},
        {1, "参数传入错误，不能为NULL!"},
    };
    for (const auto &[status, message] : unknown) {
        const char *english = mvt_explain(status, message);
        ASSERT_NE(english, nullptr);
        EXPECT_EQ(english, kGeneric) << status;
    }
}

}  // namespace
