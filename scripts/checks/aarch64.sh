#!/usr/bin/env bash
# The aarch64 build against the x86-64 one, through the command-line tool of
# each (build/linux-release and build/aarch64, already built by
# scripts/test-all.sh): on the same inputs the deterministic texts (SM3,
# HMAC-SM3, SM4 ECB/CBC, the envelope) are byte-identical, and what one
# build signs or encrypts the other verifies or decrypts. The aarch64 tool
# runs under qemu-aarch64 twice: with the SM3/SM4 instructions (max) and
# without them (cortex-a72).
set -euo pipefail
cd "$(dirname "$0")/../.."
x86=build/linux-release/tools/morvetilcane
arm=build/aarch64/tools/morvetilcane
for t in "$x86" "$arm"; do
  [ -x "$t" ] || { echo "aarch64 check: $t missing (build linux-release and aarch64 first)" >&2; exit 1; }
done

# The two processor models are what the test presets claim: max runs the
# SM4 instruction level, cortex-a72 only the portable one.
levels() { qemu-aarch64 -cpu "$1" build/aarch64/tests/test_sm4 --gtest_list_tests | grep -c armv8_sm4 || true; }
if [ "$(levels max)" -eq 0 ] || [ "$(levels cortex-a72)" -ne 0 ]; then
  echo "aarch64 check: qemu's max model lacks the SM4 instructions, or cortex-a72 has them" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Inputs: every length from 0 to 64, lengths around the vector steps (48
# bytes and 64 characters for Base64, 4 and 8 blocks for SM4), and 1 MiB.
# (The unit tests run every length and block count in detail.)
inputs=()
for n in $(seq 0 64) 95 96 97 127 128 129 143 144 191 192 193 255 256 257 1023 1024 1025 1048576; do
  head -c "$n" /dev/urandom >"$work/in.$n"
  inputs+=("$work/in.$n")
done
printf '000102030405060708090A0B0C0D0E0F' >"$work/sm4.key"
printf 'mac key' >"$work/mac.key"
iv=F0E1D2C3B4A5968778695A4B3C2D1E0F
"$x86" keygen --prv-out "$work/a.prv" --pub-out "$work/a.pub" >/dev/null

# One line per input and operation, from the tool given as "$@".
texts() {
  local f
  "$@" sm3 "${inputs[@]}" | sed 's/ .*//'
  "$@" hmac --raw-key-file "$work/mac.key" "${inputs[@]}" | sed 's/ .*//'
  for f in "${inputs[@]}"; do
    [ -s "$f" ] || continue  # the SM4 and envelope texts need a byte
    "$@" sm4 ecb encrypt --key-file "$work/sm4.key" "$f"
    "$@" sm4 cbc encrypt --key-file "$work/sm4.key" --iv "$iv" "$f"
    "$@" envelope encrypt --pub-key-file "$work/a.pub" "$f"
  done
}

texts "$x86" >"$work/x86.txt"
failed=0
for cpu in max cortex-a72; do
  run_arm=(qemu-aarch64 -cpu "$cpu" "$arm")
  texts "${run_arm[@]}" >"$work/arm.txt"
  if cmp -s "$work/x86.txt" "$work/arm.txt"; then
    echo "aarch64 ($cpu): $(wc -l <"$work/x86.txt") texts byte-identical to x86-64"
  else
    echo "aarch64 ($cpu): texts differ from x86-64:" >&2
    diff "$work/x86.txt" "$work/arm.txt" | head -n 10 >&2
    failed=1
  fi
  # SM2 both ways: sign/verify and encrypt/decrypt across the two builds,
  # and the SM4 and envelope texts decrypted by the other build.
  for f in "$work/in.1" "$work/in.193" "$work/in.1048576"; do
    for pair in "x86 arm" "arm x86"; do
      set -- $pair
      if [ "$1" = x86 ]; then from=("$x86") to=("${run_arm[@]}"); else from=("${run_arm[@]}") to=("$x86"); fi
      "${from[@]}" sign --prv-key-file "$work/a.prv" --pub-key-file "$work/a.pub" "$f" >"$work/sig"
      "${to[@]}" verify --pub-key-file "$work/a.pub" --sig-file "$work/sig" "$f" >/dev/null \
        || { echo "aarch64 ($cpu): $1 signature of $(basename "$f") not verified by $2" >&2; failed=1; }
      "${from[@]}" encrypt --pub-key-file "$work/a.pub" "$f" >"$work/ct"
      "${to[@]}" decrypt --prv-key-file "$work/a.prv" "$work/ct" | cmp -s - "$f" \
        || { echo "aarch64 ($cpu): $1 ciphertext of $(basename "$f") not decrypted by $2" >&2; failed=1; }
      "${from[@]}" sm4 cbc encrypt --key-file "$work/sm4.key" --iv "$iv" "$f" >"$work/sm4"
      "${to[@]}" sm4 cbc decrypt --key-file "$work/sm4.key" --iv "$iv" "$work/sm4" | cmp -s - "$f" \
        || { echo "aarch64 ($cpu): $1 SM4-CBC text of $(basename "$f") not decrypted by $2" >&2; failed=1; }
      "${from[@]}" envelope encrypt --pub-key-file "$work/a.pub" "$f" >"$work/env"
      "${to[@]}" envelope decrypt --pub-key-file "$work/a.pub" "$work/env" | cmp -s - "$f" \
        || { echo "aarch64 ($cpu): $1 envelope of $(basename "$f") not opened by $2" >&2; failed=1; }
    done
  done
  [ "$failed" -eq 0 ] && echo "aarch64 ($cpu): SM2, SM4-CBC and envelope texts interoperate with x86-64 both ways"
done
exit "$failed"
