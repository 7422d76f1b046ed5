// What a secret kept in memory needs to outlive fork() safely: a child must
// never use what its parent made ahead (two signatures with one nonce give
// the private key away). Two defences that rest on more than the process id,
// which a descendant can be given again once the creator has exited:
// - pages that a forked child sees zero-filled (MADV_WIPEONFORK, Linux 4.14
//   on), so that nothing made ahead survives into any child, even one made
//   by a raw clone();
// - a stamp of the process that also counts the forks on the way to it
//   (pthread_atfork), so that a descendant given the creator's id again
//   still has a stamp of its own.
// Windows has no fork(): there the room is ordinary heap and the stamp is
// the process id.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvt::platform {

// Zero-filled room of len bytes that a forked child sees zero-filled too
// (kept out of core dumps where the system allows), or null; counted and
// failed like every heap request (common/heap.h). The caller wipes it before
// fork_wiped_free.
void *fork_wiped_calloc(std::size_t len) noexcept;
void fork_wiped_free(void *p, std::size_t len) noexcept;

// Never 0; differs between a process and every process forked from it or
// from its descendants, and between processes with different ids.
uint64_t process_stamp() noexcept;

namespace test_seam {
enum ForkDefence : unsigned {
    kWipeOnFork = 1,  // fork_wiped_calloc gives ordinary heap
    kForkCount = 2,   // process_stamp is the process id alone
};
// Tests only: switches the given defences off (0 switches all back on), so
// that each can be shown to hold alone. Affects rooms made and stamps taken
// afterwards.
void disable_fork_defences(unsigned mask) noexcept;
}  // namespace test_seam

}  // namespace mvt::platform
