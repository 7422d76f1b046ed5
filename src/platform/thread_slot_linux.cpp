#include "platform/thread_slot.h"

namespace mvt::platform {

namespace {
// Initial-exec: the slot sits in the static TLS block, which the loader sets
// up with the thread (for a library loaded later, in the block's reserve),
// so no access allocates.
__attribute__((tls_model("initial-exec"))) thread_local const char *slot = nullptr;
}  // namespace

void thread_slot_set(const char *value) noexcept { slot = value; }

const char *thread_slot_get() noexcept { return slot; }

}  // namespace mvt::platform
