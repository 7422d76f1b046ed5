#!/usr/bin/env bash
# No code ships in the library that no public entry point reaches: the
# library's objects, built without inlining and with a section per
# function, linked as the shared library with the exported API, the
# internal calls of the command-line tool (which links the static library:
# the SM3 streams it hashes side by side) and the tests' seams, which ship
# on purpose, as the only roots; every function the linker can then drop
# is reported. Inline functions of headers (one
# COMDAT group each) are left out: a header may offer more than one file
# uses.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=build/unreferenced
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="-O0 -ffunction-sections -fdata-sections" \
  -DMVT_BUILD_TESTS=OFF -DMVT_BUILD_BENCH=OFF -DMVT_BUILD_TOOLS=ON -DMVT_BUILD_FUZZ=OFF >/dev/null
objects_dir="$dir/src/CMakeFiles/mvt_objects.dir"
rm -rf "$objects_dir"  # no object of a source file that is gone
cmake --build "$dir" --target mvt_objects morvetilcane_cli -j "$(nproc)" >/dev/null
mapfile -t objects < <(find "$objects_dir" -name '*.o' | sort)
mapfile -t tool_objects < <(find "$dir/tools/CMakeFiles/morvetilcane_cli.dir" -name '*.o' | sort)
roots=()
while read -r sym; do roots+=("-Wl,--undefined=$sym"); done < <(
  nm --defined-only -g "${objects[@]}" | awk '$2 ~ /^[TW]$/ && $3 ~ /9test_seam/ {print $3}' | sort -u)
# The library's internal functions that the tool calls (its C API calls are
# exported anyway).
while read -r sym; do roots+=("-Wl,--undefined=$sym"); done < <(
  comm -12 <(nm -u "${tool_objects[@]}" | awk '$1 == "U" && $2 ~ /^_ZN3mvt/ {print $2}' | sort -u) \
    <(nm --defined-only -g "${objects[@]}" | awk '$2 ~ /^[TW]$/ {print $3}' | sort -u))
report=$(mktemp)
trap 'rm -f "$report"' EXIT
g++ -shared -o "$dir/gc-check.so" "${objects[@]}" "${roots[@]}" \
  -Wl,--version-script=src/api/morvetilcane.map -Wl,--gc-sections -Wl,--print-gc-sections -lcrypto 2>"$report"
unreferenced=$(sed -n "s/.*removing unused section '\(\.text\.[^'[]*\)' in file '.*mvt_objects.dir\/\(.*\)\.o'$/\2: \1/p" "$report" |
  sed 's/: \.text\./: /' | c++filt)
if [ -n "$unreferenced" ]; then
  echo "unreferenced: functions that no public entry point reaches:" >&2
  echo "$unreferenced" >&2
  exit 1
fi
echo "unreferenced: every function of the library is reached from the public API or the tool"
