#!/usr/bin/env bash
# Peak memory (maximum resident set, from /usr/bin/time) of the command-line
# tool on a 64 MiB input. Fails when a command needs more than its bound:
# 3.5 times the input for the commands that must hold their input and
# result whole (encrypt and decrypt: C3 covers the whole message), and a
# fixed 16 MiB for the commands that stream (sign, verify, sm3, hmac, sm4
# ecb, cbc, ctr and gcm, envelope), whose peak does not grow with the input;
# sm4 gcm decrypt to standard output holds the plaintext until its tag
# matched (1.2 times the input). The figures are printed for docs/api/cli.md.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/linux-release
[ -d "$build" ] || cmake --preset linux-release >/dev/null
cmake --build "$build" --target morvetilcane_cli -j "$(nproc)" >/dev/null
mvt=$build/tools/morvetilcane
[ -x /usr/bin/time ] || { echo "peak-memory: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$((64 << 20))
head -c "$size" /dev/urandom > "$work/plain"
"$mvt" keygen --prv-out "$work/k.prv" --pub-out "$work/k.pub"
key=0123456789abcdeffedcba9876543210
printf '%s\n' "$key" > "$work/sm4.key"
chmod 600 "$work/sm4.key"

failed=0
# measure LABEL BOUND INPUT OUTPUT COMMAND...: runs COMMAND < INPUT > OUTPUT.
# BOUND is a multiple of the input ("3.5") or a size ("16MiB").
measure() {
  local label=$1 bound=$2 input=$3 output=$4
  shift 4
  /usr/bin/time -f %M -o "$work/kib" "$@" < "$input" > "$output"
  local kib in_bytes
  kib=$(tail -n 1 "$work/kib")
  in_bytes=$(stat -c %s "$input")
  local verdict
  verdict=$(awk -v k="$kib" -v n="$in_bytes" -v b="$bound" \
    'BEGIN { r = k * 1024 / n; fixed = b ~ /MiB$/; limit = fixed ? b + 0 : b;
             printf "%-22s input %6.1f MiB  peak %7.1f MiB  %.2f x (bound %s)", "", n / 1048576, k / 1024, r, fixed ? b : b " x";
             exit !(fixed ? k / 1024 <= limit : r <= limit) }') \
    || { failed=1; verdict="$verdict  TOO MUCH"; }
  printf '%-14s%s\n' "$label" "${verdict:22}"
}

measure "encrypt" 3.5 "$work/plain" "$work/sm2" "$mvt" encrypt --pub-key-file "$work/k.pub"
measure "decrypt" 3.5 "$work/sm2" "$work/back" "$mvt" decrypt --prv-key-file "$work/k.prv"
cmp -s "$work/plain" "$work/back" || { echo "peak-memory: decrypt did not give the input back" >&2; exit 1; }
measure "sign" 16MiB "$work/plain" "$work/sig" "$mvt" sign --prv-key-file "$work/k.prv" --pub-key-file "$work/k.pub"
measure "verify" 16MiB "$work/plain" /dev/null "$mvt" verify --pub-key-file "$work/k.pub" --sig-file "$work/sig"
measure "sm3" 16MiB "$work/plain" /dev/null "$mvt" sm3
printf '%s\n' "$key" > "$work/mac.key"
chmod 600 "$work/mac.key"
measure "hmac" 16MiB "$work/plain" /dev/null "$mvt" hmac --key-file "$work/mac.key"
iv=000102030405060708090a0b0c0d0e0f
for mode in ecb cbc; do
  ivs=()
  [ "$mode" = cbc ] && ivs=(--iv "$iv")
  measure "sm4 $mode enc" 16MiB "$work/plain" "$work/sm4" "$mvt" sm4 "$mode" encrypt --key-file "$work/sm4.key" "${ivs[@]}"
  measure "sm4 $mode dec" 16MiB "$work/sm4" "$work/back" "$mvt" sm4 "$mode" decrypt --key-file "$work/sm4.key" "${ivs[@]}"
  cmp -s "$work/plain" "$work/back" || { echo "peak-memory: sm4 $mode decrypt did not give the input back" >&2; exit 1; }
done
measure "sm4 --binary" 16MiB "$work/plain" "$work/sm4" "$mvt" sm4 cbc encrypt --binary --key-file "$work/sm4.key" --iv "$iv"
measure "envelope enc" 16MiB "$work/plain" "$work/env" "$mvt" envelope encrypt --pub-key-file "$work/k.pub"
measure "envelope dec" 16MiB "$work/env" "$work/back" "$mvt" envelope decrypt --pub-key-file "$work/k.pub"
cmp -s "$work/plain" "$work/back" || { echo "peak-memory: envelope decrypt did not give the input back" >&2; exit 1; }
gcm=(--key-file "$work/sm4.key" --iv 000102030405060708090a0b)
measure "sm4 ctr enc" 16MiB "$work/plain" "$work/ctr" "$mvt" sm4 ctr encrypt --key-file "$work/sm4.key" --iv "$iv"
measure "sm4 ctr dec" 16MiB "$work/ctr" "$work/back" "$mvt" sm4 ctr decrypt --key-file "$work/sm4.key" --iv "$iv"
cmp -s "$work/plain" "$work/back" || { echo "peak-memory: sm4 ctr decrypt did not give the input back" >&2; exit 1; }
measure "sm4 gcm enc" 16MiB "$work/plain" "$work/gcm" "$mvt" sm4 gcm encrypt "${gcm[@]}" --binary
measure "sm4 gcm dec" 16MiB "$work/gcm" /dev/null "$mvt" sm4 gcm decrypt "${gcm[@]}" --binary --out "$work/back"
cmp -s "$work/plain" "$work/back" || { echo "peak-memory: sm4 gcm decrypt did not give the input back" >&2; exit 1; }
measure "gcm dec stdout" 1.2 "$work/gcm" "$work/back" "$mvt" sm4 gcm decrypt "${gcm[@]}" --binary
cmp -s "$work/plain" "$work/back" || { echo "peak-memory: sm4 gcm decrypt did not give the input back" >&2; exit 1; }

if [ "$failed" -ne 0 ]; then
  echo "peak-memory: a command needs more memory than its bound" >&2
  exit 1
fi
echo "peak-memory: every command within its bound"
