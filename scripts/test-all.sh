#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root), builds every target once and runs the
# whole test suite: Linux optimised, Linux under ASan + UBSan (also with the
# portable 64x64 product), Windows i686 under Wine, then the memory and
# constant-time checks. Exits non-zero on the first failing stage.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

stage() { printf '\n=== %s ===\n' "$*"; }

build_and_test() {
  local preset=$1
  stage "configure + build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  stage "test: $preset"
  ctest --preset "$preset" -j "$jobs"
}

build_and_test linux-release
build_and_test linux-sanitize
build_and_test linux-sanitize-limbs32
build_and_test mingw32

for extra in scripts/checks/*.sh; do
  [ -e "$extra" ] || continue
  stage "check: $(basename "$extra" .sh)"
  bash "$extra"
done

stage "all tests passed"
