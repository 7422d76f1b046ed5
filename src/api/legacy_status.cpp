#include "api/legacy_status.h"

#include <atomic>

#include "morvetilcane.h"

extern "C" {
// Null until the first failure; never cleared.
const char *pubErrmsg = nullptr;
}

namespace mvt::api {

int legacy_status(facade::Result r) noexcept {
    if (r.ok()) return r.value();
    const facade::Report report = facade::report_of(r.failure(), r.cause());
    std::atomic_ref<const char *>(pubErrmsg).store(report.message, std::memory_order_relaxed);
    return report.status;
}

}  // namespace mvt::api
