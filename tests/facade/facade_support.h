// Helpers for the status tables: run a call on a patterned output buffer and
// check status, message and that the buffer was left alone (or, for a
// padding refused after decryption, wiped where the blocks went).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/heap.h"
#include "facade/oracle.h"

namespace facade_test {

// Messages that several operations share, byte for byte as the library must
// write them; the tables of each suite add their own.
inline constexpr const char *kNull = "参数传入错误，不能为NULL!";
inline constexpr const char *kPlainLen = "明文长度不正确!";
inline constexpr const char *kCipherLen = "密文长度不正确!";
inline constexpr const char *kTooLong = "明文长度超出上限!";
inline constexpr const char *kB64 = "base64解码失败！";
inline constexpr const char *kSm4Dec = "sm4解密失败!";

constexpr unsigned char kPattern = 0xA5;
constexpr std::size_t kOutSize = 4096;

// A sentinel that no library message equals: every failing row must replace it.
inline const char kSentinel[] = "sentinel";

struct FailureRow {
    const char *name;
    std::function<int(unsigned char *out)> call;  // out: kOutSize patterned bytes (may be ignored)
    int status;
    const char *message;
    std::size_t wiped = 0;  // leading bytes a failure after decryption leaves zero
};

inline void expect_failure(const FailureRow &row) {
    SCOPED_TRACE(row.name);
    std::vector<unsigned char> out(kOutSize, kPattern);
    pubErrmsg = kSentinel;
    const int r = row.call(out.data());
    EXPECT_EQ(r, row.status);
    ASSERT_NE(pubErrmsg, nullptr);
    // Byte comparison: the messages mix ASCII and full-width punctuation.
    EXPECT_EQ(std::string(pubErrmsg), std::string(row.message));
    std::vector<unsigned char> expected(kOutSize, kPattern);
    std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(row.wiped), 0);
    EXPECT_EQ(out, expected) << (row.wiped ? "decrypted blocks not wiped, or more written"
                                           : "output buffer written on failure");
}

inline void expect_failures(const std::vector<FailureRow> &rows) {
    for (const auto &row : rows) expect_failure(row);
}

// The text an encryption returned n for wrote to out (sized for the documented
// length plus the terminator): n must be positive, out exactly n + 1 bytes
// with a zero last. Empty on failure.
inline std::string written_text(std::string out, int n) {
    EXPECT_GT(n, 0) << last_message();
    if (n < 0) return {};
    EXPECT_EQ(std::size_t(n) + 1, out.size());
    EXPECT_EQ(out[std::size_t(n)], '\0');
    out.resize(std::size_t(n));
    return out;
}

// Fails heap request k of call, for each k in 1..requests: every failure returns
// a negative status, replaces the message and leaves the patterned out alone.
// check(k, r), if given, adds what one request must do beyond that.
inline void expect_each_heap_failure(const char *name, std::size_t requests, std::vector<unsigned char> &out,
                                     const std::function<int(unsigned char *out)> &call,
                                     const std::function<void(std::size_t k, int r)> &check = {}) {
    for (std::size_t k = 1; k <= requests; ++k) {
        SCOPED_TRACE(testing::Message() << name << ", request " << k << " of " << requests);
        std::fill(out.begin(), out.end(), kPattern);
        pubErrmsg = kSentinel;
        mvt::test_seam::fail_heap_request(k);
        const int r = call(out.data());
        mvt::test_seam::fail_heap_request(0);
        EXPECT_LT(r, 0);
        EXPECT_NE(pubErrmsg, kSentinel);
        EXPECT_EQ(out, std::vector<unsigned char>(out.size(), kPattern));
        if (check) check(k, r);
    }
}

}  // namespace facade_test
