// A kept key's nonces made ahead must never be used twice, also not when a
// process that inherited them (and never signed) has a child that is given
// the creator's process id again after the creator has exited. The test
// forces that pid back in a PID namespace of its own (as root: it writes
// the namespace's last pid) and compares r of one message across the
// creator and the child that holds its id: a shared r is a shared k.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hardening/hardening_support.h"
#include "morvetilcane.h"
#include "platform/fork_safety.h"

namespace hardening_test {
namespace {

constexpr int kSignatures = 4;  // by the creator after the fork, and by the child with its id

// What one process in the namespace reports: its pid and the r of each of
// its signatures of the same message.
struct Report {
    pid_t pid;
    int ok;
    unsigned char r[kSignatures][32];
};

struct Outcome {
    int rounds = 0;
    int reused = 0;      // rounds in which the child was given the creator's pid
    int duplicates = 0;  // rounds in which the child signed with a creator's k
};

bool write_all(int fd, const void *p, std::size_t n) { return write(fd, p, n) == static_cast<ssize_t>(n); }
bool read_all(int fd, void *p, std::size_t n) {
    auto *b = static_cast<unsigned char *>(p);
    while (n > 0) {
        const ssize_t got = read(fd, b, n);
        if (got <= 0) return false;
        b += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

void sign_and_report(mvt_sm2_key *key, int fd) {
    static const Bytes msg = message(32);
    Report rep{};
    rep.pid = getpid();
    rep.ok = 1;
    unsigned char sig[64];
    for (auto &r : rep.r) {
        rep.ok &= mvt_sm2_key_sign(key, msg.data(), len_of(msg), sig) == 64;
        std::memcpy(r, sig, 32);
    }
    (void)write_all(fd, &rep, sizeof rep);
}

bool set_last_pid(pid_t pid) {
    const int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
    if (fd < 0) return false;
    const std::string text = std::to_string(pid);
    const bool ok = write_all(fd, text.data(), text.size());
    close(fd);
    return ok;
}

// One round, run by the namespace's init: the creator A signs (the pool is
// filled), forks B, which never signs, signs again and exits; then B's
// child C is given A's pid and signs the same message.
bool one_round(mvt_sm2_key *key, Outcome &out) {
    int results[2], go[2];
    if (pipe(results) != 0 || pipe(go) != 0) return false;
    const pid_t a = fork();
    if (a < 0) return false;
    if (a == 0) {
        unsigned char sig[64];
        const Bytes first = message(3);
        if (mvt_sm2_key_sign(key, first.data(), len_of(first), sig) != 64) _exit(1);
        const pid_t b = fork();
        if (b < 0) _exit(1);
        if (b == 0) {  // the process that inherits the pool and never signs
            char byte;
            if (!read_all(go[0], &byte, 1)) _exit(1);
            const pid_t c = fork();
            if (c < 0) _exit(1);
            if (c == 0) {
                sign_and_report(key, results[1]);
                _exit(0);
            }
            int st = 0;
            _exit(waitpid(c, &st, 0) == c && WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 1);
        }
        sign_and_report(key, results[1]);
        _exit(0);
    }
    Report ra{}, rc{};
    int st = 0;
    bool ok = read_all(results[0], &ra, sizeof ra) && waitpid(a, &st, 0) == a;
    // A has exited and been reaped, B waits: the next pid is A's.
    ok = ok && set_last_pid(a - 1);
    const char byte = 'g';
    ok = ok && write_all(go[1], &byte, 1) && read_all(results[0], &rc, sizeof rc);
    while (wait(&st) > 0) {
    }
    for (int fd : {results[0], results[1], go[0], go[1]}) close(fd);
    if (!ok || !ra.ok || !rc.ok) return false;
    ++out.rounds;
    if (rc.pid != ra.pid) return true;
    ++out.reused;
    std::set<std::string> seen;
    for (const auto &r : ra.r) seen.insert(std::string(reinterpret_cast<const char *>(r), 32));
    for (const auto &r : rc.r)
        if (seen.count(std::string(reinterpret_cast<const char *>(r), 32)) != 0) {
            ++out.duplicates;
            break;
        }
    return true;
}

// Runs `rounds` rounds in a new PID namespace with the given defences off.
// Skips the calling test where the namespace or its last pid cannot be had.
Outcome run_in_pid_namespace(unsigned defences_off, int rounds) {
    Outcome outcome;
    int report[2];
    if (pipe(report) != 0) return outcome;
    const pid_t helper = fork();
    if (helper == 0) {
        if (unshare(CLONE_NEWPID) != 0) _exit(77);
        const pid_t init = fork();  // pid 1 of the new namespace
        if (init == 0) {
            mvt::platform::test_seam::disable_fork_defences(defences_off);
            mvt_sm2_key *key = nullptr;
            if (mvt_sm2_key_new(&key, kPrv, kPub, nullptr, 0) != 0) _exit(1);
            if (!set_last_pid(100)) _exit(78);
            Outcome out;
            for (int i = 0; i < rounds; ++i)
                if (!one_round(key, out)) _exit(1);
            mvt_sm2_key_free(key);
            (void)write_all(report[1], &out, sizeof out);
            _exit(0);
        }
        int st = 0;
        _exit(init > 0 && waitpid(init, &st, 0) == init && WIFEXITED(st) ? WEXITSTATUS(st) : 1);
    }
    close(report[1]);
    const bool got = read_all(report[0], &outcome, sizeof outcome);
    close(report[0]);
    int st = 0;
    EXPECT_EQ(waitpid(helper, &st, 0), helper);
    const int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (code == 77 || code == 78) {
        outcome.rounds = -1;  // cannot run here
        return outcome;
    }
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(got);
    return outcome;
}

// Whether this system wipes MADV_WIPEONFORK pages in a child (an emulator
// such as qemu-user may accept the advice and ignore it).
bool wipe_on_fork_works() {
    const long page = sysconf(_SC_PAGESIZE);
    void *p = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    bool works = false;
    if (madvise(p, static_cast<std::size_t>(page), MADV_WIPEONFORK) == 0) {
        *static_cast<volatile unsigned char *>(p) = 1;
        const pid_t child = fork();
        if (child == 0) _exit(*static_cast<volatile unsigned char *>(p) == 0 ? 0 : 1);
        int st = 0;
        works = child > 0 && waitpid(child, &st, 0) == child && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    munmap(p, static_cast<std::size_t>(page));
    return works;
}

struct Config {
    const char *name;
    unsigned defences_off;
    int rounds;
    bool nonces_may_repeat;
};

TEST(ForkSafety, ReusedPidGetsNoNonceTwice) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to force a pid back in a PID namespace of its own";
    using mvt::platform::test_seam::kForkCount;
    using mvt::platform::test_seam::kWipeOnFork;
    const Config configs[] = {
        {"both defences", 0, 1000, false},
        {"the fork count alone", kWipeOnFork, 100, false},
        {"the wiped pages alone", kForkCount, 100, false},
        // The fixture itself: with the pid check alone, the child with the
        // creator's pid signs with the creator's nonces.
        {"the pid alone", kWipeOnFork | kForkCount, 20, true},
    };
    const bool wiping = wipe_on_fork_works();
    if (!wiping) std::printf("MADV_WIPEONFORK has no effect here: the wiped pages are not tested alone\n");
    for (const Config &c : configs) {
        if (!wiping && c.defences_off == kForkCount) continue;
        const Outcome o = run_in_pid_namespace(c.defences_off, c.rounds);
        if (o.rounds < 0) GTEST_SKIP() << "PID namespaces or ns_last_pid are not available here";
        EXPECT_EQ(o.rounds, c.rounds) << c.name;
        EXPECT_GE(o.reused, c.rounds * 9 / 10) << c.name << ": the pid came back in too few rounds";
        if (c.nonces_may_repeat) {
            EXPECT_EQ(o.duplicates, o.reused) << c.name;
        } else {
            EXPECT_EQ(o.duplicates, 0) << c.name;
        }
    }
}

}  // namespace
}  // namespace hardening_test
#endif
