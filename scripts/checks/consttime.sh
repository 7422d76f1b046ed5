#!/usr/bin/env bash
# Constant-time check: builds only ct_check, optimised as shipped, with
# MVT_CONSTTIME_CHECK=ON, and runs it under Valgrind memcheck. Secrets are
# marked undefined, so any conditional jump or memory address that depends on
# one is a memcheck error and fails the stage. Two builds: x86-64
# (build/consttime) and 32-bit x86 with gcc -m32 (build/consttime-m32), which
# has the sources and arithmetic choices of the i686 Windows build (32-bit
# limbs, no 128-bit products).
set -euo pipefail
cd "$(dirname "$0")/../.."
vg=(valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes --num-callers=30
    --suppressions=scripts/checks/valgrind.supp)
# Valgrind runs MULX/ADX without announcing them: tell the check when the
# processor has them, so that the MULX/ADX products are checked too.
args=()
grep -qw adx /proc/cpuinfo && grep -qw bmi2 /proc/cpuinfo && args+=(--assume-adx)

# check_build DIR CXXFLAGS RUN-ARGS [cmake arguments]
check_build() {
  local build=$1 cxxflags=$2 run_args=$3
  shift 3
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DMVT_CONSTTIME_CHECK=ON -DMVT_BUILD_TESTS=OFF -DMVT_BUILD_TOOLS=OFF -DMVT_BUILD_BENCH=OFF \
    -DMVT_BUILD_FUZZ=OFF -DMVT_BUILD_TIMING=OFF "$@" >/dev/null
  cmake --build "$build" --target ct_check -j "${MVT_JOBS:-$(nproc)}"
  # shellcheck disable=SC2086
  "${vg[@]}" "$build/tests/consttime/ct_check" $run_args
  # The check must see a known secret-indexed lookup (portable SM4).
  if "${vg[@]}" -q "$build/tests/consttime/ct_check" --known-leak >/dev/null 2>&1; then
    echo "consttime: memcheck did not report the portable SM4 S-box lookups ($build)" >&2
    exit 1
  fi
  echo "consttime: $build clean; known leak detected as expected"
}

check_build build/consttime "-g" "${args[*]}"
# CMAKE_CXX_FLAGS given here replaces the toolchain's -m32: repeat it. The
# 32-bit code has no MULX path, and Valgrind's 32-bit x86 runs SSE2 and SSSE3
# at most: the levels above (AVX2 scans, AES-NI SM4) are checked by the
# x86-64 run only.
check_build build/consttime-m32 "-g -m32" "" -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
