// Key files: written whole or not at all. Each text goes to a new file
// beside its target, created exclusively and readable by its owner only (a
// private key) or with the usual permissions (a public key), is flushed to
// disk, and only then renamed over the target: nothing is ever written
// through an existing file, a symbolic link or a device. When a set of files
// cannot all be put in place, those already put in place are taken back.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mvt::cli {
namespace {

// What stands at a target path now.
enum class Target { absent, regular, other, error };

struct Probe {
    Target kind = Target::error;
    std::string why;                           // for Target::other and Target::error
    unsigned long long volume = 0, index = 0;  // identity of a regular file
};

std::string parent_of(const std::string &path) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

std::string name_of(const std::string &path) { return std::filesystem::path(path).filename().string(); }

#ifdef _WIN32

std::string last_error_text() {
    char buf[256] = {0};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(),
                                   0, buf, sizeof buf, nullptr);
    std::string s(buf, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

Probe probe(const std::string &path) {
    Probe p;
    const DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        p.kind = GetLastError() == ERROR_FILE_NOT_FOUND ? Target::absent : Target::error;
        p.why = last_error_text();
        return p;
    }
    if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
        p.kind = Target::other;
        p.why = attrs & FILE_ATTRIBUTE_REPARSE_POINT ? "a link" : "not a regular file";
        return p;
    }
    // A device name ("NUL", "COM1") has attributes too: only a file on a disk
    // is a regular file.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        p.why = last_error_text();
        return p;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool on_disk = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!on_disk) {
        p.kind = Target::other;
        p.why = "not a regular file";
        return p;
    }
    p.kind = Target::regular;
    p.volume = info.dwVolumeSerialNumber;
    p.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return p;
}

// An owner-only security descriptor: one ACE giving the current user full
// access, protected from inheritance. Freed with LocalFree.
PSECURITY_DESCRIPTOR owner_only_descriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buf(size ? size : 1);
    PSECURITY_DESCRIPTOR sd = nullptr;
    LPSTR sid_text = nullptr;
    if (GetTokenInformation(token, TokenUser, buf.data(), size, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(buf.data())->User.Sid, &sid_text)) {
        const std::string sddl = std::string("D:P(A;;FA;;;") + sid_text + ")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
            sd = nullptr;
        LocalFree(sid_text);
    }
    CloseHandle(token);
    return sd;
}

// A new file beside path; its name in tmp.
struct TempFile {
    HANDLE h = INVALID_HANDLE_VALUE;
    std::string tmp;
};

bool create_temp(const char *command, const std::string &path, bool secret, TempFile &t) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (secret && (sd = owner_only_descriptor()) == nullptr) {
        error(command, "cannot make an owner-only security descriptor for '%s': %s", path.c_str(),
              last_error_text().c_str());
        return false;
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    const std::string base = parent_of(path) + "\\." + name_of(path) + ".";
    for (unsigned attempt = 0; attempt < 100 && t.h == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, "%lx%lx%x.tmp", GetCurrentProcessId(), GetTickCount(), attempt);
        t.tmp = base + suffix;
        t.h = CreateFileA(t.tmp.c_str(), GENERIC_WRITE, 0, secret ? &sa : nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
        if (t.h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    const std::string why = last_error_text();
    if (sd) LocalFree(sd);
    if (t.h == INVALID_HANDLE_VALUE) {
        t.tmp.clear();  // not ours
        error(command, "cannot create a file beside '%s': %s", path.c_str(), why.c_str());
        return false;
    }
    return true;
}

// The text and its line end, written from where they are: a copy of a key
// text would be one more copy to wipe.
bool write_temp(const char *command, const std::string &path, TempFile &t, const char *text) {
    bool ok = true;
    for (const std::string_view piece : {std::string_view(text), std::string_view("\n")}) {
        DWORD done = 0;
        ok = ok && WriteFile(t.h, piece.data(), static_cast<DWORD>(piece.size()), &done, nullptr) &&
             done == piece.size();
    }
    ok = FlushFileBuffers(t.h) && ok;
    ok = CloseHandle(t.h) && ok;
    t.h = INVALID_HANDLE_VALUE;
    if (!ok) error(command, "cannot write '%s': %s", path.c_str(), last_error_text().c_str());
    return ok;
}

void discard(const std::string &path) { DeleteFileA(path.c_str()); }

// Puts tmp in place of path: replacing a file when replace is set, else only
// where nothing is. EEXIST-like failures set exists.
bool put_in_place(const std::string &tmp, const std::string &path, bool replace, bool &exists) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(tmp.c_str(), path.c_str(), flags)) return true;
    exists = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS;
    return false;
}

