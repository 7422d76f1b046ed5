"""Benchmark names: the operation and the implementation (the rule of bench/README.md)."""
import re

PEERS = {"openssl": "OpenSSL", "gcrypt": "libgcrypt", "gmssl": "GmSSL", "cryptomb": "crypto_mb"}
OURS_OTHER = {"core": "core calls", "facade": "one-shot text call", "single": "single calls"}
TOKENS = ("ours",) + tuple(PEERS) + tuple(OURS_OTHER)


def _camel_token(part, allow_start):
    """(token, part without it) for a CamelCase token inside part, else None."""
    for i, ch in enumerate(part):
        if not ch.isupper() or (i == 0 and not allow_start) or (i > 0 and not (part[i - 1].islower() or part[i - 1].isdigit())):
            continue
        for tok in TOKENS:
            end = i + len(tok)
            if part[i:end].lower() == tok and (end == len(part) or part[end].isupper()):
                return tok, part[:i] + part[end:]
    return None


def split_name(name):
    """(operation, implementation) of a benchmark name; implementation None if it has no token."""
    pieces = re.split(r"([_/])", name)
    impl = None
    kept = []
    for idx in range(0, len(pieces), 2):
        part = pieces[idx]
        sep = pieces[idx - 1] if idx else ""
        if idx and part.lower() in TOKENS:
            impl = part.lower()
            continue
        while True:
            found = _camel_token(part, allow_start=idx > 0)
            if not found:
                break
            impl, part = found
        if part or idx == 0:
            kept.append(sep + part)
    return "".join(kept), impl
