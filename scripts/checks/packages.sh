#!/usr/bin/env bash
# The ways other projects take the library, each tried as its users would:
#   the Debian package (cpack in the linux-release tree), installed by dpkg
#   into a scratch root (its own dpkg database; nothing of the machine's
#   changes), then a program built against it through pkg-config and through
#   the CMake package (examples/consumer);
#   FetchContent: examples/consumer builds the library from this checkout as
#   a subproject, with morvetilcane::morvetilcane, and configures none of its
#   tests, benchmarks, fuzz targets or tools.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build/linux-release
[ -e "$build/CPackConfig.cmake" ] || { echo "packages: $build is not configured (build the linux-release preset first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
version=$(bash scripts/version.sh)
want_sm3=66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0
quiet() { "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; echo "packages: failed: $*" >&2; exit 1; }; }
# expect_consumer PROGRAM [ENV...]: the consumer runs and prints the version and SM3(abc).
expect_consumer() {
  local program=$1 out; shift
  out=$(env "$@" "$program")
  grep -qx "morvetilcane $version (header $version)" <<<"$out" && grep -qx "sm3(abc): $want_sm3" <<<"$out" ||
    { echo "packages: $program printed:" >&2; echo "$out" >&2; exit 1; }
}

echo "--- the Debian package"
quiet cpack --config "$build/CPackConfig.cmake" -B "$work/package"
deb=$(ls "$work"/package/morvetilcane_"$version"_*.deb)
dpkg-deb -f "$deb" Package Version Depends; echo
contents=$(dpkg-deb -c "$deb")
grep -q ' ./usr/lib/libmorvetilcane.so.1 ' <<<"$contents" || { echo "packages: no libmorvetilcane.so.1 in $deb" >&2; exit 1; }
# The tool's man page and completions.
for f in usr/share/man/man1/morvetilcane.1 usr/share/bash-completion/completions/morvetilcane \
  usr/share/zsh/vendor-completions/_morvetilcane; do
  grep -q " ./$f\$" <<<"$contents" || { echo "packages: no $f in $deb" >&2; exit 1; }
done
sysroot=$work/root
mkdir -p "$sysroot"/var/lib/dpkg/{info,updates,triggers}
touch "$sysroot/var/lib/dpkg/status"
# --force-depends: the scratch root's database knows none of the machine's
# packages; the maintainer scripts (ldconfig) run on the machine itself.
quiet dpkg --root="$sysroot" --force-depends --force-script-chrootless --force-not-root -i "$deb"
dpkg --root="$sysroot" -s morvetilcane | grep -q '^Status: install ok installed'
MANWIDTH=80 man -l "$sysroot/usr/share/man/man1/morvetilcane.1" | grep -q -- '--id-hex' ||
  { echo "packages: the installed man page does not render" >&2; exit 1; }
lib=$sysroot/usr/lib

echo "--- a pkg-config consumer of the installed package"
read -r -a flags <<<"$(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs morvetilcane)"
# The prefix comes from the .pc file's own place (${pcfiledir}/../..).
[ "$(realpath -m "${flags[0]#-I}")" = "$sysroot/usr/include" ] || { echo "packages: pkg-config gave ${flags[*]}" >&2; exit 1; }
quiet cc -Wall -Wextra -Werror -o "$work/consumer_pc" "$root/examples/consumer/consumer.c" "${flags[@]}"
expect_consumer "$work/consumer_pc" LD_LIBRARY_PATH="$lib"

echo "--- a CMake consumer of the installed package"
quiet cmake -S "$root/examples/consumer" -B "$work/consumer_cmake" -DCMAKE_PREFIX_PATH="$sysroot/usr"
quiet cmake --build "$work/consumer_cmake"
expect_consumer "$work/consumer_cmake/consumer" LD_LIBRARY_PATH="$lib"

echo "--- a FetchContent consumer of this checkout"
# Unoptimised: the library is built only to link and run the consumer.
quiet cmake -S "$root/examples/consumer" -B "$work/consumer_fetch" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DMVT_CONSUMER_FETCH=ON -DMVT_CONSUMER_SOURCE="$root"
sub=$work/consumer_fetch/_deps/morvetilcane-build
for dir in tests bench fuzz tools; do
  [ ! -e "$sub/$dir" ] || { echo "packages: the subproject configured $dir/" >&2; exit 1; }
done
(cd "$work/consumer_fetch" && ctest -N | grep -qx 'Total Tests: 0') || { echo "packages: the subproject added tests" >&2; exit 1; }
quiet cmake --build "$work/consumer_fetch" -j "$jobs"
expect_consumer "$work/consumer_fetch/consumer"
echo "packages: the Debian package, pkg-config, the CMake package and FetchContent all give morvetilcane $version"