// A second name for the file at path, so that it can be put back.
bool keep_aside(const std::string &path, std::string &aside) {
    aside = parent_of(path) + "\\." + name_of(path) + ".old";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = aside + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        if (CreateHardLinkA(candidate.c_str(), path.c_str(), nullptr)) {
            aside = candidate;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    aside.clear();
    return false;
}

std::string os_error() { return last_error_text(); }

#else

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

struct TempFile {
    int fd = -1;
    std::string tmp;
};

bool create_temp(const char *command, const std::string &path, bool secret, TempFile &t) {
    std::string name = parent_of(path) + "/." + name_of(path) + ".XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    // mkostemp creates the file with O_CREAT | O_EXCL and mode 0600.
    t.fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (t.fd < 0) {
        error(command, "cannot create a file beside '%s': %s", path.c_str(), std::strerror(errno));
        return false;
    }
    t.tmp = buf.data();
    if (!secret) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(t.fd, 0644 & ~mask) != 0) {
            error(command, "cannot set the mode of '%s': %s", t.tmp.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

// The text and its line end, written from where they are: a copy of a key
// text would be one more copy to wipe.
bool write_temp(const char *command, const std::string &path, TempFile &t, const char *text) {
    int failure = 0;  // the first errno
    for (const std::string_view piece : {std::string_view(text), std::string_view("\n")}) {
        for (std::size_t done = 0; failure == 0 && done < piece.size();) {
            const ssize_t n = ::write(t.fd, piece.data() + done, piece.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n == 0)
                failure = EIO;
            else if (errno != EINTR)
                failure = errno;
        }
    }
    if (failure == 0 && ::fsync(t.fd) != 0) failure = errno;
    if (::close(t.fd) != 0 && failure == 0) failure = errno;
    t.fd = -1;
    if (failure != 0) error(command, "cannot write '%s': %s", path.c_str(), std::strerror(failure));
    return failure == 0;
}

void discard(const std::string &path) { ::unlink(path.c_str()); }

bool put_in_place(const std::string &tmp, const std::string &path, bool replace, bool &exists) {
    if (replace) return ::rename(tmp.c_str(), path.c_str()) == 0;
        // Only where nothing is: atomically, without replacing what another
        // process may have put there since the check.
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
#else
    errno = ENOSYS;
#endif
    if (errno == EINVAL || errno == ENOSYS) {  // no RENAME_NOREPLACE here: a link does the same
        if (::link(tmp.c_str(), path.c_str()) == 0) {
            ::unlink(tmp.c_str());
            return true;
        }
    }
    exists = errno == EEXIST;
    return false;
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

std::string os_error() { return std::strerror(errno); }

#endif

// One file of the set, from its check to its place.
struct Pending {
    const KeyFile *file;
    Probe before;
    TempFile temp;
    bool created = false;  // temp exists
    bool placed = false;   // temp now stands at the target
    std::string aside;     // the replaced file's second name, if any
};

void release(Pending &p) {
#ifdef _WIN32
    if (p.temp.h != INVALID_HANDLE_VALUE) CloseHandle(p.temp.h);
#else
    if (p.temp.fd >= 0) ::close(p.temp.fd);
#endif
    if (p.created && !p.placed) discard(p.temp.tmp);
}

// Takes back what was put in place: a new file is removed, a replaced one
// comes back from its second name.
void take_back(Pending &p) {
    if (!p.placed) return;
    bool exists = false;
    if (p.before.kind == Target::absent)
        discard(p.file->path);
    else if (!p.aside.empty())
        put_in_place(p.aside, p.file->path, true, exists);
    p.placed = false;
    p.created = false;
}

}  // namespace

bool write_key_files(const char *command, const std::vector<KeyFile> &files, bool force) {
    std::vector<Pending> pending(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) pending[i].file = &files[i];
    // Every check before anything is created.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        Pending &p = pending[i];
        const std::string &path = p.file->path;
        p.before = probe(path);
        switch (p.before.kind) {
            case Target::absent:
                break;
            case Target::regular:
                if (!force) {
                    error(command, "'%s' exists; use --force to replace it", path.c_str());
                    return false;
                }
                break;
            case Target::other:
                error(command, "'%s' is %s; it is not replaced", path.c_str(), p.before.why.c_str());
                return false;
            case Target::error:
                error(command, "cannot use '%s': %s", path.c_str(), p.before.why.c_str());
                return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            std::error_code e1, e2;
            const bool same_name = std::filesystem::weakly_canonical(path, e1) ==
                                       std::filesystem::weakly_canonical(pending[j].file->path, e2) &&
                                   !e1 && !e2;
            const bool same_file = p.before.kind == Target::regular && pending[j].before.kind == Target::regular &&
                                   p.before.volume == pending[j].before.volume &&
                                   p.before.index == pending[j].before.index;
            if (same_name || same_file || path == pending[j].file->path) {
                usage_error(command, "'%s' and '%s' name the same file", pending[j].file->path.c_str(), path.c_str());
                return false;
            }
        }
    }
    bool ok = true;
    for (Pending &p : pending) {
        if (!ok) break;
        ok = create_temp(command, p.file->path, p.file->secret, p.temp);
        p.created = !p.temp.tmp.empty();
        ok = ok && write_temp(command, p.file->path, p.temp, p.file->text);
    }
    for (std::size_t i = 0; ok && i < pending.size(); ++i) {
        Pending &p = pending[i];
        const bool replace = p.before.kind == Target::regular;
        if (replace) keep_aside(p.file->path, p.aside);
        bool exists = false;
        p.placed = put_in_place(p.temp.tmp, p.file->path, replace, exists);
        if (!p.placed) {
            if (exists)
                error(command, "'%s' appeared meanwhile; nothing written", p.file->path.c_str());
            else
                error(command, "cannot put '%s' in place: %s", p.file->path.c_str(), os_error().c_str());
            ok = false;
        }
    }
    for (Pending &p : pending) {
        if (!ok) take_back(p);
        if (!p.aside.empty()) discard(p.aside);
        release(p);
    }
    return ok;
}

}  // namespace mvt::cli
