#include "api/legacy_status.h"

#include <atomic>

#include "morvetilcane.h"

namespace {
// The same message, kept per thread, so that a caller can read the message of
// its own last failure whatever other threads do (language bindings need no
// lock around their calls). A constant-initialised pointer: no thread-exit
// work.
thread_local const char *thread_message = nullptr;
}  // namespace

extern "C" {
// Null until the first failure; never cleared.
const char *pubErrmsg = nullptr;

const char *mvt_last_message(void) { return thread_message; }
}

namespace mvt::api {

int legacy_status(facade::Result r) noexcept {
    if (r.ok()) return r.value();
    const facade::Report report = facade::report_of(r.failure(), r.cause());
    std::atomic_ref<const char *>(pubErrmsg).store(report.message, std::memory_order_relaxed);
    thread_message = report.message;
    return report.status;
}

}  // namespace mvt::api
