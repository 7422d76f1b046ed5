#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "common/heap.h"
#include "platform/fork_safety.h"

namespace mvt::platform {

namespace {
std::atomic<unsigned> g_disabled{0};
// Forks between the first process that took a stamp and this one.
std::atomic<uint32_t> g_forks{0};

void count_fork_in_child() noexcept { g_forks.fetch_add(1, std::memory_order_relaxed); }

std::size_t whole_pages(std::size_t len) noexcept {
    static const std::size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    return (len + page - 1) / page * page;
}
}  // namespace

void *fork_wiped_calloc(std::size_t len) noexcept {
    if (!heap_request_granted()) return nullptr;
    const std::size_t size = whole_pages(len == 0 ? 1 : len);
    void *pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return nullptr;
    // A kernel before 4.14 refuses MADV_WIPEONFORK: the pages are then
    // ordinary, and the process stamp still tells a child from its parent.
    if ((g_disabled.load(std::memory_order_relaxed) & test_seam::kWipeOnFork) == 0)
        (void)madvise(pages, size, MADV_WIPEONFORK);
    (void)madvise(pages, size, MADV_DONTDUMP);
    return pages;
}

void fork_wiped_free(void *p, std::size_t len) noexcept {
    if (p != nullptr) (void)munmap(p, whole_pages(len == 0 ? 1 : len));
}

uint64_t process_stamp() noexcept {
    // Registered before the first stamp is taken, so every fork after it is
    // counted. Should the registration fail (no memory for it), the id and
    // the wiped pages remain.
    static const bool counting = pthread_atfork(nullptr, nullptr, count_fork_in_child) == 0;
    (void)counting;
    const uint64_t forks = (g_disabled.load(std::memory_order_relaxed) & test_seam::kForkCount) != 0
                               ? 0
                               : g_forks.load(std::memory_order_relaxed);
    return (static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << 32) | forks;
}

namespace test_seam {
void disable_fork_defences(unsigned mask) noexcept { g_disabled.store(mask, std::memory_order_relaxed); }
}  // namespace test_seam

}  // namespace mvt::platform
