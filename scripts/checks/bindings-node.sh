#!/usr/bin/env bash
# The Node binding (node/): node --test against the linux-release shared
# library, with the openssl command line as the other side. koffi comes from
# the npm registry (scripts/install-deps.sh installs it into node/node_modules).
set -euo pipefail
cd "$(dirname "$0")/../.."
lib=$PWD/build/linux-release/src/libmorvetilcane.so.1
[ -e "$lib" ] || { echo "node: the linux-release preset is not built" >&2; exit 1; }
version=$(bash scripts/version.sh)
grep -q "\"version\": \"$version\"" node/package.json || { echo "node: node/package.json is not version $version" >&2; exit 1; }
[ -e node/node_modules/koffi/package.json ] ||
  (cd node && npm install --no-audit --no-fund --no-package-lock --loglevel=error)
/usr/bin/python3 scripts/sizes_match.py node/index.js
cd node
MORVETILCANE_LIBRARY=$lib node --test test/
