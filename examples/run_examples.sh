#!/usr/bin/env bash
# Installs the project into temporary prefixes (cmake --install), then builds
# and runs every example against the installed files and checks its output:
#   c/        C, static library through find_package(morvetilcane)
#   cpp/      C++, shared library through pkg-config
#   python/   Python ctypes against libmorvetilcane.so.1
#   tour.sh   the command-line tool
#   openssl_interop.sh  our texts converted to OpenSSL's DER forms and back
#   windows/  callers of the DLL's two exports, through LoadLibrary and linked
#             against each import library, 32-bit and 64-bit, under Wine
#
#   bash examples/run_examples.sh [--linux-build DIR] [--mingw-build DIR] [--mingw64-build DIR] [--no-windows]
#
# Without --linux-build / --mingw-build / --mingw64-build (the i686 and the
# x86-64 Windows trees) the project is configured and built
# afresh (Release, no tests, no benchmarks) in the temporary directory; with
# them, those existing build trees are installed. The Windows part is skipped
# with a notice when MinGW-w64 or Wine is missing. Exits non-zero on the first
# failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=
mingw_build=
mingw64_build=
windows=1
while [ $# -gt 0 ]; do
  case $1 in
    --linux-build) linux_build=$(realpath "$2"); shift 2 ;;
    --mingw-build) mingw_build=$(realpath "$2"); shift 2 ;;
    --mingw64-build) mingw64_build=$(realpath "$2"); shift 2 ;;
    --no-windows) windows=0; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "run_examples: unknown argument $1" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

stage() { printf '\n=== %s ===\n' "$*"; }
# expect FILE TEXT...: every TEXT must occur in FILE.
expect() {
  local file=$1; shift
  for text in "$@"; do
    if ! grep -qF -- "$text" "$file"; then
      echo "run_examples: expected '$text' in the output:" >&2
      cat "$file" >&2
      exit 1
    fi
  done
}

# quiet CMD...: runs CMD with its output in a log, shown only on failure.
quiet() {
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; echo "run_examples: failed: $*" >&2; exit 1; }
}

build_project() {  # build_project DIR [cmake args...]
  local dir=$1; shift
  quiet cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DMVT_BUILD_TESTS=OFF -DMVT_BUILD_BENCH=OFF "$@"
  quiet cmake --build "$dir" -j "$jobs"
}

# --- Linux install --------------------------------------------------------------
stage "install (Linux)"
if [ -z "$linux_build" ]; then
  linux_build=$work/build-linux
  build_project "$linux_build"
