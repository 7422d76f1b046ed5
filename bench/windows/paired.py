#!/usr/bin/env python3
"""Pairs the Linux and the Windows x86-64 builds of mvt_bench_windows.

Runs the two programs one after the other, in alternating order, --pairs
times (the Windows one under wine64), each pinned to the same core, and
prints per operation the median over the runs of our medians on each side
and their ratio Windows / Linux (1.00: the same speed; above: Windows slower).

  python3 bench/windows/paired.py \\
      --linux build/linux-release/bench/windows/mvt_bench_windows \\
      --windows build/mingw64/bench/windows/mvt_bench_windows.exe [--pairs 5] [--cpu 2] \\
      [--i686 build/mingw32/bench/windows/mvt_bench_windows.exe]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile


def run(cmd, env):
    with tempfile.NamedTemporaryFile(suffix='.tsv', delete=False) as f:
        path = f.name
    try:
        subprocess.run(cmd + ['--tsv', path], env=env, check=True, stdout=subprocess.DEVNULL)
        rows = {}
        with open(path) as f:
            for line in f:
                op, impl, med, *_ = line.rstrip('\n').split('\t')
                rows[(op, impl)] = float(med)
        return rows
    finally:
        os.unlink(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--linux', required=True)
    ap.add_argument('--windows', required=True)
    ap.add_argument('--pairs', type=int, default=5)
    ap.add_argument('--cpu', default='2')
    ap.add_argument('--rounds', default='7')
    ap.add_argument('--min-time', default='0.05')
    ap.add_argument('--filter')
    ap.add_argument('--i686')
    ap.add_argument('--wine32', default='wine')
    ap.add_argument('--wine', default='/usr/lib/wine/wine64' if os.path.exists('/usr/lib/wine/wine64') else 'wine64')
    args = ap.parse_args()

    common = ['--rounds', args.rounds, '--min-time', args.min_time] + (['--filter', args.filter] if args.filter else [])
    env = dict(os.environ, WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=')
    env.setdefault('WINEPREFIX', os.path.join(os.path.dirname(os.path.abspath(args.windows)), 'wineprefix'))
    sides = {
        'linux': ['taskset', '-c', args.cpu, args.linux] + common,
        'windows': ['taskset', '-c', args.cpu, args.wine, args.windows] + common,
    }
    if args.i686:
        sides['i686'] = ['taskset', '-c', args.cpu, args.wine32, args.i686] + common
    results = {side: [] for side in sides}
    for i in range(args.pairs):
        order = list(sides) if i % 2 == 0 else list(reversed(sides))
        for side in order:
            results[side].append(run(sides[side], env))
        print(f'pair {i + 1}/{args.pairs} done', file=sys.stderr)

    def med(side, op, impl):
        return statistics.median(r[(op, impl)] for r in results[side])

    # Columns: ours on each side and their ratio, then libgcrypt on each side
    # over ours on the same side (peer / ours: 2.0x means ours takes half).
    ops = [op for (op, impl) in results['linux'][0] if impl == 'ours']
    print(f'{"operation (ours)":28} {"Linux":>12} {"Windows":>12} {"Win / Linux":>12}'
          f' {"gcrypt/ours Linux":>18} {"gcrypt/ours Win":>16}' + (f' {"i686":>12} {"gcrypt/ours i686":>17}' if args.i686 else ''))
    for op in ops:
        lin, win = med('linux', op, 'ours'), med('windows', op, 'ours')
        has_peer = (op, 'gcrypt') in results['linux'][0]
        peer = ['-', '-']
        if has_peer:
            peer = [f'{med("linux", op, "gcrypt") / lin:.2f}x', f'{med("windows", op, "gcrypt") / win:.2f}x']
        line = f'{op:28} {lin / 1e3:10.2f}us {win / 1e3:10.2f}us {win / lin:11.3f}x {peer[0]:>18} {peer[1]:>16}'
        if args.i686:
            i686 = med('i686', op, 'ours')
            ratio = f'{med("i686", op, "gcrypt") / i686:.2f}x' if has_peer else '-'
            line += f' {i686 / 1e3:10.2f}us {ratio:>17}'
        print(line)


if __name__ == '__main__':
    main()
