// Helpers for the status tables: run a call on a patterned output buffer and
// check status, message and that the buffer was left alone.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "facade/oracle.h"

namespace facade_test {

constexpr unsigned char kPattern = 0xA5;
constexpr std::size_t kOutSize = 4096;

// A sentinel that no library message equals: every failing row must replace it.
inline const char kSentinel[] = "sentinel";

struct FailureRow {
    const char *name;
    std::function<int(unsigned char *out)> call;  // out: kOutSize patterned bytes (may be ignored)
    int status;
    const char *message;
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
    EXPECT_EQ(out, std::vector<unsigned char>(kOutSize, kPattern)) << "output buffer written on failure";
}

inline void expect_failures(const std::vector<FailureRow> &rows) {
    for (const auto &row : rows) expect_failure(row);
}

}  // namespace facade_test
