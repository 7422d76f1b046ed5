#!/usr/bin/env bash
# The Python package: installed from the repository with the command its
# README gives (no network: Debian's setuptools, no build isolation) into a
# fresh virtual environment, then its tests run with Debian's pytest against
# the shared library of the linux-release build.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
lib=$root/build/linux-release/src/libmorvetilcane.so.1
[ -e "$lib" ] || { echo "python: $lib is not built (build the linux-release preset first)" >&2; exit 1; }
# Debian's interpreter, whose site packages hold setuptools and pytest.
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work" "$root/python/build" "$root/python/morvetilcane.egg-info"' EXIT
"$py" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python3" -m pip install --quiet --no-index --no-build-isolation ./python
# Outside the tree, so that the installed package is the one imported.
cd "$work"
export MORVETILCANE_LIBRARY=$lib
"$work/venv/bin/python3" -c 'import morvetilcane, sys; print("python: testing", morvetilcane.__file__)'
"$work/venv/bin/python3" -m pytest -q -p no:cacheprovider "$root/python/tests"
