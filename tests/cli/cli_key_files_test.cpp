// Key files under attack and interruption: a signal at every step of putting
// a pair in place (through the test copy of the tool, which can signal
// itself between two renames), SIGKILL and SIGXFSZ, another user swapping
// the temporary files in a directory everyone can write, FIFOs and devices
// named as key files, two spellings of one name. Each with and without
// O_TMPFILE (the test copy can do without it, as on file systems that lack it).
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(CliKeyFiles, RunsOnLinuxOnly) { GTEST_SKIP() << "the tool's end-to-end tests spawn processes with POSIX calls"; }
#else

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"

namespace {

using cli_test::contains;
using cli_test::entries;
using cli_test::exists;
using cli_test::Launch;
using cli_test::read_file;
using cli_test::Result;
using cli_test::run;
using cli_test::TempDir;
using cli_test::write_file;

// The test copy of the tool, with its seam's variables.
Result run_seam(const std::vector<std::string> &args, const Launch &launch) {
#ifdef MVT_CLI_SEAM_PATH
    const char *launcher = std::getenv("MVT_CLI_LAUNCHER");
    if (!launcher || !*launcher) return cli_test::run_program(MVT_CLI_SEAM_PATH, args, "", launch);
    std::vector<std::string> full{MVT_CLI_SEAM_PATH};
    full.insert(full.end(), args.begin(), args.end());
    return cli_test::run_program(launcher, full, "", launch);
#else
    (void)args;
    (void)launch;
    return Result{};
#endif
}

// A directory to write key files in; pair() holds what they say.
class CliKeyFiles : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef MVT_CLI_SEAM_PATH
        GTEST_SKIP() << "no test copy of the tool in this build";
#endif
        ASSERT_TRUE(dir_.ok());
    }
    // A fresh directory "keys<n>" of the given mode.
    std::string fresh_dir(mode_t mode = 0700) {
        const std::string d = dir_.file("keys" + std::to_string(dirs_++));
        EXPECT_EQ(mkdir(d.c_str(), 0700), 0);
        EXPECT_EQ(chmod(d.c_str(), mode), 0);
        return d;
    }
    // The two key files' contents.
    static std::pair<std::string, std::string> pair(const std::string &d) {
        return {read_file(d + "/k.prv"), read_file(d + "/k.pub")};
    }
    // Whether the files of d are a key pair: sign checks d G = P.
    static bool is_pair(const std::string &d) {
        return run({"sign", "--prv-key-file", d + "/k.prv", "--pub-key-file", d + "/k.pub"}, "m").status == 0;
    }
    static std::vector<std::string> keygen_args(const std::string &d, bool force, bool shared_dir_ok = false) {
        std::vector<std::string> a = {"keygen", "--prv-out", d + "/k.prv", "--pub-out", d + "/k.pub"};
        if (force) a.push_back("--force");
        if (shared_dir_ok) a.push_back("--force-shared-dir");
        return a;
    }
    TempDir dir_;
    int dirs_ = 0;
};

const std::vector<std::string> kTwoFiles = {"k.prv", "k.pub"};

// A signal at each step: before the pair is put in place the signal ends the
// tool at once and takes its temporary files away (the old pair, or none,
// is left); from the first rename on it waits until the new pair is whole.
// Nothing hidden is ever left behind.
TEST_F(CliKeyFiles, ASignalAtEveryStepLeavesOneWholePair) {
    for (const bool tmpfile : {true, false}) {
        for (const bool replace : {false, true}) {
            for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
                int steps = 0;
                for (int at = 0; at < 20; ++at) {
                    SCOPED_TRACE(testing::Message() << (tmpfile ? "O_TMPFILE" : "named temporary files")
                                                    << (replace ? ", replacing" : ", new files") << ", signal " << sig
                                                    << " at step " << at);
                    const std::string d = fresh_dir();
                    if (replace) {
                        ASSERT_EQ(run(keygen_args(d, false)).status, 0);
                    }
                    const auto old = pair(d);
                    Launch launch = cli_test::with_env(
                        {{"MVT_SEAM_SIGNAL_AT", std::to_string(at)}, {"MVT_SEAM_SIGNAL", std::to_string(sig)}});
                    if (!tmpfile) launch.env.push_back({"MVT_SEAM_NO_TMPFILE", "1"});
                    const Result r = run_seam(keygen_args(d, replace), launch);
                    if (r.status == 0) break;  // past the last step
                    ++steps;
                    EXPECT_EQ(r.status, 128 + sig) << r.err;
                    if (at == 0) {
                        EXPECT_EQ(entries(d), replace ? kTwoFiles : std::vector<std::string>{});
                        EXPECT_EQ(pair(d), old);
                    } else {
                        EXPECT_EQ(entries(d), kTwoFiles);
                        EXPECT_NE(pair(d).first, old.first);
                        EXPECT_NE(pair(d).second, old.second);
                        EXPECT_TRUE(is_pair(d));
                    }
                }
                // Written; one step per file, two more per replaced file (its
                // second name, and the hidden name of an O_TMPFILE file).
                EXPECT_EQ(steps, 1 + (replace ? (tmpfile ? 6 : 4) : 2));
            }
        }
    }
}