fi
prefix=$work/prefix
quiet cmake --install "$linux_build" --prefix "$prefix"
pc=$(find "$prefix" -name morvetilcane.pc | head -1)
[ -n "$pc" ] || { echo "run_examples: no morvetilcane.pc installed" >&2; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
echo "installed into $prefix (libraries in ${libdir#"$prefix"/})"

# --- C through find_package --------------------------------------------------------
stage "C example (find_package, static library)"
quiet cmake -S "$root/examples/c" -B "$work/c" "${generator[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror"
quiet cmake --build "$work/c"
"$work/c/sign_and_digest" | tee "$work/c.out"
expect "$work/c.out" "signature verifies: yes" "changed message: -1 验签失败!" \
  "sm3(abc): 66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0" "sm4-cbc round trip: yes"

# --- C++ through pkg-config -------------------------------------------------------
stage "C++ example (pkg-config, shared library)"
# The .pc file finds its prefix from its own place: this install's flags,
# whatever prefix the build was configured with.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
read -r -a pc_flags <<<"$(pkg-config --cflags --libs morvetilcane)"
quiet c++ -std=c++17 -Wall -Wextra -Werror -o "$work/envelope_and_sm2" "$root/examples/cpp/envelope_and_sm2.cpp" \
  "${pc_flags[@]}" -Wl,-rpath,"$libdir"
"$work/envelope_and_sm2" | tee "$work/cpp.out"
expect "$work/cpp.out" "sm2 decrypted: for the holder of the private key" "damaged ciphertext: -1 解密失败!" \
  "-> envelope from C++"

# --- Python ctypes -------------------------------------------------------------------
stage "Python example (ctypes, shared library)"
python3 "$root/examples/python/morvetilcane_ctypes.py" "$libdir/libmorvetilcane.so.1" | tee "$work/py.out"
expect "$work/py.out" "signature verifies: yes; changed message: no" "sm2 round trip: yes" \
  "kept key: 20 signatures verify; ciphertexts shared with the text calls: yes" \
  "damaged ciphertext: decrypt_key: status -1: 解密失败!" "-> round trip: yes" \
  "short public key: gm_ecb_encrypt_key: status -3005: pub_key参数传入错误，长度不为128!"

# --- the tool --------------------------------------------------------------------------
stage "command-line tool (tour)"
bash "$root/examples/tour.sh" "$prefix/bin/morvetilcane" >"$work/tour.out" 2>&1 || { cat "$work/tour.out" >&2; exit 1; }
cat "$work/tour.out"
expect "$work/tour.out" "tour complete" "keys agree (KA = KB): yes"

stage "OpenSSL conversions (openssl asn1parse -genconf, pkeyutl)"
bash "$root/examples/openssl_interop.sh" "$prefix/bin/morvetilcane" | tee "$work/interop.out"
expect "$work/interop.out" "Signature Verified Successfully" "openssl interop: all conversions checked"

# --- Windows callers under Wine, one build per architecture -----------------------------
# windows_examples ARCH BUILD: ARCH i686 or x86_64; BUILD an existing build tree or empty.
windows_examples() {
  local arch=$1 build=$2 cc=$1-w64-mingw32-gcc-posix
  if ! command -v "$cc" >/dev/null || ! command -v wine >/dev/null; then
    stage "Windows $arch examples skipped: $cc or wine not found"
    return
  fi
  stage "install (Windows $arch)"
  if [ -z "$build" ]; then
    build=$work/build-$arch
    build_project "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" -DMVT_BUILD_TOOLS=OFF
  fi
  local winprefix=$work/prefix-$arch
  quiet cmake --install "$build" --prefix "$winprefix"
  local dll
  dll=$(find "$winprefix" -name morvetilcane.dll | head -1)
  [ -n "$dll" ] || { echo "run_examples: no morvetilcane.dll installed" >&2; exit 1; }
  local bindir
  bindir=$(dirname "$dll")

  stage "Windows $arch examples (LoadLibrary; linked against each import library), under Wine"
  quiet "$cc" -Wall -Wextra -Werror -o "$bindir/load_exports.exe" "$root/examples/windows/load_exports.c" -static
  local implib
  for implib in libmorvetilcane.dll.a morvetilcane.lib; do
    quiet "$cc" -Wall -Wextra -Werror -I "$winprefix/include" -o "$bindir/link_${implib%%.*}.exe" \
      "$root/examples/windows/link_exports.c" "$winprefix/lib/$implib"
  done
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="${WINEPREFIX:-$work/wineprefix}"
  local out=$work/win-$arch.out
  (cd "$bindir" && wine ./load_exports.exe morvetilcane.dll && wine ./link_libmorvetilcane.exe &&
    wine ./link_morvetilcane.exe) | tr -d '\r' | tee "$out"
  wineserver -w  # let it save and exit before the temporary prefix goes
  local bits=32
  [ "$arch" = x86_64 ] && bits=64
  expect "$out" "$bits-bit caller" "gm_ecb_decrypt_key: 27 bytes: Hello from a Windows caller" \
    "gm_ecb_decrypt_key: 34 bytes: Hello from a linked Windows caller" "127-character key: -3005"
  [ "$(grep -c -- '127-character key: -3005' "$out")" = 3 ] || { echo "run_examples: a Windows $arch caller failed" >&2; exit 1; }
}

if [ "$windows" = 1 ]; then
  windows_examples i686 "$mingw_build"
  windows_examples x86_64 "$mingw64_build"
fi

stage "all examples passed"
