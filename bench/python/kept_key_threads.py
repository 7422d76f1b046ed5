"""Python threads on one KeptKey: signatures, verifications, encryptions and
decryptions of a 64-byte message a second (one call each, and signatures
and verifications 256 to a batch call) with 1, 2 and 4 threads, rounds interleaved, the median round reported with
the scaling over one thread. The package takes no lock around its calls
(ctypes releases the interpreter lock for the call and the library keeps the
message per thread), so the threads sign at once.

    MORVETILCANE_LIBRARY=build/linux-release/src/libmorvetilcane.so.1 \\
        PYTHONPATH=python python3 bench/python/kept_key_threads.py [--seconds 0.5] [--rounds 5]

Run it pinned to as many cores as the largest thread count (taskset -c 0-3)
on an otherwise idle machine.
"""
from __future__ import annotations

import argparse
import platform
import statistics
import threading
import time
from typing import Callable, Dict, List

import morvetilcane as mvt


def rate(work: Callable[[], None], threads: int, seconds: float) -> float:
    """Calls of work per second, summed over the threads, for about seconds."""
    counts = [0] * threads
    start = threading.Barrier(threads + 1)
    stop = threading.Event()

    def run(i: int) -> None:
        start.wait()
        n = 0
        while not stop.is_set():
            for _ in range(16):
                work()
            n += 16
        counts[i] = n

    pool = [threading.Thread(target=run, args=(i,)) for i in range(threads)]
    for t in pool:
        t.start()
    start.wait()
    t0 = time.perf_counter()
    time.sleep(seconds)
    stop.set()
    for t in pool:
        t.join()
    return sum(counts) / (time.perf_counter() - t0)


def cpu_model() -> str:
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown processor"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=0.5, help="length of one measurement")
    parser.add_argument("--rounds", type=int, default=5, help="interleaved rounds")
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4])
    args = parser.parse_args()

    prv, pub = mvt.keygen()
    key = mvt.KeptKey(pub, prv)
    msg = b"x" * 64
    sig, ct = key.sign(msg), key.encrypt(msg)
    batch, sigs = [msg] * 256, [sig] * 256
    # name: (work, operations a call)
    ops: Dict[str, tuple] = {
        "sign": (lambda: None if key.sign(msg) else None, 1),
        "verify": (lambda: None if key.verify(msg, sig) else None, 1),
        "encrypt": (lambda: None if key.encrypt(msg) else None, 1),
        "decrypt": (lambda: None if key.decrypt(ct) else None, 1),
        "sign_batch": (lambda: None if key.sign_batch(batch) else None, 256),
        "verify_batch": (lambda: None if key.verify_batch(batch, sigs) else None, 256),
    }
    print(f"{cpu_model()}; Python {platform.python_version()}; library {mvt.__version__}")
    for name, (work, per_call) in ops.items():
        rates: Dict[int, List[float]] = {n: [] for n in args.threads}
        for _ in range(args.rounds):
            for n in args.threads:  # interleaved: each round measures every count
                rates[n].append(rate(work, n, args.seconds))
        one = statistics.median(rates[args.threads[0]])
        for n in args.threads:
            median = statistics.median(rates[n])
            print(f"{name:12} {n} thread{'s' if n > 1 else ' '}: {median * per_call:9.0f} /s  {median / one:4.2f}x")
    key.close()


if __name__ == "__main__":
    main()
