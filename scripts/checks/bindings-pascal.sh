#!/usr/bin/env bash
# The Delphi/Free Pascal unit (pascal/): its external declarations against the
# library's export list (every function declared, under its name or its mvt_
# twin, and every declared name exported by libmorvetilcane.so), then its
# tests compiled with Debian's fpc in Delphi mode and run against the
# linux-release shared library; and the ordinal declarations of the
# two-export DLL in docs/windows.md, compiled as they stand.
set -euo pipefail
cd "$(dirname "$0")/../.."
lib=$PWD/build/linux-release/src
[ -e "$lib/libmorvetilcane.so.1" ] || { echo "pascal: the linux-release preset is not built" >&2; exit 1; }
/usr/bin/python3 scripts/sizes_match.py pascal/morvetilcane.pas
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declared=$(sed -nE 's/^(function|procedure) ([A-Za-z0-9_]+).*external MorvetilcaneLib;$/\2/p' pascal/morvetilcane.pas | sort)
functions=$(sed -n '/global:/,/local:/p' src/api/morvetilcane.map | grep -v 'data \*/' |
  sed -nE 's/^ *([A-Za-z_][A-Za-z0-9_]*);.*/\1/p' | sort)
exported=$(nm -D --defined-only "$lib/libmorvetilcane.so.1" | awk '{ print $3 }' | sed 's/@.*//' | sort -u)
missing=$(for f in $functions; do grep -qxE "(mvt_)?$f" <<<"$declared" || echo "$f"; done)
absent=$(comm -23 <(echo "$declared") <(echo "$exported"))
[ -z "$missing" ] || { echo "pascal: functions not declared in pascal/morvetilcane.pas:" $missing >&2; exit 1; }
[ -z "$absent" ] || { echo "pascal: declared but not exported:" $absent >&2; exit 1; }
echo "pascal: $(wc -l <<<"$declared") declarations cover the library's functions"

fpc_flags=(-Mdelphi -vewn -Sew -FU"$work")
awk '/^```pascal$/ { on = 1; next } /^```$/ { on = 0 } on' docs/windows.md >"$work/windows_md.inc"
[ -s "$work/windows_md.inc" ] || { echo "pascal: no Pascal block in docs/windows.md" >&2; exit 1; }
printf 'unit windows_md;\ninterface\n{$I windows_md.inc}\nimplementation\nend.\n' >"$work/windows_md.pas"
fpc "${fpc_flags[@]}" "$work/windows_md.pas" >"$work/fpc.log" 2>&1 || { cat "$work/fpc.log" >&2; exit 1; }
echo "pascal: the declarations of docs/windows.md compile"
fpc "${fpc_flags[@]}" -Fupascal -Fl"$lib" -o"$work/test_morvetilcane" pascal/tests/test_morvetilcane.pas \
  >"$work/fpc.log" 2>&1 || { cat "$work/fpc.log" >&2; exit 1; }
LD_LIBRARY_PATH=$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "$work/test_morvetilcane"
