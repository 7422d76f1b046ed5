#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "common/heap.h"
#include "platform/fork_safety.h"

namespace mvt::platform {

// Windows has no fork(): a process's memory is never copied into another,
// so the room is ordinary heap and the id alone tells processes apart.
void *fork_wiped_calloc(std::size_t len) noexcept { return heap_calloc(len); }

void fork_wiped_free(void *p, std::size_t) noexcept { heap_free(p); }

uint64_t process_stamp() noexcept { return static_cast<uint64_t>(GetCurrentProcessId()); }

namespace test_seam {
void disable_fork_defences(unsigned) noexcept {}
}  // namespace test_seam

}  // namespace mvt::platform
