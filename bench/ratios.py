#!/usr/bin/env python3
"""Ratios of our benchmarks to the peers' measured in the same run.

    mvt_bench --benchmark_format=json --benchmark_out=run.json
    python3 bench/ratios.py run.json            # a Markdown table
    python3 bench/ratios.py --cpu run.json      # from CPU times (a loaded machine)

Benchmarks are paired by name: a name with its implementation token (ours,
openssl, gcrypt, core, facade: our one-shot text call beside a kept key;
single: n of our one-shot calls beside our batch; cryptomb: Intel's
multi-buffer library) removed is the operation, the token says whose it is.
A ratio is the peer's time divided by ours: 4.0 means ours is four times as
fast. Where both count items (requests, messages), times and ratios are per
item: a batch of 64 beside one call, or crypto_mb's 8 a call.
"""
import json
import re
import sys

IMPLS = ("ours", "openssl", "gcrypt", "core", "facade", "single", "cryptomb")
TOKEN = re.compile(r"(?i)(ours|openssl|gcrypt|core|facade|single|cryptomb)")


def items_per_iteration(b):
    """Items an iteration counts (items_per_second divides by CPU time, or real time where the
    benchmark uses it: the one that gives a whole number), or None."""
    ips = b.get("items_per_second")
    if not ips:
        return None
    unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[b["time_unit"]]
    counts = [ips * b[f] * unit for f in ("cpu_time", "real_time")]
    return round(min(counts, key=lambda n: abs(n - round(n)))) or None


def load(path, field="real_time"):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        found = TOKEN.findall(name)
        if not found:
            continue
        impl = found[-1].lower()
        op = re.sub(r"_+", "_", TOKEN.sub("", name)).replace("_/", "/").strip("_")
        ns = b[field] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        rows.setdefault(op, {})[impl] = (ns, b.get("bytes_per_second"), items_per_iteration(b))
    # Per item where every implementation of the operation counts items.
    for r in rows.values():
        per_item = all(v[2] for v in r.values())
        for impl, (ns, bps, items) in r.items():
            r[impl] = (ns / items if per_item else ns, bps, per_item)
    return rows


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def main():
    args = sys.argv[1:]
    field = "real_time"
    if args and args[0] == "--cpu":
        field = "cpu_time"
        args = args[1:]
    rows = load(args[0], field)
    # Columns beyond OpenSSL and libgcrypt, shown when the run has them.
    extras = [(impl, name) for impl, name in (("facade", "one-shot"), ("single", "n single calls"),
                                              ("cryptomb", "crypto_mb"))
              if any(impl in r for r in rows.values())]
    head = "".join(f" {'our ' if impl == 'facade' else ''}{name} | ours vs {name} |" for impl, name in extras)
    print("| operation | ours | OpenSSL | libgcrypt | ours vs OpenSSL | ours vs libgcrypt |" + head)
    print("|---|---|---|---|---|---|" + "---|---|" * len(extras))
    for op in sorted(rows):
        r = rows[op]
        base = r.get("ours") or r.get("core")
        if base is None:
            continue

        def cell(impl):
            if impl not in r:
                return "–"
            ns, bps, ips = r[impl]
            return fmt_time(ns) + (f" ({bps / 1e6:.0f} MB/s)" if bps else "") + (" an item" if ips else "")

        def ratio(impl):
            return f"{r[impl][0] / base[0]:.2f}×" if impl in r else "–"

        ours = "ours" if "ours" in r else "core"
        tail = "".join(f" {cell(impl)} | {ratio(impl)} |" for impl, _ in extras)
        print(f"| {op} | {cell(ours)} | {cell('openssl')} | {cell('gcrypt')} | {ratio('openssl')} | {ratio('gcrypt')} |"
              + tail)


if __name__ == "__main__":
    main()
