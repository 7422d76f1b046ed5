// The key-file writer's test seam: see key_files_seam.h.
#include "key_files_seam.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace mvt::cli::seam {
namespace {

long number(const char *name, long otherwise) noexcept {
    const char *v = std::getenv(name);
    // An empty variable counts as unset; text without leading digits gives 0 from strtol, not
    // otherwise.
    return v && *v ? std::strtol(v, nullptr, 10) : otherwise;
}

}  // namespace

bool no_tmpfile() noexcept { return std::getenv("MVT_SEAM_NO_TMPFILE") != nullptr; }

void point() noexcept {
    static long reached = 0;
    const long pause_ms = number("MVT_SEAM_PAUSE_MS", 0);
    if (pause_ms > 0) {
        // Split because nanosleep rejects a tv_nsec of a full second or more: 1500 ms becomes 1 s
        // and 500000000 ns.
        const timespec t = {pause_ms / 1000, (pause_ms % 1000) * 1000000};
        ::nanosleep(&t, nullptr);
    }
    // Compares the count before this call, so 0 picks the first point; the default -1 matches
    // none, as the count starts at 0.
    if (reached++ == number("MVT_SEAM_SIGNAL_AT", -1))
        ::kill(::getpid(), static_cast<int>(number("MVT_SEAM_SIGNAL", SIGTERM)));
}

}  // namespace mvt::cli::seam
