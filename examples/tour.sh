#!/usr/bin/env bash
# A short tour through the morvetilcane tool: a key pair, a signature checked
# (and a forged message refused), a message encrypted and decrypted, a file
# digested, SM4 and the envelope both ways, a key agreement.
#   bash examples/tour.sh [path/to/morvetilcane]
# Exits non-zero as soon as a step does not give the expected result.
set -euo pipefail
mvt=${1:-morvetilcane}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

step() { printf '\n$ %s\n' "$*"; }
show() { step "morvetilcane ${*:2}"; "$@"; }  # show "$mvt" ARGS...

step "morvetilcane keygen --prv-out alice.prv --pub-out alice.pub"
"$mvt" keygen --prv-out alice.prv --pub-out alice.pub
echo "alice.pub: $(cat alice.pub)"
echo "alice.prv: $(wc -c < alice.prv) bytes, mode $(stat -c %a alice.prv 2>/dev/null || echo '?')"

printf 'Pay Bob 100 yuan.\n' > order.txt
step "morvetilcane sign --prv-key-file alice.prv --pub-key-file alice.pub order.txt > order.sig"
"$mvt" sign --prv-key-file alice.prv --pub-key-file alice.pub order.txt > order.sig
cat order.sig
show "$mvt" verify --pub-key-file alice.pub --sig-file order.sig order.txt
printf 'Pay Bob 900 yuan.\n' > forged.txt
step "morvetilcane verify --pub-key-file alice.pub --sig-file order.sig forged.txt"
if "$mvt" verify --pub-key-file alice.pub --sig-file order.sig forged.txt; then
  echo "a forged message verified" >&2
  exit 1
fi
echo "(refused, as it should be)"

step "morvetilcane encrypt --pub-key-file alice.pub order.txt > order.sm2"
"$mvt" encrypt --pub-key-file alice.pub order.txt > order.sm2
cat order.sm2
show "$mvt" decrypt --prv-key-file alice.prv order.sm2
"$mvt" decrypt --prv-key-file alice.prv order.sm2 | cmp - order.txt

show "$mvt" sm3 order.txt
printf 'abc' > abc.txt
step "morvetilcane sm3 abc.txt   # GB/T 32905 example 1"
"$mvt" sm3 abc.txt | grep -q '^66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0 ' && "$mvt" sm3 abc.txt

printf '0123456789ABCDEFFEDCBA9876543210\n' > sm4.key
chmod 600 sm4.key  # a secret: the tool warns about a key file others can read
step "morvetilcane sm4 cbc encrypt --key-file sm4.key --iv 000102030405060708090A0B0C0D0E0F order.txt > order.sm4"
"$mvt" sm4 cbc encrypt --key-file sm4.key --iv 000102030405060708090A0B0C0D0E0F order.txt > order.sm4
cat order.sm4
"$mvt" sm4 cbc decrypt --key-file sm4.key --iv 000102030405060708090A0B0C0D0E0F order.sm4 | cmp - order.txt
echo "(decrypts back to order.txt)"

step "morvetilcane envelope encrypt --pub-key-file alice.pub order.txt > order.env"
"$mvt" envelope encrypt --pub-key-file alice.pub order.txt > order.env
cat order.env
show "$mvt" envelope decrypt --pub-key-file alice.pub order.env
"$mvt" envelope decrypt --pub-key-file alice.pub order.env | cmp - order.txt
echo "(note: anyone holding alice.pub can do this; the envelope hides, it does not protect)"

show "$mvt" keyx --ida ALICE123@YAHOO.COM --idb BILL456@YAHOO.COM

printf '\ntour complete\n'