// key import writes its files the same way.
TEST_F(CliKeyFiles, KeyImportWaitsForTheSignalToo) {
    const std::string source = fresh_dir();
    ASSERT_EQ(run(keygen_args(source, false)).status, 0);
    const Result pem = run({"key", "export", "--pub-key-file", source + "/k.pub", "--prv-key-file", source + "/k.prv"});
    ASSERT_EQ(pem.status, 0);
    const std::string pem_file = dir_.file("k.pem");
    write_file(pem_file, pem.out);
    for (int at = 0; at < 5; ++at) {
        SCOPED_TRACE(at);
        const std::string d = fresh_dir();
        ASSERT_EQ(run(keygen_args(d, false)).status, 0);
        const Result r =
            run_seam({"key", "import", pem_file, "--prv-out", d + "/k.prv", "--pub-out", d + "/k.pub", "--force"},
                     cli_test::with_env({{"MVT_SEAM_SIGNAL_AT", std::to_string(at)}}));
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
        EXPECT_EQ(entries(d), kTwoFiles);
        EXPECT_EQ(pair(d) == pair(source), at > 0);
    }
}

// SIGKILL cannot be caught: an O_TMPFILE file has no name until it is linked
// in place, so new key files killed at any step leave no hidden file (a pair
// may be half written, which only a catchable signal can prevent).
TEST_F(CliKeyFiles, SigkillLeavesNoHiddenFileBehind) {
    for (int at = 0; at < 3; ++at) {  // written, before the first file is put in place, before the second
        SCOPED_TRACE(at);
        const std::string d = fresh_dir();
        const Result r =
            run_seam(keygen_args(d, false),
                     cli_test::with_env({{"MVT_SEAM_SIGNAL_AT", std::to_string(at)}, {"MVT_SEAM_SIGNAL", "9"}}));
        EXPECT_EQ(r.status, 128 + SIGKILL);
        for (const std::string &name : entries(d)) EXPECT_NE(name[0], '.') << name;
        EXPECT_EQ(entries(d).size(), at == 2 ? 1u : 0u);
    }
}

// A file size limit below a key file's size: the write fails (SIGXFSZ is
// ignored), is reported, and the temporary file goes. The tool's messages go
// through a pipe, which the limit does not cut short.
TEST_F(CliKeyFiles, AFileSizeLimitLeavesNothingBehind) {
    if (std::getenv("MVT_CLI_LAUNCHER")) GTEST_SKIP() << "prlimit would limit the emulator";
    if (cli_test::run_program("prlimit", {"--version"}).status != 0) GTEST_SKIP() << "no prlimit";
    for (const bool tmpfile : {true, false}) {
        SCOPED_TRACE(tmpfile ? "O_TMPFILE" : "named temporary files");
        const std::string d = fresh_dir();
        std::vector<std::string> args = {"-c", "set -o pipefail; prlimit --fsize=10:10 \"$0\" \"$@\" 2>&1 | cat",
                                         MVT_CLI_SEAM_PATH};
        const std::vector<std::string> keygen = keygen_args(d, false);
        args.insert(args.end(), keygen.begin(), keygen.end());
        Launch launch;
        if (!tmpfile) launch.env.push_back({"MVT_SEAM_NO_TMPFILE", "1"});
        const Result r = cli_test::run_program("bash", args, "", launch);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(contains(r.out, "cannot write '" + d + "/k.prv': File too large")) << r.out;
        EXPECT_EQ(entries(d), std::vector<std::string>{});
    }
}

// Another user in a directory everyone can write renames each temporary
// file of ours away as soon as it appears and puts a file of theirs in its
// place. Refused without --force-shared-dir; with it, detected: nothing of
// theirs is accepted, the old pair (or none) stays. An O_TMPFILE file of a
// new key has no name to take.
class Swapper {
public:
    explicit Swapper(const std::string &dir) : dir_(dir), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO);
        thread_ = std::thread([this] { watch(); });
    }
    ~Swapper() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int swaps() const { return swaps_; }

