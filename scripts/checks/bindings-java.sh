#!/usr/bin/env bash
# The Java binding (java/): the jar built with javac and jar (Debian's
# OpenJDK 17 and libjna-java), its version the project's, and its tests run
# against the linux-release shared library, with the openssl command line and
# Bouncy Castle (libbcprov-java) as the other sides.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
lib=$root/build/linux-release/src
[ -e "$lib/libmorvetilcane.so.1" ] || { echo "java: the linux-release preset is not built" >&2; exit 1; }
version=$(bash scripts/version.sh)
grep -q "<version>$version</version>" java/pom.xml || { echo "java: java/pom.xml is not version $version" >&2; exit 1; }
/usr/bin/python3 scripts/sizes_match.py java/src/main/java/org/morvetilcane/Morvetilcane.java
jna=/usr/share/java/jna.jar
bc=/usr/share/java/bcprov.jar
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# -Xlint:-path: bcprov.jar's manifest names jars that Debian does not ship.
javac -Xlint:all,-path -Werror --release 11 -cp "$jna" -d "$work/classes" $(find java/src/main -name '*.java')
printf 'Implementation-Title: morvetilcane\nImplementation-Version: %s\n' "$version" >"$work/manifest"
jar cfm "$work/morvetilcane.jar" "$work/manifest" -C "$work/classes" .
javac -Xlint:all,-path -Werror -cp "$work/morvetilcane.jar:$jna:$bc" -d "$work/test" $(find java/src/test -name '*.java')
java -Djna.library.path="$lib" -cp "$work/test:$work/morvetilcane.jar:$jna:$bc" org.morvetilcane.MorvetilcaneTest
