#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang 14 (ASan + UBSan) in
# build-fuzz and runs each for a set time, starting from the committed corpus
# fuzz/corpus/<name>/ (new inputs go to build-fuzz/corpus/<name>/).
#   scripts/fuzz.sh [-t seconds] [-j jobs] [-m] [target ...]
#     -t  seconds per target (default 60)
#     -j  targets run at once (default: the number of processors)
#     -m  afterwards merge the new inputs that add coverage into
#         fuzz/corpus/<name>/ (keep the committed corpus to a few dozen
#         small files per target: trim before committing)
# Targets run side by side, at most -j at once. Prints the executions
# of each run; exits non-zero if any target found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=60
merge=0
max=$(nproc)
while getopts "t:j:m" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) max=$OPTARG ;;
    m) merge=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))

build=$root/build-fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DMVT_FUZZ_LIBFUZZER=ON -DMVT_BUILD_FUZZ=ON -DMVT_BUILD_TESTS=OFF -DMVT_BUILD_TOOLS=OFF -DMVT_BUILD_BENCH=OFF >/dev/null

if [ $# -eq 0 ]; then
  set -- $(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi
cmake --build "$build" --target "$@"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for t in "$@"; do
  name=${t#fuzz_}
  work=$build/corpus/$name
  mkdir -p "$work" "$build/artifacts/$name" "fuzz/corpus/$name"
  (
    cd "$build/artifacts/$name"
    "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 -timeout=10 \
      -artifact_prefix="$build/artifacts/$name/" "$work" "$root/fuzz/corpus/$name" >"$build/$name.log" 2>&1
  ) &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$max" ]; do sleep 1; done
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

printf '%-12s %12s %10s  %s\n' target executions exec/s result
for t in "$@"; do
  name=${t#fuzz_}
  log=$build/$name.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|check failed|deadly signal' "$log"; then
    result="FAULT (see $log)"
  else
    result=ok
  fi
  printf '%-12s %12s %10s  %s\n' "$name" "${execs:-?}" "${rate:-?}" "$result"
done

if [ "$merge" = 1 ]; then
  for t in "$@"; do
    name=${t#fuzz_}
    "$build/fuzz/$t" -merge=1 -max_len=4096 "fuzz/corpus/$name" "$build/corpus/$name" >"$build/$name.merge.log" 2>&1
  done
fi
exit $status
