#include "api/legacy_status.h"

#include <atomic>

#include "morvetilcane.h"
#include "platform/thread_slot.h"

extern "C" {
// Null until the first failure; never cleared.
const char *pubErrmsg = nullptr;

// The same message, kept per thread, so that a caller can read the message of
// its own last failure whatever other threads do (language bindings need no
// lock around their calls).
const char *mvt_last_message(void) { return mvt::platform::thread_slot_get(); }
}

namespace mvt::api {

int legacy_status(facade::Result r) noexcept {
    if (r.ok()) return r.value();
    const facade::Report report = facade::report_of(r.failure(), r.cause());
    std::atomic_ref<const char *>(pubErrmsg).store(report.message, std::memory_order_relaxed);
    mvt::platform::thread_slot_set(report.message);
    return report.status;
}

}  // namespace mvt::api
