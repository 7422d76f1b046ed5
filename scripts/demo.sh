#!/usr/bin/env bash
# The main job: set up (as root on Debian 12), build the Linux and Windows
# artefacts, then take a short tour of what the library does.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs" --target morvetilcane morvetilcane_cli envelope_demo >/dev/null
for preset in mingw32 mingw64; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset -j "$jobs" --target morvetilcane_dll envelope_demo >/dev/null
done

linux=build/linux-release
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

echo "== The two exported entry points, loaded at run time (Linux, Windows i686, Windows x86-64) =="
"$linux/tools/envelope_demo" "$PWD/$linux/src/libmorvetilcane.so.1"
(cd build/mingw32/src && WINEPREFIX="$PWD/../wineprefix" wine ../tools/envelope_demo.exe morvetilcane.dll)
(cd build/mingw64/src && WINEPREFIX="$PWD/../wineprefix" wine ../tools/envelope_demo.exe morvetilcane.dll)

if [ -f examples/tour.sh ]; then
  echo
  echo "== A tour through the command-line tool =="
  bash examples/tour.sh "$PWD/$linux/tools/morvetilcane"
fi
