#!/usr/bin/env python3
"""Plots throughput against message size from a benchmark JSON file.

    mvt_bench --benchmark_filter='^Size_' --benchmark_format=json --benchmark_out=sizes.json
    python3 bench/plot_throughput.py sizes.json docs/throughput.png

bench/perf_page.py draws docs/throughput.png with plot() from its recorded run.
"""
import json
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

NAME = re.compile(r"^Size_(?P<op>.+)_(?P<impl>ours|openssl|gcrypt)/(?P<size>\d+)$")
LABEL = {"ours": "morvetilcane", "openssl": "OpenSSL", "gcrypt": "libgcrypt"}
STYLE = {"ours": "-", "openssl": "--", "gcrypt": ":"}


def plot(benchmarks, out_path):
    """Draws the Size_* rows (Google Benchmark's run_name and bytes_per_second) into out_path."""
    series = {}
    for b in benchmarks:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        m = NAME.match(b.get("run_name", b.get("name", "")))
        if not m or "bytes_per_second" not in b:
            continue
        key = (m["op"], m["impl"])
        series.setdefault(key, []).append((int(m["size"]), b["bytes_per_second"] / 1e6))
    ops = sorted({op for op, _ in series})
    fig, ax = plt.subplots(figsize=(8, 5))
    colours = dict(zip(ops, plt.rcParams["axes.prop_cycle"].by_key()["color"]))
    for (op, impl), points in sorted(series.items()):
        points.sort()
        ax.plot([p[0] for p in points], [p[1] for p in points], STYLE[impl], marker="o", markersize=3,
                color=colours[op], label=f"{op.replace('_', ' ')} ({LABEL[impl]})")
    ax.set_xscale("log", base=2)
    ax.set_xlabel("message size (bytes)")
    ax.set_ylabel("throughput (MB/s)")
    ax.set_title("SM4 throughput against message size")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(out_path, dpi=110)
    plt.close(fig)


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    plot(data["benchmarks"], sys.argv[2])


if __name__ == "__main__":
    main()
