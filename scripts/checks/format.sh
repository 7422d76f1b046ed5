#!/usr/bin/env bash
# Every C and C++ file of the tree follows .clang-format.
set -euo pipefail
cd "$(dirname "$0")/../.."
git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inc' | xargs clang-format --dry-run --Werror
echo "format: every C and C++ file follows .clang-format"
