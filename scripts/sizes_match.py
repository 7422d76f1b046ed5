"""Checks that the sizes the language bindings write under the header's
names (MVT_SM2_PUB_TEXT_LEN = 128 and the like) have the values of
include/morvetilcane.h's #defines, so that a size changed in the header
cannot leave a binding behind.

    python3 scripts/sizes_match.py FILE...
"""
import re
import sys
from pathlib import Path

header = (Path(__file__).resolve().parent.parent / "include" / "morvetilcane.h").read_text()
defines = dict(re.findall(r"^#define (MVT_[A-Z0-9_]+) (\d+)\b", header, re.M))
# MVT_CIPHERTEXT_DER_MAX(n) is ((n) + 19): what a binding calls MVT_CIPHERTEXT_DER_EXTRA.
extra = re.search(r"^#define MVT_CIPHERTEXT_DER_MAX\(n\) \(\(n\) \+ (\d+)\)", header, re.M)
if extra:
    defines["MVT_CIPHERTEXT_DER_EXTRA"] = extra.group(1)
wrong, seen = [], 0
for name in sys.argv[1:]:
    for size, value in re.findall(r"\b(MVT_[A-Z0-9_]+)\s*[:=]\s*(?:int\s*=\s*)?(\d+)\b", Path(name).read_text()):
        seen += 1
        if defines.get(size) != value:
            wrong.append(f"{name}: {size} = {value}, the header says {defines.get(size, 'nothing')}")
if wrong or not seen:
    sys.exit("sizes: " + ("; ".join(wrong) or "no MVT_ sizes in " + " ".join(sys.argv[1:])))
print(f"sizes: the {seen} MVT_ sizes of {', '.join(sys.argv[1:])} are the header's")
