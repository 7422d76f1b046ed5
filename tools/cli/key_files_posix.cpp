// The key-file writer's calls on POSIX systems. A file is made without a
// name (Linux O_TMPFILE) and linked in place from its descriptor, so that no
// one can swap it for another file before it gets its name and a signal or a
// crash (SIGKILL, SIGXFSZ) while it is written leaves nothing behind; where
// the file system cannot, it is made with mkostemp under a hidden name beside
// its target. Either way the name is checked against the open descriptor
// once the file is in place.
#ifndef _WIN32

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "key_files_os.h"
#include "key_files_seam.h"

namespace mvt::cli::key_files {
namespace {

int fd_of(const TempFile &t) { return static_cast<int>(t.handle); }

// A file made with O_TMPFILE is linked through its /proc/self/fd entry,
// which needs no privilege (linkat with AT_EMPTY_PATH would).
std::string proc_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool link_from_descriptor(int fd, const std::string &name) {
    return ::linkat(AT_FDCWD, proc_link(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A hidden name beside path that nothing has yet: ".NAME.XXXXXX".
std::string hidden_name(const std::string &path) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::minstd_rand pick(std::random_device{}());
    std::string name = parent_of(path) + "/." + name_of(path) + ".";
    for (int i = 0; i < 6; ++i) name += kLetters[pick() % (sizeof kLetters - 1)];
    return name;
}

}  // namespace

Probe probe(const std::string &path) {
    Probe p;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        p.kind = errno == ENOENT ? Target::absent : Target::error;
        if (p.kind == Target::error) p.why = std::strerror(errno);
        return p;
    }
    if (S_ISLNK(st.st_mode)) {
        p.kind = Target::other;
        p.why = "a symbolic link";
    } else if (!S_ISREG(st.st_mode)) {
        p.kind = Target::other;
        p.why = "not a regular file";
    } else {
        p.kind = Target::regular;
        p.volume = static_cast<unsigned long long>(st.st_dev);
        p.index = static_cast<unsigned long long>(st.st_ino);
    }
    return p;
}

std::string shared_dir(const std::string &dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & S_ISVTX) != 0) return {};
    // A group of the caller's own (a user private group) is the caller.
    const bool others = (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid());
    if (!others) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("mode ") + mode + ", writable by " + ((st.st_mode & S_IWOTH) ? "everyone" : "its group") +
           ", no sticky bit";
}

bool create_temp(const char *command, const std::string &path, bool secret, TempFile &t, SignalShield &shield) {
    const std::string dir = parent_of(path);
#ifdef O_TMPFILE
    // The umask applies to the mode, as it does to every file we make.
    if (!seam::no_tmpfile() && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, secret ? 0600 : 0644);
        if (fd >= 0) {
            t.handle = fd;
            t.anonymous = true;
            return true;
        }
        // Not on this file system (or this kernel): a named file instead.
    }
#endif
    std::string name = dir + "/." + name_of(path) + ".XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    // The name is known to the shield before a signal can find the file.
    shield.hold();
    // mkostemp creates the file with O_CREAT | O_EXCL and mode 0600.
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    const int err = errno;
    bool remembered = false;
    if (fd >= 0) {
        t.handle = fd;
        t.tmp = buf.data();
        remembered = shield.remember(t.tmp);
    }
    shield.release();
    if (fd < 0) {
        error(command, "cannot create a file beside '%s': %s", path.c_str(), std::strerror(err));
        return false;
    }
    if (!remembered) {
        error(command, "cannot create a file beside '%s': its name is too long", path.c_str());
        return false;
    }
    if (!secret) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0644 & ~mask) != 0) {
            error(command, "cannot set the mode of '%s': %s", t.tmp.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

// The text and its line end, written from where they are: a copy of a key
// text would be one more copy to wipe.
bool append_temp(TempFile &t, const void *p, std::size_t n) {
    const auto *bytes = static_cast<const unsigned char *>(p);
    for (std::size_t done = 0; done < n;) {
        const ssize_t got = ::write(fd_of(t), bytes + done, n - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            errno = EIO;
            return false;
        } else if (errno != EINTR) {
            return false;  // EFBIG past RLIMIT_FSIZE: SIGXFSZ is ignored
        }
    }
    return true;
}

bool flush_temp(TempFile &t) { return ::fsync(fd_of(t)) == 0; }

bool write_temp(const char *command, const std::string &path, TempFile &t, const char *text) {
    const bool ok = append_temp(t, text, std::strlen(text)) && append_temp(t, "\n", 1) && flush_temp(t);
    if (!ok) error(command, "cannot write '%s': %s", path.c_str(), std::strerror(errno));
    return ok;
}

void discard(const std::string &path) { ::unlink(path.c_str()); }

void close_temp(TempFile &t, bool placed) {
    if (t.handle >= 0) ::close(fd_of(t));
    t.handle = -1;
    if (!placed && !t.tmp.empty()) discard(t.tmp);
}

bool put_in_place(TempFile &t, const std::string &path, bool replace, bool &exists, SignalShield &shield) {
    if (t.anonymous && !replace) {
        // A link fails where anything is: nothing is replaced.
        if (link_from_descriptor(fd_of(t), path)) return true;
        exists = errno == EEXIST;
        return false;
    }
    if (t.anonymous) {
        // rename alone replaces a file: the new file gets a hidden name first.
        for (unsigned attempt = 0; t.tmp.empty() && attempt < 100; ++attempt) {
            const std::string name = hidden_name(path);
            if (!shield.remember(name)) return false;
            if (link_from_descriptor(fd_of(t), name)) {
                t.tmp = name;
            } else {
                shield.forget(name);
                if (errno != EEXIST) return false;
            }
        }
        if (t.tmp.empty()) return false;
        seam::point();
    }
    bool placed = false;
    if (replace) {
        placed = ::rename(t.tmp.c_str(), path.c_str()) == 0;
    } else {
        // Only where nothing is: atomically, without replacing what another
        // process may have put there since the check.
#ifdef RENAME_NOREPLACE
        placed = ::renameat2(AT_FDCWD, t.tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
#else
        errno = ENOSYS;
#endif
        if (!placed && (errno == EINVAL || errno == ENOSYS)) {  // no RENAME_NOREPLACE here: a link does the same
            placed = ::link(t.tmp.c_str(), path.c_str()) == 0;
            if (placed) ::unlink(t.tmp.c_str());
        }
        exists = !placed && errno == EEXIST;
    }
    if (placed) {
        shield.forget(t.tmp);
        t.tmp.clear();
    }
    return placed;
}

bool is_ours(const TempFile &t, const std::string &path) {
    struct stat mine, there;
    return ::fstat(fd_of(t), &mine) == 0 && ::lstat(path.c_str(), &there) == 0 && S_ISREG(there.st_mode) &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

bool keep_aside(const std::string &path, std::string &aside) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        aside = parent_of(path) + "/." + name_of(path) + ".old" + std::to_string(::getpid()) + "-" +
                std::to_string(attempt);
        if (::link(path.c_str(), aside.c_str()) == 0) return true;
        if (errno != EEXIST) break;
    }
    aside.clear();
    return false;
}

bool restore(const std::string &aside, const std::string &path) { return ::rename(aside.c_str(), path.c_str()) == 0; }

void sync_dir(const std::string &dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string os_error() { return std::strerror(errno); }

}  // namespace mvt::cli::key_files

#endif  // _WIN32
