#!/usr/bin/env bash
# Constant-time check: builds only ct_check, optimised as shipped, in
# build/consttime with MVT_CONSTTIME_CHECK=ON, and runs it under Valgrind
# memcheck. Secrets are marked undefined, so any conditional jump or memory
# address that depends on one is a memcheck error and fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/consttime
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-g" \
  -DMVT_CONSTTIME_CHECK=ON -DMVT_BUILD_TESTS=OFF -DMVT_BUILD_TOOLS=OFF -DMVT_BUILD_BENCH=OFF \
  -DMVT_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build" --target ct_check -j "$(nproc)"
vg=(valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes --num-callers=30
    --suppressions=scripts/checks/valgrind.supp)
# Valgrind runs MULX/ADX without announcing them: tell the check when the
# processor has them, so that the MULX/ADX products are checked too.
args=()
grep -qw adx /proc/cpuinfo && grep -qw bmi2 /proc/cpuinfo && args+=(--assume-adx)
"${vg[@]}" "$build/tests/consttime/ct_check" "${args[@]}"
# The check must see a known secret-indexed lookup (portable SM4).
if "${vg[@]}" -q "$build/tests/consttime/ct_check" --known-leak >/dev/null 2>&1; then
  echo "consttime: memcheck did not report the portable SM4 S-box lookups" >&2
  exit 1
fi
echo "consttime: clean; known leak detected as expected"
