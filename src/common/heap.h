// The library's one way to the heap. Every variable-size working buffer comes
// from here, so that tests can make the k-th request fail.
#pragma once

#include <cstddef>

namespace mvt {

// Zero-filled block of len bytes (len 0 gives a valid 1-byte block), or null.
void *heap_calloc(std::size_t len) noexcept;
void heap_free(void *p) noexcept;
// Counts a request made elsewhere (platform/fork_safety.h) as one of the
// heap's, for the test seam below; false when the seam makes it fail.
bool heap_request_granted() noexcept;

namespace test_seam {
// Makes the request numbered `countdown` (1 = the next one) fail, and every
// request after it succeed again; 0 switches failure injection off. Returns the
// number of requests served since the last call. Tests only.
std::size_t fail_heap_request(std::size_t countdown) noexcept;
}  // namespace test_seam

}  // namespace mvt
