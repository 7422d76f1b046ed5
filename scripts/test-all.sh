#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root), builds every target once and runs the
# whole test suite: Linux optimised, Linux under ASan + UBSan (also with the
# 32-bit limb arithmetic of i686), Windows i686 under Wine and Windows x86-64
# under wine64 (with the import libraries and the release bundles), Linux
# aarch64 under qemu (with and without the SM3/SM4 instructions), then the
# memory, constant-time (x86-64 and gcc -m32) and cross-architecture checks.
# Exits non-zero on the first failing stage.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

stage() { printf '\n=== %s ===\n' "$*"; }

passed=0
failed=0
build_and_test() {
  local preset=$1
  stage "configure + build: $preset"
  cmake --preset "$preset" -DMVT_BUILD_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  test_only "$preset"
}
# Runs a test preset on a tree that is already built.
test_only() {
  local preset=$1 log
  stage "test: $preset"
  log=$(mktemp)
  local rc=0
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log" || rc=$?
  # "N% tests passed, F tests failed out of T"
  local line
  line=$(grep -E 'tests failed out of' "$log" | tail -n 1)
  rm -f "$log"
  if [ -n "$line" ]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
  fi
  if [ "$rc" -ne 0 ]; then
    printf '%d passed, %d failed\n' "$passed" "$failed"
    exit "$rc"
  fi
}

build_and_test linux-release
build_and_test linux-sanitize
build_and_test linux-sanitize-limbs32
build_and_test mingw32
build_and_test mingw64
build_and_test aarch64
test_only aarch64-nosm

for extra in scripts/checks/*.sh; do
  [ -e "$extra" ] || continue
  stage "check: $(basename "$extra" .sh)"
  bash "$extra"
done

stage "all tests passed"
printf '%d passed, %d failed\n' "$passed" "$failed"
