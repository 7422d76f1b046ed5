#!/usr/bin/env bash
# The Go binding (go/morvetilcane): the linux-release build installed into a
# temporary prefix (so that cgo takes the flags of the installed, relocatable
# pkg-config file), then go test (Debian's golang-go) with no module proxy.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$PWD/build/linux-release
[ -e "$build/src/libmorvetilcane.so.1" ] || { echo "go: the linux-release preset is not built" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(dirname "$(find "$work/prefix" -name morvetilcane.pc)")
unformatted=$(gofmt -l go)
[ -z "$unformatted" ] || { echo "go: not gofmt-formatted: $unformatted" >&2; exit 1; }
cd go/morvetilcane
# A cache of its own: a cached cgo object keeps the -L of the prefix it was
# built against.
GOCACHE=$work/gocache GOPROXY=off GOFLAGS=-mod=mod PKG_CONFIG_PATH=$pc LD_LIBRARY_PATH=$(dirname "$pc") go test -count=1 -v ./... |
  grep -E '^(--- |ok |FAIL|PASS)'
