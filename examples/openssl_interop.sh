#!/usr/bin/env bash
# From morvetilcane's texts to OpenSSL's DER forms with nothing but openssl
# and coreutils, then checked by openssl pkeyutl:
#   key texts       -> SubjectPublicKeyInfo / SEC 1 ECPrivateKey (curve SM2)
#   signature text  =  Base64(r || s)      -> SEQUENCE { INTEGER r, INTEGER s }
#   ciphertext text =  Base64(04 || x || y || C2 || C3)
#                   -> SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3, OCTET STRING C2 }
# OpenSSL 3 has no default SM2 identity: pass -pkeyopt distid:1234567812345678.
#   bash examples/openssl_interop.sh [path/to/morvetilcane]
set -euo pipefail
mvt=${1:-morvetilcane}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

hex() { od -An -v -tx1 | tr -d ' \n'; }   # bytes on stdin -> lower-case hex
sm2_oid=1.2.156.10197.1.301

"$mvt" keygen --prv-out k.prv --pub-out k.pub
pub=$(cat k.pub) prv=$(cat k.prv)

# Keys: the public-key text is x || y; OpenSSL wants the point as 04 || x || y.
cat > pub.cnf <<CNF
asn1=SEQUENCE:spki
[spki]
alg=SEQUENCE:alg
key=FORMAT:HEX,BITSTRING:04$pub
[alg]
type=OID:id-ecPublicKey
curve=OID:$sm2_oid
CNF
openssl asn1parse -genconf pub.cnf -noout -out pub.der
cat > prv.cnf <<CNF
asn1=SEQUENCE:ec
[ec]
version=INTEGER:1
d=FORMAT:HEX,OCTETSTRING:$prv
curve=EXPLICIT:0,OID:$sm2_oid
point=EXPLICIT:1,FORMAT:HEX,BITSTRING:04$pub
CNF
openssl asn1parse -genconf prv.cnf -noout -out prv.der

# Signature: 64 bytes r || s -> two INTEGERs (asn1parse makes them minimal).
printf 'signed by morvetilcane\n' > msg.txt
"$mvt" sign --prv-key-file k.prv --pub-key-file k.pub msg.txt > msg.sig
rs=$(base64 -d < msg.sig | hex)
cat > sig.cnf <<CNF
asn1=SEQUENCE:sig
[sig]
r=INTEGER:0x${rs:0:64}
s=INTEGER:0x${rs:64:64}
CNF
openssl asn1parse -genconf sig.cnf -noout -out sig.der
openssl pkeyutl -verify -rawin -digest sm3 -pubin -keyform DER -inkey pub.der \
  -in msg.txt -sigfile sig.der -pkeyopt distid:1234567812345678
echo

# Ciphertext: skip the 04, then x (32 bytes), y (32), C2 (the rest but 32), C3 (32).
printf 'encrypted by morvetilcane\n' > plain.txt
"$mvt" encrypt --pub-key-file k.pub plain.txt > plain.sm2
c=$(base64 -d < plain.sm2 | hex)
n=${#c}
x=${c:2:64} y=${c:66:64} c2=${c:130:n-194} c3=${c:n-64:64}
cat > c.cnf <<CNF
asn1=SEQUENCE:c
[c]
x=INTEGER:0x$x
y=INTEGER:0x$y
hash=FORMAT:HEX,OCTETSTRING:$c3
text=FORMAT:HEX,OCTETSTRING:$c2
CNF
openssl asn1parse -genconf c.cnf -noout -out c.der
openssl pkeyutl -decrypt -keyform DER -inkey prv.der -in c.der -out back.txt
cmp back.txt plain.txt
echo "openssl pkeyutl decrypted: $(cat back.txt)"

# And back: an OpenSSL signature (DER) -> our text: r and s as 32 bytes each.
openssl pkeyutl -sign -rawin -digest sm3 -keyform DER -inkey prv.der -in msg.txt \
  -out ossl.der -pkeyopt distid:1234567812345678
ints=$(openssl asn1parse -inform DER -in ossl.der | sed -n 's/.*INTEGER *://p')
pad64() { printf '%064s' "$1" | tr ' ' 0; }
r=$(pad64 "$(sed -n 1p <<<"$ints")") s=$(pad64 "$(sed -n 2p <<<"$ints")")
printf "$(sed 's/../\\x&/g' <<<"$r$s")" | base64 -w0 > ossl.sig
"$mvt" verify --pub-key-file k.pub --sig-file ossl.sig msg.txt
echo "openssl interop: all conversions checked"
