// The operating system's cryptographically secure generator.
#pragma once

#include <cstddef>

namespace mvt::platform {

// Fills len bytes; false only if the generator failed (never silently weak).
bool random_bytes(void *out, std::size_t len) noexcept;

}  // namespace mvt::platform
