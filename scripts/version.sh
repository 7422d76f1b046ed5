#!/usr/bin/env bash
# Prints the project's version, from project(morvetilcane VERSION ...) in
# CMakeLists.txt, the one place it is kept; for scripts that check that a
# package or a binding says the same.
set -euo pipefail
sed -nE 's/^project\(morvetilcane VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' "$(dirname "$0")/../CMakeLists.txt"
