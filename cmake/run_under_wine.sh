#!/usr/bin/env bash
# Runs a Windows program for ctest: run_under_wine.sh LOADER PROGRAM [ARGS...]
# (LOADER is wine or wine64), or run_under_wine.sh LOADER --prefix to create
# the prefix and start its server for the whole test run.
#
# Wine starts its services (services.exe, explorer.exe, winedevice.exe, ...)
# from whichever program first needs them, and they inherit that program's
# descriptors: ctest's output pipes and the descriptors of its event loop. A
# service holding them outlives the test, and ctest then waits for it. So
# the program runs with every descriptor above 2 closed and writes to a file
# that is copied to ctest's output once it has ended.
set -u
loader=$1
shift

# In a subshell only: bash reads this script through a descriptor of its own.
close_inherited() {
  local fd n
  for fd in /proc/$BASHPID/fd/*; do
    n=${fd##*/}
    if [ "$n" -gt 2 ] 2>/dev/null; then eval "exec $n>&-"; fi
  done
}

if [ "${1-}" = --prefix ]; then
  # One persistent server for the run, its services started here and
  # attached to nothing; the cleanup test stops it (wineserver -k).
  (
    close_inherited
    wineserver -k 2>/dev/null
    wineserver -w
    mkdir -p "$WINEPREFIX" && wineserver -p && exec wineboot -i
  ) </dev/null >/dev/null 2>&1
  exit
fi

# Under load Wine now and then leaves a program stuck for good (seen with
# the test programs, at their first libgcrypt call or between two tests):
# every thread left waits on its server pipe for an answer that never
# comes. A process that has used no processor time for 30 seconds (no test
# here waits that long, nor any program it starts) is taken as stuck; it is
# then stopped and run again from the start, up to five tries.
run_once() {
  (
    close_inherited
    exec "$loader" "$@"
  ) </dev/null >"$log" 2>&1 &
  local pid=$! last= now
  local -a stat
  stuck=0
  while kill -0 "$pid" 2>/dev/null; do
    read -r -a stat <"/proc/$pid/stat" 2>/dev/null || break
    # Fields 14 and 15 (after a name without spaces): user and system time
    # of the whole process.
    now="${stat[13]}+${stat[14]}"
    if [ "$now" = "$last" ]; then
      stuck=$((stuck + 1))
      if [ "$stuck" -ge 600 ]; then
        kill -KILL "$pid" 2>/dev/null
        break
      fi
    else
      stuck=0
    fi
    last=$now
    sleep 0.05
  done
  wait "$pid"
}

log=$(mktemp) || exit 1
for try in 1 2 3 4 5; do
  run_once "$@"
  rc=$?
  [ "$stuck" -ge 600 ] || break
  echo "run_under_wine: Wine left the program stuck (try $try of 5); stopped it" >&2
  rc=1
done
cat "$log"
rm -f "$log"
exit "$rc"
