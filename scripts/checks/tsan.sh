#!/usr/bin/env bash
# ThreadSanitizer: builds only test_hardening in build/linux-tsan and runs
# its thread stress test (16 threads at once through every operation).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$(nproc)"
# halt_on_error: the first race fails the stage.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build/linux-tsan/tests/test_hardening --gtest_filter='Threads.*'
