// Key files: written whole or not at all. Each text goes to a new file on
// the file system of its target, created exclusively and readable by its
// owner only (a private key) or with the usual permissions (a public key),
// is flushed to disk, and only then put in place: nothing is ever written
// through an existing file, a symbolic link or a device. When a set of files
// cannot all be put in place, those already put in place are taken back;
// signals that would end the tool wait while the files are put in place,
// so that a pair is the old one or the new one, never half of each. The
// calls on the operating system are in key_files_posix.cpp and
// key_files_windows.cpp.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli.h"
#include "key_files_os.h"
#include "key_files_seam.h"
#include "os_text.h"
#include "signal_shield.h"

namespace mvt::cli {
namespace {

using namespace key_files;

// One file of the set, from its check to its place.
struct Pending {
    const KeyFile *file;
    Probe before;
    TempFile temp;
    bool placed = false;  // temp now stands at the target
    std::string aside;    // the replaced file's second name, if any
};

// Takes back what was put in place: a new file is removed, a replaced one
// comes back from its second name, and must be the file that was replaced.
void take_back(const char *command, Pending &p) {
    if (!p.placed) return;
    p.placed = false;
    const std::string &path = p.file->path;
    if (p.before.kind == Target::absent) {
        discard(path);
        return;
    }
    if (p.aside.empty() || !restore(p.aside, path)) {
        error(command, "'%s' keeps its new key: the file it replaced could not be kept to be put back", path.c_str());
        return;
    }
    p.aside.clear();
    const Probe now = probe(path);
    if (now.kind != Target::regular || now.volume != p.before.volume || now.index != p.before.index) {
        discard(path);
        error(command, "'%s' is removed: what came back is not the file it held (swapped by another user?)",
              path.c_str());
    }
}

// The name that two spellings of one path share: made absolute first, so
// that "s.key" and "./s.key" compare equal.
std::filesystem::path comparable(const std::string &path, std::error_code &ec) {
    return std::filesystem::weakly_canonical(std::filesystem::absolute(fs_path(path), ec), ec);
}

// The checks made before anything is created; each failure is reported.
bool check_targets(const char *command, std::vector<Pending> &pending, bool force, bool shared_dir_ok) {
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
        const std::string dir = parent_of(path);
        if (const std::string why = shared_dir(dir); !why.empty() && !shared_dir_ok) {
            error(command,
                  "'%s' is in '%s' (%s): other users could put a file of theirs in its place; write it elsewhere, "
                  "or give --force-shared-dir if they may",
                  path.c_str(), dir.c_str(), why.c_str());
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            std::error_code e1, e2;
            const bool same_name = comparable(path, e1) == comparable(pending[j].file->path, e2) && !e1 && !e2;
            const bool same_file = p.before.kind == Target::regular && pending[j].before.kind == Target::regular &&
                                   p.before.volume == pending[j].before.volume &&
                                   p.before.index == pending[j].before.index;
            if (same_name || same_file || path == pending[j].file->path) {
                usage_error(command, "'%s' and '%s' name the same file", pending[j].file->path.c_str(), path.c_str());
                return false;
            }
        }
    }
    return true;
}

// Puts one written file in place and checks that its name now names it.
bool place(const char *command, Pending &p, SignalShield &shield) {
    const std::string &path = p.file->path;
    const bool replace = p.before.kind == Target::regular;
    if (replace) {
        seam::point();
        keep_aside(path, p.aside);
    }
    seam::point();
    bool exists = false;
    p.placed = put_in_place(p.temp, path, replace, exists, shield);
    if (!p.placed) {
        if (exists)
            error(command, "'%s' appeared meanwhile; nothing written", path.c_str());
        else
            error(command, "cannot put '%s' in place: %s", path.c_str(), os_error().c_str());
        return false;
    }
    if (!is_ours(p.temp, path)) {
        // Someone renamed our file away and put one of theirs under its name
        // before it was put in place: theirs goes, ours is not used.
        error(command, "'%s' is not the file written for it (swapped by another user?); nothing written", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool write_key_files(const char *command, const std::vector<KeyFile> &files, bool force, bool shared_dir_ok) {
    std::vector<Pending> pending(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) pending[i].file = &files[i];
    if (!check_targets(command, pending, force, shared_dir_ok)) return false;

    SignalShield shield;
    bool ok = true;
    for (Pending &p : pending) {
        ok = create_temp(command, p.file->path, p.file->secret, p.temp, shield) &&
             write_temp(command, p.file->path, p.temp, p.file->text);
        if (!ok) break;
    }
    seam::point();
    // From the first change of a name until the set is consistent again.
    shield.hold();
    for (std::size_t i = 0; ok && i < pending.size(); ++i) ok = place(command, pending[i], shield);
    for (Pending &p : pending) {
        if (!ok) take_back(command, p);
        if (!p.aside.empty()) discard(p.aside);
        close_temp(p.temp, p.placed);
    }
    if (ok)
        for (const Pending &p : pending) sync_dir(parent_of(p.file->path));
    shield.release();
    return ok;
}

}  // namespace mvt::cli
