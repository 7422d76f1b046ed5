// The tool's output: standard output, or the file that --out names, which is
// written whole or not at all. The file is made on the target's file system
// as a key file is (key_files_os.h: without a name until it is put in place
// where the system allows, owner-only for private material), filled as the
// command writes, and put in place only when the command finishes its
// output; a command that fails before that leaves the target as it was.
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "cli.h"
#include "common/secure_wipe.h"
#include "key_files_os.h"
#include "os_text.h"
#include "signal_shield.h"

namespace mvt::cli {
namespace {

using namespace key_files;

class OutputFile {
public:
    ~OutputFile() { abandon(); }

    bool requested() const { return !path_.empty(); }

    bool choose(const char *command, const std::string &path) {
        const Probe before = probe(path);
        if (before.kind == Target::other) {
            error(command, "'%s' is %s; it is not replaced", path.c_str(), before.why.c_str());
            return false;
        }
        if (before.kind == Target::error) {
            error(command, "cannot use '%s': %s", path.c_str(), before.why.c_str());
            return false;
        }
        path_ = path;
        command_ = command;
        return true;
    }

    void make_secret() { secret_ = true; }

    bool write(const void *p, std::size_t n) {
        if (!open()) return false;
        const auto *bytes = static_cast<const unsigned char *>(p);
        if (used_ + n > sizeof buf_ && !drain()) return false;
        if (n >= sizeof buf_) {
            if (!append_temp(temp_, bytes, n)) return write_failed();
            return true;
        }
        std::memcpy(buf_ + used_, bytes, n);
        used_ += n;
        return true;
    }

    // The file complete on the disk and put in place of its target.
    bool commit() {
        if (committed_) return true;
        if (!open() || !drain()) return false;
        if (!flush_temp(temp_)) return write_failed();
        // Probed again: what stands there now is what is replaced.
        const Probe before = probe(path_);
        if (before.kind == Target::other || before.kind == Target::error) {
            error(command_.c_str(), "'%s' is %s; it is not replaced", path_.c_str(), before.why.c_str());
            return false;
        }
        bool exists = false;
        shield_->hold();
        bool placed = put_in_place(temp_, path_, before.kind == Target::regular, exists, *shield_);
        if (!placed)
            error(command_.c_str(), "cannot put '%s' in place: %s", path_.c_str(),
                  exists ? "it appeared meanwhile" : os_error().c_str());
        if (placed && !is_ours(temp_, path_)) {
            discard(path_);
            error(command_.c_str(), "'%s' is not the file written for it (swapped by another user?); nothing written",
                  path_.c_str());
            placed = false;
        }
        close_temp(temp_, placed);
        if (placed) sync_dir(parent_of(path_));
        shield_->release();
        committed_ = placed;
        return placed;
    }

    // A file not put in place goes.
    void abandon() {
        secure_wipe(buf_, used_);
        used_ = 0;
        if (opened_ && !committed_) close_temp(temp_, false);
        opened_ = false;
    }

private:
    bool open() {
        if (opened_) return true;
        if (failed_) return false;
        shield_.emplace();
        opened_ = create_temp(command_.c_str(), path_, secret_, temp_, *shield_);
        failed_ = !opened_;
        return opened_;
    }

    bool drain() {
        if (used_ && !append_temp(temp_, buf_, used_)) return write_failed();
        secure_wipe(buf_, used_);
        used_ = 0;
        return true;
    }

    bool write_failed() {
        error(command_.c_str(), "cannot write '%s': %s", path_.c_str(), os_error().c_str());
        failed_ = true;
        return false;
    }

    std::string path_, command_;
    bool secret_ = false, opened_ = false, committed_ = false, failed_ = false;
    std::optional<SignalShield> shield_;
    TempFile temp_;
    unsigned char buf_[1 << 16];
    std::size_t used_ = 0;
};

OutputFile g_file;

}  // namespace

bool choose_output(const char *command, const std::string &path) {
    if (path.empty() || path == "-") return true;
    return g_file.choose(command, path);
}

void output_is_secret() { g_file.make_secret(); }

bool output_to_file() { return g_file.requested(); }

void abandon_output() { g_file.abandon(); }

bool write_out(const char *command, const void *p, std::size_t n) {
    if (n == 0) return true;
    if (g_file.requested()) return g_file.write(p, n);
    if (write_console(stdout, p, n)) return true;
    if (std::fwrite(p, 1, n, stdout) != n) {
        error(command, "write error on standard output: %s", std::strerror(errno));
        return false;
    }
    return true;
}

bool write_line(const char *command, const std::string &line) {
    return write_out(command, line.data(), line.size()) && write_out(command, "\n", 1);
}

bool finish_output(const char *command) {
    if (g_file.requested()) return g_file.commit();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        error(command, "write error on standard output: %s", std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace mvt::cli
