// The tool probed as a hostile or careless user would: key files written
// through existing files and links, half-written key pairs, signing with a
// key that cannot be right, lenient Base64, over-long identities, core dumps,
// repeated and unknown options, empty and exposed key files. One test per
// fault; each shows the fault gone.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(CliHardening, RunsOnLinuxOnly) { GTEST_SKIP() << "the tool's end-to-end tests spawn processes with POSIX calls"; }
#else

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "morvetilcane.h"

namespace {

using cli_test::contains;
using cli_test::KeyPair;
using cli_test::lines;
using cli_test::read_file;
using cli_test::Result;
using cli_test::run;
using cli_test::TempDir;
using cli_test::write_file;

struct stat stat_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

using cli_test::entries;
using cli_test::exists;

class CliHardening : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        keys_ = dir_.file("keys");
        ASSERT_EQ(mkdir(keys_.c_str(), 0700), 0);
    }
    std::string key(const std::string &name) const { return keys_ + "/" + name; }
    TempDir dir_;
    std::string keys_;  // a directory of its own, to see what is left in it
};

// --- 1. keygen --force wrote into the existing file --------------------------------

TEST_F(CliHardening, ForceReplacesTheFileInsteadOfWritingThroughIt) {
    const std::string prv = key("k.prv"), pub = key("k.pub"), other_name = key("other-name");
    write_file(prv, "old key\n");
    ASSERT_EQ(chmod(prv.c_str(), 0666), 0);
    ASSERT_EQ(link(prv.c_str(), other_name.c_str()), 0);  // a second name of the old file
    const ino_t old_inode = stat_of(prv).st_ino;

    Result r = run({"keygen", "--prv-out", prv, "--pub-out", pub, "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    const struct stat st = stat_of(prv);
    EXPECT_NE(st.st_ino, old_inode);                // a new file took the name
    EXPECT_EQ(st.st_mode & 07777, 0600u);           // readable by its owner only
    EXPECT_EQ(st.st_uid, geteuid());                // and owned by whoever ran keygen
    EXPECT_EQ(read_file(other_name), "old key\n");  // the old file was not written
    EXPECT_EQ(read_file(prv).size(), 65u);
    EXPECT_EQ(entries(keys_).size(), 3u);  // k.prv, k.pub, other-name: no temporary file left
}

TEST_F(CliHardening, ForceAsRootLeavesNoKeyToTheOldOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    // The reproducer: a file of nobody's, mode 666, replaced with --force.
    const std::string prv = key("k.prv");
    write_file(prv, "");
    ASSERT_EQ(chown(prv.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(prv.c_str(), 0666), 0);
    ASSERT_EQ(run({"keygen", "--prv-out", prv, "--pub-out", key("k.pub"), "--force"}).status, 0);
    const struct stat st = stat_of(prv);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(CliHardening, LinksDevicesAndDirectoriesAreNeverReplaced) {
    const std::string victim = dir_.file("victim"), link_name = key("link.prv"), dangling = key("dangling.prv");
    write_file(victim, "precious\n");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    ASSERT_EQ(symlink(victim.c_str(), link_name.c_str()), 0);
    ASSERT_EQ(symlink(dir_.file("nowhere").c_str(), dangling.c_str()), 0);
    const std::string subdir = key("dir.prv");
    ASSERT_EQ(mkdir(subdir.c_str(), 0700), 0);
    // A device of our own (a second /dev/null, made where only this test sees
    // it), never the system's: a faulty tool would chmod it.
    const std::string device = key("null.prv");
    const bool have_device =
        mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && chmod(device.c_str(), 0666) == 0;
    struct Case {
        std::string target;
        bool force;
        const char *says;
    } cases[] = {
        {link_name, false, "is a symbolic link; it is not replaced"},
        {link_name, true, "is a symbolic link; it is not replaced"},
        {dangling, false, "is a symbolic link; it is not replaced"},
        {dangling, true, "is a symbolic link; it is not replaced"},
        {device, false, "is not a regular file; it is not replaced"},
        {device, true, "is not a regular file; it is not replaced"},
        {subdir, true, "is not a regular file; it is not replaced"},
    };
    for (const Case &c : cases) {
        if (c.target == device && !have_device) continue;  // mknod needs root
        std::vector<std::string> args = {"keygen", "--prv-out", c.target, "--pub-out", key("k.pub")};
        if (c.force) args.push_back("--force");
        Result r = run(args);
        EXPECT_EQ(r.status, 1) << c.target;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_FALSE(exists(key("k.pub"))) << c.target;  // refused before anything was created
    }
    EXPECT_EQ(read_file(victim), "precious\n");
    EXPECT_EQ(stat_of(victim).st_mode & 07777, 0644u);
    EXPECT_TRUE(S_ISLNK(stat_of(link_name).st_mode));
    if (have_device) {
        EXPECT_TRUE(S_ISCHR(stat_of(device).st_mode));
        EXPECT_EQ(stat_of(device).st_mode & 07777, 0666u);
    }
    EXPECT_EQ(entries(keys_).size(), have_device ? 4u : 3u);  // the links, the directory, the device
}

// --- 2. keygen left an orphan private key ------------------------------------------

TEST_F(CliHardening, KeygenWritesBothFilesOrNeither) {
    const std::string existing = key("existing.pub");
    write_file(existing, "someone's public key\n");
    const std::string missing_dir = dir_.file("no-such-dir") + "/k.pub";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
    } cases[] = {
        {{"--prv-out", key("b.prv"), "--pub-out", existing}, 1, "exists; use --force"},
        {{"--prv-out", key("s"), "--pub-out", key("s")}, 2, "name the same file"},
        {{"--prv-out", key("s"), "--pub-out", keys_ + "/./s"}, 2, "name the same file"},
        {{"--prv-out", key("s"), "--pub-out", keys_ + "/../keys/s", "--force"}, 2, "name the same file"},
        {{"--prv-out", key("b.prv"), "--pub-out", missing_dir}, 1, "cannot"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"keygen"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(args);
        EXPECT_EQ(r.status, c.status) << c.args[3];
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(exists(key("b.prv")));
        EXPECT_FALSE(exists(key("s")));
    }
    EXPECT_EQ(read_file(existing), "someone's public key\n");
    // Two names of one file, with --force.
    const std::string second = key("second-name");
    ASSERT_EQ(link(existing.c_str(), second.c_str()), 0);
    Result r = run({"keygen", "--prv-out", existing, "--pub-out", second, "--force"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "name the same file")) << r.err;
    EXPECT_EQ(read_file(existing), "someone's public key\n");
    EXPECT_EQ(entries(keys_).size(), 2u);  // nothing else, no temporary file
}

// --- 3. sign with a key that cannot be right ---------------------------------------

TEST_F(CliHardening, SignRefusesAKeyThatIsNotThePair) {
    KeyPair a, b;
    ASSERT_TRUE(cli_test::make_key_pair(dir_, "a", a));
    ASSERT_TRUE(cli_test::make_key_pair(dir_, "b", b));
    const std::string a_pub = dir_.file("a.pub");
    write_file(a_pub, a.pub + "\n");
    auto key_file = [&](const std::string &name, const std::string &text) {
        const std::string f = key(name);
        write_file(f, text + "\n");
        chmod(f.c_str(), 0600);
        return f;
    };
    const std::string d0 = key_file("d0", std::string(64, '0'));
    const std::string dn = key_file("dn", "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");
    const std::string dn1 = key_file("dn1", "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54124");
    const std::string dp = key_file("dp", "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF");
    const std::string dmax = key_file("dmax", std::string(64, 'F'));
    struct Case {
        std::string prv_file;
        std::vector<std::string> pub_args;
        std::string says;
    } cases[] = {
        // The reproducer: the public key file given as the private key too.
        {a_pub,
         {"--pub-key-file", a_pub},
         "the private key in '" + a_pub + "' does not belong to the public key in '" + a_pub + "'"},
        {b.prv_file, {"--pub-key-file", a_pub}, "does not belong to the public key in '" + a_pub + "'"},
        {b.prv_file, {"--pub-key", a.pub}, "does not belong to the public key given with --pub-key"},
        {d0, {"--pub-key", a.pub}, "the private key in '" + d0 + "' cannot sign"},
        {dn, {"--pub-key", a.pub}, "the private key in '" + dn + "' cannot sign"},
        {dn1, {"--pub-key", a.pub}, "cannot sign"},  // it used to sign as d = 1
        {dp, {"--pub-key", a.pub}, "cannot sign"},
        {dmax, {"--pub-key", a.pub}, "cannot sign"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"sign", "--prv-key-file", c.prv_file};
        args.insert(args.end(), c.pub_args.begin(), c.pub_args.end());
        Result r = run(args, "m");
        EXPECT_EQ(r.status, 1) << c.prv_file;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_TRUE(contains(run({"sign", "--prv-key-file", a_pub, "--pub-key-file", a_pub}, "m").err, "a public key?"));
    // The right pair signs.
    EXPECT_EQ(run({"sign", "--prv-key-file", a.prv_file, "--pub-key-file", a_pub}, "m").status, 0);
}

// --- 4 and 5. Base64 texts without padding or with bits under it -------------------

TEST_F(CliHardening, OnlyCanonicalTextsAreAccepted) {
    KeyPair a;
    ASSERT_TRUE(cli_test::make_key_pair(dir_, "a", a));
    Result s = run({"sign", "--prv-key-file", a.prv_file, "--pub-key", a.pub}, "m");
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string sig = lines(s.out)[0];
    std::string loose = sig;
    loose[85] = static_cast<char>(loose[85] + 1);  // 'A', 'Q', 'g' or 'w' + 1: a bit under "=="
    const struct {
        std::string text;
        int status;
    } sigs[] = {{sig.substr(0, 86), -5}, {loose, -6}};
    for (const auto &c : sigs) {
        Result v = run({"verify", "--pub-key", a.pub, "--sig", c.text}, "m");
        EXPECT_EQ(v.status, 1) << c.text;
        EXPECT_TRUE(contains(v.err, "status " + std::to_string(c.status) + ": base64解码失败！")) << v.err;
    }
    Result e = run({"encrypt", "--pub-key", a.pub}, "ABC");  // 100 bytes: a text ending in "=="
    ASSERT_EQ(e.status, 0) << e.err;
    std::string text = lines(e.out)[0];
    ASSERT_EQ(text.substr(text.size() - 2), "==");
    Result d = run({"decrypt", "--prv-key-file", a.prv_file}, text.substr(0, text.size() - 2));
    EXPECT_EQ(d.status, 1);
    EXPECT_TRUE(contains(d.err, "status -5: base64解码失败！")) << d.err;
    EXPECT_TRUE(d.out.empty());
    EXPECT_EQ(run({"decrypt", "--prv-key-file", a.prv_file}, text).out, "ABC");
}

// --- 6. identities too long for ENTL -----------------------------------------------

TEST_F(CliHardening, KeyAgreementRefusesIdentitiesOver8191Bytes) {
    for (const char *opt : {"--ida", "--idb"}) {
        Result r = run({"keyx", opt, std::string(9000, 'I')});
        EXPECT_EQ(r.status, 2) << opt;
        EXPECT_TRUE(contains(r.err, "at most 8191 bytes")) << r.err;
        r = run({"keyx", opt, std::string(8192, 'I')});
        EXPECT_EQ(r.status, 2) << opt;
    }
    EXPECT_EQ(run({"keyx", "--ida", std::string(8191, 'I')}).status, 0);
}

// --- 7. core dumps and lazy binding ------------------------------------------------

// The tool reads its HMAC key, then its message from a pipe that nobody
// writes yet, so it waits there holding the key: its process state can be
// looked at from outside. A process that is not dumpable has the files of
// its /proc directory owned by root; so that this shows, a test run by root
// runs the tool as another user.
TEST_F(CliHardening, NoCoreDumpAndNoAttachmentWhileHoldingAKey) {
    const std::string key_file = dir_.file("hmac.key");
    write_file(key_file, "00112233445566778899aabbccddeeff\n");
    ASSERT_EQ(chmod(key_file.c_str(), 0644), 0);  // readable by the tool's user too
    ASSERT_EQ(chmod(cli_test::parent_of(key_file).c_str(), 0711), 0);
    const char *tool = std::getenv("MVT_CLI");
    const std::string path = tool && *tool ? tool : MVT_CLI_PATH;
    // A cross build runs the tool through its emulator, which then is the
    // process that must be neither dumpable nor attachable.
    const char *launcher = std::getenv("MVT_CLI_LAUNCHER");
    std::vector<std::string> args{path, "hmac", "--key-file", key_file};
    if (launcher && *launcher) args.insert(args.begin(), launcher);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const uid_t tool_uid = geteuid() == 0 ? 65534 : geteuid();
    int message[2];
    ASSERT_EQ(pipe(message), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(message[0], 0);
        dup2(null, 1);
        dup2(null, 2);
        close(message[1]);
        if (geteuid() == 0 && (setgid(tool_uid) != 0 || setuid(tool_uid) != 0)) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(message[0]);
    const std::string proc = "/proc/" + std::to_string(pid);
    bool waiting = false;  // in the read of the pipe, the key read
    for (int i = 0; i < 1000 && !waiting; ++i) {
        waiting = contains(read_file(proc + "/wchan"), "pipe");
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    struct stat st {};
    const bool proc_ok = stat((proc + "/status").c_str(), &st) == 0;
    const std::string limits = read_file(proc + "/limits");
    // Releases the tool, which then makes the MAC of an empty message.
    close(message[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(waiting) << "the tool did not wait for its message";
    ASSERT_TRUE(proc_ok);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // RLIMIT_CORE 0, soft and hard.
    bool core_zero = false;
    for (const std::string &l : lines(limits))
        if (l.rfind("Max core file size", 0) == 0) core_zero = l.find(" 0 ") != std::string::npos;
    EXPECT_TRUE(core_zero) << limits;
    // Not dumpable (so not attachable either): the files of /proc/<pid>
    // belong to root, not to the tool's user.
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_NE(tool_uid, 0u);
}

TEST_F(CliHardening, LinkedWithBindNow) {
    const char *tool = std::getenv("MVT_CLI");
    const std::string path = tool && *tool ? tool : MVT_CLI_PATH;
    Result r = cli_test::run_program("readelf", {"-d", path});
    if (r.status == 127) GTEST_SKIP() << "no readelf";
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "BIND_NOW") || contains(r.out, "Flags: NOW")) << r.out;
}

// --- 11. the small ones -----------------------------------------------------------

TEST_F(CliHardening, HmacRefusesAnEmptyKey) {
    const std::string empty = key("empty.key");
    write_file(empty, "\n");
    chmod(empty.c_str(), 0600);
    for (const char *opt : {"--key-file", "--raw-key-file"}) {
        if (std::string(opt) == "--raw-key-file") write_file(empty, "");
        Result r = run({"hmac", opt, empty}, "message");
        EXPECT_EQ(r.status, 1) << opt;
        EXPECT_TRUE(contains(r.err, "the key is empty")) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(run({"hmac", "--key", ""}, "message").status, 1);
}

TEST_F(CliHardening, RepeatedOptionsAreRefused) {
    KeyPair a;
    ASSERT_TRUE(cli_test::make_key_pair(dir_, "a", a));
    const std::vector<std::vector<std::string> > cases = {
        {"sign", "--prv-key-file", a.prv_file, "--prv-key-file", a.prv_file, "--pub-key", a.pub},
        {"verify", "--pub-key", a.pub, "--pub-key=" + a.pub, "--sig", "AAAA"},
        {"keyx", "--klen", "16", "--klen", "32"},
        {"keygen", "--force", "--force"},
        {"sm4", "ecb", "encrypt", "--key", "00", "--key", "11"},
    };
    for (const auto &args : cases) {
        Result r = run(args, "m");
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_TRUE(contains(r.err, "given more than once")) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(CliHardening, SecretFilesReadableByOthersDrawAWarning) {
    KeyPair a;
    ASSERT_TRUE(cli_test::make_key_pair(dir_, "a", a));
    const std::string sm4_key = key("sm4.key");
    write_file(sm4_key, "0123456789abcdeffedcba9876543210\n");
    struct Case {
        std::string file;
        std::vector<std::string> args;
    } cases[] = {
        {a.prv_file, {"sign", "--prv-key-file", a.prv_file, "--pub-key", a.pub}},
        {sm4_key, {"sm4", "ecb", "encrypt", "--key-file", sm4_key}},
        {sm4_key, {"hmac", "--key-file", sm4_key}},
        {sm4_key, {"hmac", "--raw-key-file", sm4_key}},
    };
    for (const Case &c : cases) {
        for (mode_t mode : {0644, 0640, 0604}) {
            ASSERT_EQ(chmod(c.file.c_str(), mode), 0);
            Result r = run(c.args, "m");
            EXPECT_EQ(r.status, 0) << r.err;  // a warning, not a refusal
            EXPECT_TRUE(contains(r.err, "warning: '" + c.file + "' holds a secret and can be read by other users"))
                << c.args[0] << " " << std::oct << mode << ": " << r.err;
        }
        ASSERT_EQ(chmod(c.file.c_str(), 0600), 0);
        Result r = run(c.args, "m");
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(contains(r.err, "warning")) << r.err;
    }
}

TEST_F(CliHardening, UnknownOptionsAreNotEchoedWithTheirValues) {
    const char kSecret[] = "0123456789abcdeffedcba9876543210";
    const std::vector<std::vector<std::string> > cases = {
        {"sm4", "ecb", "encrypt", std::string("-k") + kSecret},
        {"hmac", std::string("--kye=") + kSecret},
        {"sign", std::string("-") + kSecret},
    };
    for (const auto &args : cases) {
        Result r = run(args, "m");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, "unknown option")) << r.err;
        EXPECT_FALSE(contains(r.err, kSecret + 2)) << r.err;
    }
}

}  // namespace

#endif  // _WIN32
