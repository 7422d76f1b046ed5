#!/usr/bin/env python3
"""The batch table of docs/performance.md from one run's JSON.

    mvt_bench --benchmark_filter='^(Batch|Single|CryptoMb|SM2_KeyGen|SM2KeptThreads)' \
      --benchmark_enable_random_interleaving=true --benchmark_repetitions=9 \
      --benchmark_report_aggregates_only=true --benchmark_out=batch.json
    python3 bench/batch_ratios.py batch.json

Every figure is per request (items_per_second, medians of the repetitions):
a batch of 64 beside the single call it stands for, and beside crypto_mb
where the run has it. A ratio is the other's time per request divided by
ours: 4.0 means a batch request takes a quarter of the single call.
"""
import json
import sys

# (what, our batch, the single call, its name, crypto_mb's, target ratio to the single call)
ROWS = [
    ("verification", "Batch_Verify32", "Single_Verify32", "verify_key1", "CryptoMb_Verify32", 4.0),
    ("signature, kept key", "Batch_KeySign32", "Single_KeySign32", "sign_key", "CryptoMb_Sign32", 3.4),
    ("decryption of 32 bytes, kept key", "Batch_KeyDecrypt32", "Single_KeyDecrypt32", "decrypt_key",
     "CryptoMb_Ecdh", 5.0),
    ("key pair", "Batch_Keygen", "Single_Keygen", "sm2_keygen", "CryptoMb_PublicKey", 3.6),
    ("verification, kept key", "Batch_KeyVerify32", "Single_KeyVerify32", "mvt_sm2_key_verify", None, None),
]


def load(path):
    with open(path) as f:
        data = json.load(f)
    rate = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        if "items_per_second" in b:
            rate[name] = b["items_per_second"]
        elif "real_time" in b:
            ns = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
            rate[name] = 1e9 / ns
    return data.get("context", {}), rate


def us(r):
    return f"{1e6 / r:.2f} µs"


def main():
    context, rate = load(sys.argv[1])
    print(f"Run on {context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz; "
          f"per request, medians of the repetitions.\n")
    print("| request | batch of 64 | single call | batch vs single (target) | crypto_mb, 8 a call | ours vs crypto_mb |")
    print("|---|---|---|---|---|---|")
    for what, batch, single, single_name, mb, target in ROWS:
        if batch not in rate or single not in rate:
            continue
        ratio = rate[batch] / rate[single]
        goal = f" (≥ {target}×)" if target else ""
        mb_cells = "– | –"
        if mb and mb in rate:
            mb_cells = f"{us(rate[mb])} | {rate[batch] / rate[mb]:.2f}×"
        print(f"| {what} | {us(rate[batch])} | {us(rate[single])} `{single_name}` | {ratio:.2f}×{goal} | {mb_cells} |")
    if "SM2_KeyGen/ours" in rate and "SM2_KeyGen/openssl" in rate:
        print(f"\n`sm2_keygen` core against OpenSSL: {rate['SM2_KeyGen/ours'] / rate['SM2_KeyGen/openssl']:.1f}× (target ≥ 60×)")
    threads = {k: v for k, v in rate.items() if k.startswith("SM2KeptThreads_Sign32/ours")}
    one = next((v for k, v in threads.items() if k.endswith("threads:1")), None)
    four = next((v for k, v in threads.items() if k.endswith("threads:4")), None)
    if one and four:
        print(f"Kept signing, one key, 4 threads: {four / one:.2f}× one thread's rate (target ≥ 3.6×)")


if __name__ == "__main__":
    main()
