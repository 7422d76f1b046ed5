// File names that are hard to print: a line feed, a carriage return or a
// backslash in a name is escaped in the lines of sign, sm3 and hmac exactly
// as sha256sum escapes it, verify --check reads those lines back, and the
// control characters of a name never reach the terminal in a message.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(CliNames, RunsOnLinuxOnly) { GTEST_SKIP() << "the tool's end-to-end tests spawn processes with POSIX calls"; }
#else

#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using cli_test::contains;
using cli_test::KeyPair;
using cli_test::Result;
using cli_test::run;
using cli_test::TempDir;
using cli_test::write_file;

// The part of a checksum line after its value: the leading backslash (if
// any) and the name as written.
std::string name_part(const std::string &line) {
    const std::size_t gap = line.find("  ");
    return (line[0] == '\\' ? "\\" : "") + line.substr(gap);
}

class CliNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(cli_test::make_key_pair(dir_, "k", kp_));
        for (const std::string &name : kNames) write_file(dir_.file(name), "contents of " + name);
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> p;
        for (const std::string &name : kNames) p.push_back(dir_.file(name));
        return p;
    }
    // The files named as awkwardly as a file system allows; "x" and "y" make
    // "x\ny" look like two names when a line feed is not escaped.
    const std::vector<std::string> kNames = {"x",        "y",         "x\ny",           "back\\slash",
                                             "cr\rname", "tab\tname", "esc\x1b[31mred", "plain name"};
    TempDir dir_;
    KeyPair kp_;
};

TEST_F(CliNames, ChecksumLinesEscapeNamesAsSha256sumDoes) {
    for (const char *command : {"sm3", "hmac"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command};
        if (std::string(command) == "hmac") args.insert(args.end(), {"--key", "00112233"});
        const std::vector<std::string> files = paths();
        args.insert(args.end(), files.begin(), files.end());
        const Result ours = run(args);
        ASSERT_EQ(ours.status, 0) << ours.err;
        const Result theirs = cli_test::run_program("sha256sum", files);
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        const auto our_lines = cli_test::lines(ours.out), their_lines = cli_test::lines(theirs.out);
        ASSERT_EQ(our_lines.size(), kNames.size());  // one line per file, whatever its name
        ASSERT_EQ(their_lines.size(), kNames.size());
        for (std::size_t i = 0; i < kNames.size(); ++i) EXPECT_EQ(name_part(our_lines[i]), name_part(their_lines[i]));
    }
}

TEST_F(CliNames, VerifyCheckReadsTheEscapedNamesBack) {
    std::vector<std::string> args = {"sign", "--prv-key-file", kp_.prv_file, "--pub-key", kp_.pub};
    const std::vector<std::string> files = paths();
    args.insert(args.end(), files.begin(), files.end());
    const Result signed_ = run(args);
    ASSERT_EQ(signed_.status, 0) << signed_.err;
    const auto lines = cli_test::lines(signed_.out);
    ASSERT_EQ(lines.size(), kNames.size());
    EXPECT_EQ(lines[2].substr(0, 1), "\\");
    EXPECT_TRUE(contains(lines[2], "  " + dir_.file("x\\ny"))) << lines[2];
    EXPECT_TRUE(contains(lines[3], "back\\\\slash")) << lines[3];
    EXPECT_TRUE(contains(lines[4], "cr\\rname")) << lines[4];
    EXPECT_NE(lines[5][0], '\\');  // a tab is left as it is, as sha256sum leaves it
    EXPECT_TRUE(contains(lines[5], "tab\tname")) << lines[5];

    const std::string list = dir_.file("sums.sig");
    write_file(list, signed_.out);
    Result check = run({"verify", "--pub-key", kp_.pub, "--check", list});
    EXPECT_EQ(check.status, 0) << check.err;
    auto verdicts = cli_test::lines(check.out);
    ASSERT_EQ(verdicts.size(), kNames.size());
    EXPECT_EQ(verdicts[0], dir_.file("x") + ": OK");
    EXPECT_EQ(verdicts[2], "\\" + dir_.file("x\\ny") + ": OK");
    EXPECT_EQ(verdicts[3], "\\" + dir_.file("back\\\\slash") + ": OK");
    EXPECT_EQ(verdicts[6], dir_.file("esc\x1b[31mred") + ": OK");  // stdout is data: as the name is

    // The file "x\ny" changed: only its line fails, "x" and "y" still pass.
    write_file(dir_.file("x\ny"), "changed");
    check = run({"verify", "--pub-key", kp_.pub, "--check", list});
    EXPECT_EQ(check.status, 1);
    verdicts = cli_test::lines(check.out);
    ASSERT_EQ(verdicts.size(), kNames.size());
    EXPECT_EQ(verdicts[0], dir_.file("x") + ": OK");
    EXPECT_EQ(verdicts[1], dir_.file("y") + ": OK");
    EXPECT_EQ(verdicts[2], "\\" + dir_.file("x\\ny") + ": FAILED");

    // A line with a broken escape is no line of a list.
    write_file(list, "\\" + lines[0].substr(0, 88) + "  " + dir_.file("bad\\q") + "\n");
    check = run({"verify", "--pub-key", kp_.pub, "--check", list});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(contains(check.err, "not a line 'SIGNATURE  FILE'")) << check.err;
}

// In a message, a name's control characters are shown, not sent: no escape
// sequence reaches the terminal and a line feed does not start a new line.
TEST_F(CliNames, MessagesShowControlCharacters) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"esc\x1b[2Jclear", "esc\\x1B[2Jclear"},
        {"two\nlines", "two\\nlines"},
        {"bell\a", "bell\\x07"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\xC2\\x9B31m"},
        {"bad utf-8 \xff", "bad utf-8 \\xFF"},
        {"中文名", "中文名"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string missing = dir_.file(c.name);
        const Result r = run({"sm3", missing});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "cannot open '" + dir_.file(c.shown) + "'")) << r.err;
        EXPECT_EQ(cli_test::lines(r.err).size(), 1u) << r.err;
        for (const char ch : r.err) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << r.err;
        EXPECT_FALSE(contains(r.err, "\x1b"));
        EXPECT_FALSE(contains(r.err, "\xc2\x9b"));
    }
    // Unknown commands and options are named the same way.
    const Result r = run({"sign\x1b[0m"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "unknown command 'sign\\x1B[0m'")) << r.err;
}

}  // namespace

#endif  // _WIN32
