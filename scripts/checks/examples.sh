#!/usr/bin/env bash
# Installs the already-built trees into temporary prefixes and builds and runs
# every example against them (C, C++, Python, the Windows callers of both architectures under Wine).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash examples/run_examples.sh --linux-build build/linux-release --mingw-build build/mingw32 --mingw64-build build/mingw64