private:
    void watch() {
        alignas(inotify_event) char buf[4096];
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(fd_, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                at += static_cast<ssize_t>(sizeof *e + e->len);
                const std::string name = e->len ? e->name : "";
                // ".k.prv.XXXXXX": a temporary file of ours, not a second name,
                // nor a file the attacker itself put there.
                if (name.size() != 13 || name[0] != '.' || name.find(".old") != std::string::npos) continue;
                if (!taken_.insert(name).second) continue;
                const std::string path = dir_ + "/" + name;
                if (rename(path.c_str(), (dir_ + "/stolen" + std::to_string(swaps_)).c_str()) != 0) continue;
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    const char theirs[] = "the attacker's key\n";
                    EXPECT_EQ(write(fd, theirs, sizeof theirs - 1), static_cast<ssize_t>(sizeof theirs - 1));
                    close(fd);
                    ++swaps_;
                }
            }
        }
    }
    std::string dir_;
    int fd_;
    std::set<std::string> taken_;
    std::atomic<bool> stop_{false};
    std::atomic<int> swaps_{0};
    std::thread thread_;
};

TEST_F(CliKeyFiles, ASwapInASharedDirectoryIsRefusedOrDetected) {
    // Refused before anything is created, by keygen and key import.
    const std::string source = fresh_dir();
    ASSERT_EQ(run(keygen_args(source, false)).status, 0);
    const std::string pem_file = dir_.file("k.pem");
    write_file(pem_file,
               run({"key", "export", "--pub-key-file", source + "/k.pub", "--prv-key-file", source + "/k.prv"}).out);
    const std::string shared = fresh_dir(0777);
    for (const auto &args :
         {keygen_args(shared, false),
          {"key", "import", pem_file, "--prv-out", shared + "/k.prv", "--pub-out", shared + "/k.pub"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_TRUE(contains(r.err,
                             "(mode 0777, writable by everyone, no sticky bit): other users could put a file "
                             "of theirs in its place"))
            << r.err;
        EXPECT_TRUE(contains(r.err, "--force-shared-dir")) << r.err;
        EXPECT_EQ(entries(shared), std::vector<std::string>{});
    }

    // Allowed, and attacked.
    for (const bool tmpfile : {true, false}) {
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(testing::Message() << (tmpfile ? "O_TMPFILE" : "named temporary files")
                                            << (replace ? ", replacing" : ", new files"));
            const std::string d = fresh_dir(0777);
            if (replace) {
                ASSERT_EQ(run(keygen_args(d, false, true)).status, 0);
            }
            const auto old = pair(d);
            // A pause at every step gives the attacker all the time it needs.
            Launch launch = cli_test::with_env({{"MVT_SEAM_PAUSE_MS", "150"}});
            if (!tmpfile) launch.env.push_back({"MVT_SEAM_NO_TMPFILE", "1"});
            Result r;
            int swaps = 0;
            {
                Swapper attacker(d);
                r = run_seam(keygen_args(d, replace, true), launch);
                swaps = attacker.swaps();
            }
            if (tmpfile && !replace) {
                EXPECT_EQ(swaps, 0);  // no name to take
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(is_pair(d));
            } else {
                EXPECT_GT(swaps, 0);
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(contains(r.err, "is not the file written for it")) << r.err;
                if (replace) {
                    EXPECT_EQ(pair(d), old);
                } else {
                    EXPECT_FALSE(exists(d + "/k.prv"));
                    EXPECT_FALSE(exists(d + "/k.pub"));
                }
            }
            for (const char *name : {"/k.prv", "/k.pub"}) EXPECT_FALSE(contains(read_file(d + name), "attacker"));
            // Nothing of ours stays hidden; the attacker's own files may.
            for (const std::string &name : entries(d))
                if (name[0] == '.') {
                    EXPECT_TRUE(contains(read_file(d + "/" + name), "attacker")) << name;
                }
        }
    }
}

// Which directories are shared: writable by everyone or by another group,
// without the sticky bit. A sticky directory (/tmp) and one writable by the
// caller's own group are not.
TEST_F(CliKeyFiles, SharedDirectoriesAreToldByTheirModes) {
    struct Case {
        mode_t mode;
        bool other_group;
        bool refused;
    } cases[] = {
        {0700, false, false}, {0755, false, false}, {01777, false, false}, {0777, false, true},
        {0757, false, true},  {0770, false, false}, {0770, true, true},    {01770, true, false},
    };
    for (const Case &c : cases) {
        if (c.other_group && geteuid() != 0) continue;  // chgrp to a group of another user needs root
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << (c.other_group ? ", another group" : ""));
        const std::string d = fresh_dir();
        if (c.other_group) {
            ASSERT_EQ(chown(d.c_str(), geteuid(), 65534), 0);
        }
        ASSERT_EQ(chmod(d.c_str(), c.mode), 0);
        const Result r = run(keygen_args(d, false));
        EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.err;
        EXPECT_EQ(entries(d), c.refused ? std::vector<std::string>{} : kTwoFiles);
        if (c.refused) {
            EXPECT_EQ(run(keygen_args(d, false, true)).status, 0);
        }
    }
}

