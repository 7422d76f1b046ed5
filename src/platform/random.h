// The operating system's cryptographically secure generator.
#pragma once

#include <cstddef>

namespace mvt::platform {

// Fills len bytes; false only if the generator failed (never silently weak).
bool random_bytes(void *out, std::size_t len) noexcept;

}  // namespace mvt::platform

namespace mvt::platform {

// The calling process's id: a kept secret that must not outlive a fork()
// (the child would reuse it) compares it with the id it was made under.
long process_id() noexcept;

}  // namespace mvt::platform
