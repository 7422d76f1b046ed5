// What the key-file writer (key_files.cpp) asks of the operating system:
// key_files_posix.cpp and key_files_windows.cpp each give every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "os_text.h"
#include "signal_shield.h"

namespace mvt::cli::key_files {

inline std::string parent_of(const std::string &path) {
    const std::string dir = utf8_name(fs_path(path).parent_path());
    return dir.empty() ? "." : dir;
}

inline std::string name_of(const std::string &path) { return utf8_name(fs_path(path).filename()); }

// What stands at a target path now.
enum class Target { absent, regular, other, error };

struct Probe {
    Target kind = Target::error;
    std::string why;                           // for Target::other and Target::error
    unsigned long long volume = 0, index = 0;  // identity of a regular file
};

Probe probe(const std::string &path);

// Why others than the caller could rename entries of dir (POSIX: writable by
// everyone, or by a group other than the caller's own, without the sticky
// bit), or "" when they cannot. Windows: always "" (its ACLs are not read).
std::string shared_dir(const std::string &dir);

// A new file for the text that goes to path, on the file system of path's
// directory, open for writing: without a name where the system can make one
// (Linux O_TMPFILE), else created exclusively under a hidden name beside
// path that shield removes on a signal. Owner-only for a secret.
struct TempFile {
    std::intptr_t handle = -1;  // the descriptor, or the Windows HANDLE
    std::string tmp;            // the file's name while it has one beside the target
    bool anonymous = false;     // no name until it is put in place
};
bool create_temp(const char *command, const std::string &path, bool secret, TempFile &t, SignalShield &shield);
// The text and its line end, flushed to the disk. The file stays open
// (POSIX), so that is_ours can tell it after it is put in place.
bool write_temp(const char *command, const std::string &path, TempFile &t, const char *text);
// The pieces of write_temp, for an output written as it is made: append_temp
// writes n bytes, flush_temp puts them on the disk (Windows: and closes the
// file, which MoveFileEx needs). false with os_error() set on a failure.
bool append_temp(TempFile &t, const void *p, std::size_t n);
bool flush_temp(TempFile &t);
// Closes the file; a named file not put in place is removed.
void close_temp(TempFile &t, bool placed);

// Puts the file at path: replacing the file there when replace is set, else
// only where nothing is (exists is then set when something was).
bool put_in_place(TempFile &t, const std::string &path, bool replace, bool &exists, SignalShield &shield);
// Whether path now names the file t wrote (POSIX: the open descriptor's
// device and inode against the name's; Windows: true).
bool is_ours(const TempFile &t, const std::string &path);

// A second name for the file at path, so that it can be put back.
bool keep_aside(const std::string &path, std::string &aside);
// Puts the file named aside back at path, replacing what is there.
bool restore(const std::string &aside, const std::string &path);
void discard(const std::string &path);
// The renames made durable (POSIX: the directory flushed; Windows: nothing,
// MoveFileEx wrote through).
void sync_dir(const std::string &dir);

std::string os_error();

}  // namespace mvt::cli::key_files
