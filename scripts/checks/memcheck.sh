#!/usr/bin/env bash
# Valgrind memcheck over test programs of the optimised build
# (build/linux-release, already built by scripts/test-all.sh; nothing is
# rebuilt here): no invalid access, no use of undefined values, no definite or
# indirect leak; also the fuzz targets' replay of the committed corpus. Thread
# stress tests are left to ThreadSanitizer, to stay within a few minutes on
# two cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${MVT_MEMCHECK_BUILD:-build/linux-release}  # another tree for trying the script
bin=$build/tests
supp=scripts/checks/valgrind.supp
for t in test_facade test_forms test_codecs test_sm4 test_sm4_gcm test_sm3 test_sm2 test_sm2_keyx test_sm2_curve test_hardening; do
  [ -x "$bin/$t" ] || { echo "memcheck: $bin/$t missing (build linux-release first)" >&2; exit 1; }
done

# program  gtest filter. The SM2 suites run without their thread tests
# (memcheck serialises threads; ThreadSanitizer covers them) and without the
# constant-time case (scripts/checks/consttime.sh runs that check).
runs=(
  "test_facade *"
  "test_forms *"
  "test_codecs *"
  "test_sm4 *"
  "test_sm4_gcm *"
  "test_sm3 *"
  "test_sm2 -*Threads*:*ConstTime*"
  "test_sm2_keyx -*Concurrent*"
  "test_sm2_curve *"
  "test_hardening HeapFailure.*"
)

jobs=$(nproc)
logdir=$build/memcheck
mkdir -p "$logdir"
pids=()
names=()
for run in "${runs[@]}"; do
  t=${run%% *}
  filter=${run#* }
  (
    valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --show-leak-kinds=definite,indirect --track-origins=no --suppressions="$supp" --num-callers=30 \
      "$bin/$t" --gtest_filter="$filter" --gtest_brief=1 >"$logdir/$t.log" 2>&1
  ) &
  pids+=($!)
  names+=("$t")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done
# The fuzz targets' corpus replay, when the tree has them.
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  (
    valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --suppressions="$supp" "$f" "fuzz/corpus/${name#fuzz_}" >"$logdir/$name.log" 2>&1
  ) &
  pids+=($!)
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done

status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "memcheck ${names[$i]}: clean"
  else
    echo "memcheck ${names[$i]}: FAILED (log: $logdir/${names[$i]}.log)"
    tail -40 "$logdir/${names[$i]}.log"
    status=1
  fi
done
exit $status
