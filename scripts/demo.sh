#!/usr/bin/env bash
# The main job: set up (as root on Debian 12), build the Linux and Windows
# artefacts, then take a short tour of what the library does.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs" --target morvetilcane morvetilcane_cli envelope_demo >/dev/null
cmake --preset mingw32 >/dev/null
cmake --build --preset mingw32 -j "$jobs" --target morvetilcane_dll envelope_demo >/dev/null

linux=build/linux-release
win=build/mingw32
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$PWD/$win/wineprefix"

echo "== The two exported entry points, loaded at run time =="
"$linux/tools/envelope_demo" "$PWD/$linux/src/libmorvetilcane.so.1"
(cd "$win/src" && wine ../tools/envelope_demo.exe morvetilcane.dll)

if [ -f examples/tour.sh ]; then
  echo
  echo "== A tour through the command-line tool =="
  bash examples/tour.sh "$PWD/$linux/tools/morvetilcane"
fi
