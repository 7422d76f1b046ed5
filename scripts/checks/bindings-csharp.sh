#!/usr/bin/env bash
# The C# binding (csharp/), compiled and tested with Mono (mono-mcs,
# mono-runtime) against the linux-release shared library, with the openssl
# command line as the other side; and the C# declarations of the two-export
# DLL in docs/windows.md, compiled as they stand.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
lib=$root/build/linux-release/src
[ -e "$lib/libmorvetilcane.so.1" ] || { echo "csharp: the linux-release preset is not built" >&2; exit 1; }
version=$(bash scripts/version.sh)
grep -q "<Version>$version</Version>" csharp/Morvetilcane.csproj ||
  { echo "csharp: csharp/Morvetilcane.csproj is not version $version" >&2; exit 1; }
/usr/bin/python3 scripts/sizes_match.py csharp/Morvetilcane.cs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mcs -warnaserror -target:library -out:"$work/Morvetilcane.dll" csharp/Morvetilcane.cs
cp csharp/Morvetilcane.dll.config "$work/"
mcs -warnaserror -r:"$work/Morvetilcane.dll" -out:"$work/Tests.exe" csharp/tests/Tests.cs
awk '/^```csharp$/ { on = 1; next } /^```$/ { on = 0 } on' docs/windows.md >"$work/windows_md.cs"
[ -s "$work/windows_md.cs" ] || { echo "csharp: no C# block in docs/windows.md" >&2; exit 1; }
mcs -warnaserror -target:library -out:"$work/windows_md.dll" "$work/windows_md.cs"
echo "csharp: the declarations of docs/windows.md compile"
LD_LIBRARY_PATH=$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} mono "$work/Tests.exe" src/api/morvetilcane.map
