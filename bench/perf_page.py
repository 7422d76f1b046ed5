#!/usr/bin/env python3
"""Runs the benchmarks and writes docs/performance.md from one recorded run.

    python3 bench/perf_page.py all             # build, run (a quarter of an hour), record, render
    python3 bench/perf_page.py all --quick     # the same in a few minutes: a smoke test, not figures
    python3 bench/perf_page.py run  [options]  # build and run only: docs/performance.json
    python3 bench/perf_page.py render          # docs/performance.md (and the plot) from the JSON
    python3 bench/perf_page.py selftest        # render the committed fixture and check the page

What a run does, each stage recorded in one JSON file:
  gbench     bench/mvt_bench (Google Benchmark) pinned to one core (taskset; --cpu, "auto" takes
             the idlest), every benchmark but the threaded ones in one process, repetitions
             interleaved at random (--benchmark_enable_random_interleaving), medians; --passes
             such processes one after the other. Ours and the peers run in the same process.
  threads    the threaded benchmarks (SM2KeptThreads_*) on 1, 4 and 8 threads (--threads), on cores
             of their own (as many as the most threads).
  windows    bench/windows/mvt_bench_windows: Linux, Windows x86-64 (wine64) and Windows i686
             (wine), one after the other in alternating order, --pairs times, pinned.
  arch       bench/arch/mvt_arch_timing: x86-64 and i686 Linux (gcc -m32), x86-64 and i686
             under Wine, alternating, twice.
  callgrind  instructions per call of the SM2 operations (valgrind --tool=callgrind on
             mvt_arch_timing), from two runs of different lengths, so that set-up cancels.
  aarch64    instructions per call on aarch64 (mvt_arch_timing under qemu-aarch64, counted
             from qemu's translation log and execution trace), with and without the SM3/SM4
             instructions: under an emulator only the work means something, not the time.
The JSON holds the machine (CPU model and flags, kernel, compilers, peer versions), the
settings, the commit, the command line and every stage's medians; the renderer reads nothing else.
--crypto-mb DIR builds the Linux bench with Intel's crypto_mb from an outside build (its install
prefix) as one more peer of the SM2 and SM3 batches; nothing of it enters this tree.

Names (the rule every benchmark name follows, so that new ones find their place):
  A name is a family word, then parts joined by "_" and "/". One part names the
  implementation: a whole part (case aside: "_ours", "/openssl", "_OpenSSL") or a
  CamelCase word inside a part ("Sm4Ours", "Sm4OpenSSL"), never the family word at the
  start. The tokens: ours; the peers openssl, gcrypt, gmssl, cryptomb; our other ways to
  the same work, core (the core calls under a text call), facade (our one-shot text call
  beside a kept key) and single (n one-shot calls beside a batch). The name with every
  token removed is the operation: BM_Sm4Ours/ecb_enc_ours/16 and BM_Sm4OpenSSL/ecb_enc_openssl/16
  are both BM_Sm4/ecb_enc/16, so they pair. A ratio is the other's time over ours
  (2.0x: ours takes half the time). A name without a token is ours alone. The tables
  of the page name the operations they show (TABLES in perfpage/tables.py); every benchmark that no
  table shows goes to the page's "Other figures" table, so a new benchmark is on the
  page as soon as it runs, and moves into a table of its own when one names it.

The page's prose is bench/performance.md.in; see its first lines for the placeholders. The
code: perfpage/names.py (the rule above), record.py (building, running, the JSON),
figures.py (the run read back), tables.py (TABLES: what each table shows), page.py.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from perfpage.common import DEFAULT_JSON, DEFAULT_PAGE, DEFAULT_PLOT, FIXTURE, ROOT, TEMPLATE  # noqa: E402
from perfpage.page import render, selftest  # noqa: E402
from perfpage.record import BUILDS, STAGES, run  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    for name in ("run", "all"):
        p = sub.add_parser(name)
        p.add_argument("--quick", action="store_true", help="a smoke test of a few minutes")
        p.add_argument("--cpu", default="auto", help="the core to pin to (default: the idlest)")
        p.add_argument("--threads", default="1,4,8",
                       help="thread counts of the threaded benchmarks (on as many cores as the largest)")
        p.add_argument("--thread-cpus", default="auto", help="cores for them (default: the idlest)")
        p.add_argument("--passes", type=int, help="mvt_bench processes (default 3, quick 1)")
        p.add_argument("--reps", type=int, help="interleaved repetitions per pass (default 5)")
        p.add_argument("--pairs", type=int, help="rounds of the Windows runs (default 5)")
        p.add_argument("--skip", default="", help=f"stages to leave out, of {','.join(STAGES)}")
        p.add_argument("--build-root", default=os.path.join(ROOT, "build", "perf"))
        for b in BUILDS:
            p.add_argument(f"--{b}-build", help=f"an existing {b} build directory (not rebuilt)")
        p.add_argument("--no-build", action="store_true", help="use the build directories as they are")
        p.add_argument("--crypto-mb", metavar="DIR",
                       help="the install prefix of an outside crypto_mb build, benchmarked beside ours")
        p.add_argument("--cmake-arg", action="append", default=[], help="another option for the Linux build")
        p.add_argument("--jobs", type=int, default=6)
        p.add_argument("--json", default=DEFAULT_JSON)
        if name == "all":
            p.add_argument("--out", default=DEFAULT_PAGE)
            p.add_argument("--template", default=TEMPLATE)
            p.add_argument("--plot", default=DEFAULT_PLOT)
    p = sub.add_parser("render")
    p.add_argument("--json", default=DEFAULT_JSON)
    p.add_argument("--template", default=TEMPLATE)
    p.add_argument("--out", default=DEFAULT_PAGE)
    p.add_argument("--plot", default=DEFAULT_PLOT, help="the throughput plot to draw ('' for none)")
    p = sub.add_parser("selftest")
    p.add_argument("--fixture", default=FIXTURE)
    p.add_argument("--template", default=TEMPLATE)
    args = ap.parse_args()
    if args.cmd == "run":
        return run(args)
    if args.cmd == "all":
        rc = run(args)
        return render(args) or rc
    if args.cmd == "render":
        return render(args)
    return selftest(args)


if __name__ == "__main__":
    sys.exit(main())
