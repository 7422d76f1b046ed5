#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on Debian 12.
# Idempotent: quiet and quick when everything is already there. Run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libgcrypt20-dev libssl-dev openssl
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libgcrypt-mingw-w64-dev
  wine wine32:i386 wine64
  clang-14 clang-format libclang-rt-14-dev llvm-14 valgrind
  gcc-multilib g++-multilib libssl-dev:i386 libc6-dbg:i386
  python3 python3-matplotlib python3-pytest python3-setuptools python3-venv python3-wheel time
  # aarch64: clang-14 above cross-compiles against the arm64 multiarch
  # libraries; the suite runs under qemu-aarch64.
  binutils-aarch64-linux-gnu qemu-user
  libc6-dev:arm64 libstdc++-12-dev:arm64 libssl-dev:arm64
  # The language bindings (java/, csharp/, go/, node/, pascal/) and their
  # tests' other sides (Bouncy Castle); the Debian package's dependencies.
  openjdk-17-jdk-headless libjna-java libbcprov-java
  mono-mcs mono-runtime
  golang-go
  fp-compiler fp-units-rtl
  nodejs
  dpkg-dev
  # The tool's man page (rendered by man) and its bash and zsh completions.
  man-db groff-base zsh
)
# libgcrypt's and libgpg-error's development packages cannot be installed for
# amd64 and arm64 at once: their arm64 headers and static libraries (the
# aarch64 tests' oracle) are unpacked here instead (cmake/aarch64-linux-gnu.cmake).
arm64_dev=/opt/arm64-dev
arm64_dev_files=(usr/include/gcrypt.h usr/include/aarch64-linux-gnu/gpg-error.h
  usr/lib/aarch64-linux-gnu/libgcrypt.a usr/lib/aarch64-linux-gnu/libgpg-error.a)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm comes with some builds of nodejs and from Debian's npm package with
# Debian's: only ask for the package where no npm is there.
command -v npm >/dev/null || missing+=(npm)
# The Node binding's koffi, from the npm registry, into node/node_modules.
node_binding=$(cd "$(dirname "$0")/.." && pwd)/node
have_koffi=1
[ -e "$node_binding/node_modules/koffi/package.json" ] || have_koffi=0
arm64_dev_complete() {
  local f
  for f in "${arm64_dev_files[@]}"; do [ -e "$arm64_dev/$f" ] || return 1; done
}
have_arm64_dev=1
arm64_dev_complete || have_arm64_dev=0
[ ${#missing[@]} -eq 0 ] && [ "$have_arm64_dev" -eq 1 ] && [ "$have_koffi" -eq 1 ] && exit 0

if [ ${#missing[@]} -eq 0 ] && [ "$have_arm64_dev" -eq 1 ]; then
  # Only koffi is missing: no root needed.
  (cd "$node_binding" && npm install --no-audit --no-fund --no-package-lock --loglevel=error >/dev/null)
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing ${missing[*]} $([ "$have_arm64_dev" -eq 1 ] || echo "$arm64_dev");" \
    "run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Foreign architectures: i386 for Wine, arm64 for the aarch64 build. Their
# libraries are multiarch, so apt keeps them at the amd64 versions.
for arch in i386 arm64; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
done
apt-get update -qq
[ ${#missing[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

if [ "$have_arm64_dev" -eq 0 ]; then
  tmp=$(mktemp -d)
  chmod 755 "$tmp"
  chown _apt "$tmp" 2>/dev/null || true  # apt downloads as _apt where it can
  (cd "$tmp" && apt-get download -qq libgcrypt20-dev:arm64 libgpg-error-dev:arm64 >/dev/null)
  for deb in "$tmp"/*.deb; do dpkg-deb -x "$deb" "$tmp/unpacked"; done
  for f in "${arm64_dev_files[@]}"; do install -D -m 644 "$tmp/unpacked/$f" "$arm64_dev/$f"; done
  rm -rf "$tmp"
fi

if [ "$have_koffi" -eq 0 ]; then
  (cd "$node_binding" && npm install --no-audit --no-fund --no-package-lock --loglevel=error >/dev/null)
fi
