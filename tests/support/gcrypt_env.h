// libgcrypt as a test oracle: initialised once per test program.
#pragma once

namespace mvt_test {
// Safe to call many times; the first call initialises libgcrypt.
void init_gcrypt();
}  // namespace mvt_test
