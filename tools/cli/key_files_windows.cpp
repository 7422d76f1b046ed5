// The key-file writer's calls on Windows: CreateFile with CREATE_NEW and,
// for a private key, a DACL granting the current user alone, protected from
// inheritance; MoveFileEx with MOVEFILE_WRITE_THROUGH to put a file in place.
// Windows has no O_TMPFILE, and the ACLs of a directory are not read: a file
// of the set is named beside its target until it is moved there.
#ifdef _WIN32

#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "key_files_os.h"
#include "os_text.h"

namespace mvt::cli::key_files {
namespace {

// The system's message, as UTF-8 like every text of the tool.
std::string last_error_text() {
    wchar_t buf[256] = {0};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(),
                                   0, buf, sizeof buf / sizeof buf[0], nullptr);
    std::string s = narrow(buf, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
}

}  // namespace

Probe probe(const std::string &path) {
    Probe p;
    const DWORD attrs = GetFileAttributesW(widen(path).c_str());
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
    HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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

namespace {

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

HANDLE handle_of(const TempFile &t) { return reinterpret_cast<HANDLE>(t.handle); }

}  // namespace

bool create_temp(const char *command, const std::string &path, bool secret, TempFile &t, SignalShield &) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (secret && (sd = owner_only_descriptor()) == nullptr) {
        error(command, "cannot make an owner-only security descriptor for '%s': %s", path.c_str(),
              last_error_text().c_str());
        return false;
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    const std::string base = parent_of(path) + "\\." + name_of(path) + ".";
    HANDLE h = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, "%lx%lx%x.tmp", GetCurrentProcessId(), GetTickCount(), attempt);
        t.tmp = base + suffix;
        h = CreateFileW(widen(t.tmp).c_str(), GENERIC_WRITE, 0, secret ? &sa : nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    t.handle = reinterpret_cast<std::intptr_t>(h);
    const std::string why = last_error_text();
    if (sd) LocalFree(sd);
    if (h == INVALID_HANDLE_VALUE) {
        t.tmp.clear();  // not ours
        error(command, "cannot create a file beside '%s': %s", path.c_str(), why.c_str());
        return false;
    }
    return true;
}

// The text and its line end, written from where they are: a copy of a key
// text would be one more copy to wipe.
bool append_temp(TempFile &t, const void *p, std::size_t n) {
    const auto *bytes = static_cast<const unsigned char *>(p);
    for (std::size_t done = 0; done < n;) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(handle_of(t), bytes + done, piece, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return true;
}

bool flush_temp(TempFile &t) {
    bool ok = FlushFileBuffers(handle_of(t)) != 0;
    ok = CloseHandle(handle_of(t)) && ok;
    t.handle = -1;
    return ok;
}

bool write_temp(const char *command, const std::string &path, TempFile &t, const char *text) {
    bool ok = append_temp(t, text, std::strlen(text)) && append_temp(t, "\n", 1);
    ok = flush_temp(t) && ok;
    if (!ok) error(command, "cannot write '%s': %s", path.c_str(), last_error_text().c_str());
    return ok;
}

void discard(const std::string &path) { DeleteFileW(widen(path).c_str()); }

void close_temp(TempFile &t, bool placed) {
    if (t.handle != -1) CloseHandle(handle_of(t));
    t.handle = -1;
    if (!placed && !t.tmp.empty()) discard(t.tmp);
}

bool put_in_place(TempFile &t, const std::string &path, bool replace, bool &exists, SignalShield &) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(widen(t.tmp).c_str(), widen(path).c_str(), flags)) return true;
    exists = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS;
    return false;
}

bool is_ours(const TempFile &, const std::string &) { return true; }

bool restore(const std::string &aside, const std::string &path) {
    return MoveFileExW(widen(aside).c_str(), widen(path).c_str(), MOVEFILE_WRITE_THROUGH | MOVEFILE_REPLACE_EXISTING) !=
           0;
}

std::string shared_dir(const std::string &) { return {}; }

void sync_dir(const std::string &) {}

bool keep_aside(const std::string &path, std::string &aside) {
    aside = parent_of(path) + "\\." + name_of(path) + ".old";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = aside + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        if (CreateHardLinkW(widen(candidate).c_str(), widen(path).c_str(), nullptr)) {
            aside = candidate;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    aside.clear();
    return false;
}

std::string os_error() { return last_error_text(); }

}  // namespace mvt::cli::key_files

#endif  // _WIN32
