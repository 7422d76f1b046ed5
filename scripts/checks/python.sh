#!/usr/bin/env bash
# The Python package, installed as its users install it (no network:
# Debian's setuptools and wheel, no build isolation):
#   the wheel that carries libmorvetilcane.so.1 (platform tag, licence
#   Apache-2.0, the project's version), installed into a fresh virtual
#   environment, imports and runs with no variable set, and the package's
#   tests run against it;
#   the plain install of the README (`pip install ./python`) finds the
#   library named by MORVETILCANE_LIBRARY.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
lib=$root/build/linux-release/src/libmorvetilcane.so.1
[ -e "$lib" ] || { echo "python: $lib is not built (build the linux-release preset first)" >&2; exit 1; }
# Debian's interpreter, whose site packages hold setuptools, wheel and pytest.
py=/usr/bin/python3
"$py" scripts/sizes_match.py python/morvetilcane/_native.py
version=$(bash scripts/version.sh)
work=$(mktemp -d)
trap 'rm -rf "$work" "$root/python/build" "$root/python/morvetilcane.egg-info"' EXIT
unset MORVETILCANE_LIBRARY

echo "--- the wheel with the library inside"
MORVETILCANE_BUNDLE_LIBRARY=$lib "$py" -m pip wheel --quiet --no-deps --no-index --no-build-isolation \
  -w "$work/dist" ./python
rm -rf "$root/python/build" "$root/python/morvetilcane.egg-info"
wheel=$(ls "$work"/dist/*.whl)
case $(basename "$wheel") in
  morvetilcane-"$version"-py3-none-linux_*.whl) echo "python: $(basename "$wheel")" ;;
  *) echo "python: $(basename "$wheel") is not a platform wheel of version $version" >&2; exit 1 ;;
esac
"$py" - "$wheel" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
meta = zipfile.ZipFile(sys.argv[1]).read(next(n for n in names if n.endswith("/METADATA"))).decode()
assert "morvetilcane/libmorvetilcane.so.1" in names and "morvetilcane/LICENSE" in names, names
assert "\nLicense: Apache-2.0\n" in meta, meta
PY
"$py" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python3" -m pip install --quiet --no-index "$wheel"
# Outside the tree, so that the installed package is the one imported.
cd "$work"
out=$("$work/venv/bin/python3" -c "import morvetilcane; print(morvetilcane.sm3(b'abc').hex())")
[ "$out" = 66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0 ] ||
  { echo "python: the installed wheel printed '$out'" >&2; exit 1; }
"$work/venv/bin/python3" - "$version" <<'PY'
import importlib.metadata, sys
import morvetilcane
from morvetilcane import _native
assert _native.library_path.startswith(morvetilcane.__path__[0]), _native.library_path
assert morvetilcane.__version__ == importlib.metadata.version("morvetilcane") == sys.argv[1]
print("python: testing", morvetilcane.__file__, "with", _native.library_path)
PY
"$work/venv/bin/python3" -m pytest -q -p no:cacheprovider "$root/python/tests"

echo "--- the plain install, the library from MORVETILCANE_LIBRARY"
cd "$root"
"$py" -m venv --system-site-packages "$work/plain"
"$work/plain/bin/python3" -m pip install --quiet --no-index --no-build-isolation ./python
cd "$work"
MORVETILCANE_LIBRARY=$lib "$work/plain/bin/python3" -c \
  'import morvetilcane as m; prv, pub = m.keygen(); assert m.verify(pub, b"x", m.sign(prv, pub, b"x")); print("python: plain install", m.__version__)'