// A FIFO, a device or a directory named as a key file is refused at once: a
// FIFO without a writer used to block the tool for ever.
TEST_F(CliKeyFiles, KeyFilesThatAreNoRegularFilesAreRefused) {
    const std::string d = fresh_dir();
    ASSERT_EQ(run(keygen_args(d, false)).status, 0);
    const std::string fifo = d + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string prv = d + "/k.prv", pub = d + "/k.pub";
    const struct {
        std::vector<std::string> args;
        std::string file;
    } cases[] = {
        {{"sign", "--prv-key-file", fifo, "--pub-key-file", pub}, fifo},
        {{"sign", "--prv-key-file", prv, "--pub-key-file", fifo}, fifo},
        {{"decrypt", "--prv-key-file", fifo}, fifo},
        {{"verify", "--pub-key-file", fifo, "--sig", "AAAA"}, fifo},
        {{"sm4", "ecb", "encrypt", "--key-file", fifo}, fifo},
        {{"hmac", "--key-file", fifo}, fifo},
        {{"hmac", "--raw-key-file", fifo}, fifo},
        {{"key", "export", "--pub-key-file", fifo}, fifo},
        {{"sign", "--prv-key-file", "/dev/null", "--pub-key-file", pub}, "/dev/null"},
        {{"hmac", "--raw-key-file", "/dev/zero"}, "/dev/zero"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // A tool that blocks is ended after 20 s and fails the test.
        std::vector<std::string> args = {"20", std::getenv("MVT_CLI") ? std::getenv("MVT_CLI") : MVT_CLI_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const char *launcher = std::getenv("MVT_CLI_LAUNCHER");
        if (launcher && *launcher) args.insert(args.begin() + 1, launcher);
        const Result r = cli_test::run_program("timeout", args, "m");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "cannot read a key from '" + c.file + "': not a regular file")) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    const Result dir = run({"sign", "--prv-key-file", d, "--pub-key-file", pub}, "m");
    EXPECT_EQ(dir.status, 1);
    EXPECT_TRUE(contains(dir.err, "is a directory")) << dir.err;
    // A signature text is no key: it may come through a pipe.
    if (std::getenv("MVT_CLI_LAUNCHER")) return;  // bash would start the tool without its emulator
    const Result sig = run({"sign", "--prv-key-file", prv, "--pub-key-file", pub}, "m");
    ASSERT_EQ(sig.status, 0) << sig.err;
    const Result v = cli_test::run_program(
        "bash", {"-c", "\"$0\" verify --pub-key-file \"$1\" --sig-file <(echo \"$2\") <(echo -n m)",
                 std::getenv("MVT_CLI") ? std::getenv("MVT_CLI") : MVT_CLI_PATH, pub, cli_test::lines(sig.out)[0]});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, "OK\n");
}

// Two spellings of one name are one file, relative ones too: "./s.key" and
// "s.key" used to be compared before they were made absolute.
TEST_F(CliKeyFiles, TwoSpellingsOfOneNameAreOneFile) {
    const std::string d = fresh_dir();
    ASSERT_EQ(mkdir((d + "/sub").c_str(), 0700), 0);
    write_file(d + "/old.key", "old\n");
    const std::vector<std::pair<std::string, std::string> > pairs = {
        {"s.key", "./s.key"},
        {"./s.key", "s.key"},
        {"sub/../s.key", "s.key"},
        {"s.key", d + "/s.key"},
        {"sub/./../old.key", "old.key"},
        {"./old.key", "sub/../old.key"},
    };
    for (const auto &[prv, pub] : pairs) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(prv + " and " + pub + (force ? ", --force" : ""));
            std::vector<std::string> args = {"keygen", "--prv-out", prv, "--pub-out", pub};
            if (force) args.push_back("--force");
            const Result r = run(args, "", cli_test::in_dir(d));
            const bool old_key = pub.find("old.key") != std::string::npos;
            EXPECT_EQ(r.status, !force && old_key ? 1 : 2) << r.err;  // without --force: it exists
            EXPECT_TRUE(contains(r.err, !force && old_key ? "exists; use --force" : "name the same file")) << r.err;
            EXPECT_EQ(entries(d), (std::vector<std::string>{"old.key", "sub"}));
            EXPECT_EQ(read_file(d + "/old.key"), "old\n");
        }
    }
}

}  // namespace

#endif  // _WIN32
