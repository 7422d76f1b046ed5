#!/usr/bin/env python3
"""Runs the benchmarks and writes docs/performance.md from one recorded run.

    python3 bench/perf_page.py all             # build, run (about half an hour), record, render
    python3 bench/perf_page.py all --quick     # the same in a few minutes: a smoke test, not figures
    python3 bench/perf_page.py run  [options]  # build and run only: docs/performance.json
    python3 bench/perf_page.py render          # docs/performance.md (and the plot) from the JSON
    python3 bench/perf_page.py selftest        # render the committed fixture and check the page

What a run does, each stage recorded in one JSON file:
  gbench     bench/mvt_bench (Google Benchmark) pinned to one core (taskset; --cpu, "auto" takes
             the idlest), every benchmark but the threaded ones in one process, repetitions
             interleaved at random (--benchmark_enable_random_interleaving), medians; --passes
             such processes one after the other. Ours and the peers run in the same process.
  threads    the threaded benchmarks (SM2KeptThreads_*) on --threads cores of their own.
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
settings, the commit and every stage's medians; the renderer reads nothing else.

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
  of the page name the operations they show (TABLES below); every benchmark that no
  table shows goes to the page's "Other figures" table, so a new benchmark is on the
  page as soon as it runs, and moves into a table of its own when one names it.

The page's prose is bench/performance.md.in; see its first lines for the placeholders.
"""
import argparse
import datetime
import fnmatch
import importlib.util
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "bench")
DEFAULT_JSON = os.path.join(ROOT, "docs", "performance.json")
DEFAULT_PAGE = os.path.join(ROOT, "docs", "performance.md")
DEFAULT_PLOT = os.path.join(ROOT, "docs", "throughput.png")
TEMPLATE = os.path.join(BENCH, "performance.md.in")
FIXTURE = os.path.join(BENCH, "testdata", "perf_fixture.json")

# ---------------------------------------------------------------------------
# Names
# ---------------------------------------------------------------------------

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


# ---------------------------------------------------------------------------
# Running
# ---------------------------------------------------------------------------

FULL = dict(passes=3, reps=5, min_time=0.1, thread_min_time=0.5, pairs=5, win_rounds=7, win_min_time=0.05, arch_passes=2,
            arch_rounds=5, calls=(127, 383), aarch64_ops="all")
QUICK = dict(passes=1, reps=2, min_time=0.01, thread_min_time=0.01, pairs=1, win_rounds=2, win_min_time=0.01, arch_passes=1,
             arch_rounds=1, calls=(1, 3), aarch64_ops="quick")
STAGES = ("gbench", "threads", "windows", "arch", "callgrind", "aarch64")


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, text=True, **kw)


def out_of(cmd):
    try:
        return subprocess.run(cmd, text=True, capture_output=True, timeout=60).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return ""


def log(msg):
    print(f"[perf_page {time.strftime('%H:%M:%S')}] {msg}", file=sys.stderr, flush=True)


def cpu_idle(seconds=2.0):
    """Idle fraction of each processor over a sample."""
    def snap():
        d = {}
        with open("/proc/stat") as f:
            for line in f:
                if line.startswith("cpu") and line[3].isdigit():
                    v = [int(x) for x in line.split()[1:]]
                    d[int(line.split()[0][3:])] = (v[3] + v[4], sum(v))
        return d
    a = snap()
    time.sleep(seconds)
    b = snap()
    return {c: (b[c][0] - a[c][0]) / max(1, b[c][1] - a[c][1]) for c in a if c in b}


def pick_cpus(spec, count, idle):
    """Processors for a stage: an explicit list ("3", "4-7", "4,6") or the idlest ones."""
    if spec != "auto":
        cpus = []
        for item in spec.split(","):
            lo, _, hi = item.partition("-")
            cpus += list(range(int(lo), int(hi or lo) + 1))
        return cpus
    allowed = os.sched_getaffinity(0)
    ranked = sorted((c for c in idle if c in allowed), key=lambda c: (-idle[c], c == 0, c))
    return sorted(ranked[:count])


def cpu_list(cpus):
    return ",".join(str(c) for c in cpus)


def machine_info():
    info = {}
    with open("/proc/cpuinfo") as f:
        first = f.read().split("\n\n")[0]
    fields = dict((k.strip(), v.strip()) for k, _, v in (line.partition(":") for line in first.splitlines()))
    for key in ("model name", "vendor_id", "cpu family", "model", "stepping", "microcode", "cpu MHz", "cache size"):
        if key in fields:
            info[key.replace(" ", "_")] = fields[key]
    info["flags"] = fields.get("flags", fields.get("Features", "")).split()
    info["logical_cpus"] = os.cpu_count()
    info["kernel"] = platform.release()
    info["kernel_version"] = platform.version()
    info["machine"] = platform.machine()
    try:
        with open("/etc/os-release") as f:
            info["os"] = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line).get("PRETTY_NAME", "").strip('"')
    except OSError:
        pass
    try:
        with open("/proc/meminfo") as f:
            info["memory_kib"] = int(f.readline().split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return info


def dpkg_version(pkg):
    """The package's version (of the machine's own architecture where it has several)."""
    return (out_of(["dpkg-query", "-W", "-f=${Version}\\n", f"{pkg}:{platform_arch()}"])
            or out_of(["dpkg-query", "-W", "-f=${Version}\\n", pkg])).split("\n")[0]


def platform_arch():
    return out_of(["dpkg", "--print-architecture"]) or "amd64"


def software_info():
    first = lambda cmd: out_of(cmd).splitlines()[0] if out_of(cmd) else ""  # noqa: E731
    return {
        "gcc": first(["gcc", "--version"]),
        "mingw_x86_64": first(["x86_64-w64-mingw32-g++-posix", "--version"]),
        "mingw_i686": first(["i686-w64-mingw32-g++-posix", "--version"]),
        "wine": first(["wine", "--version"]),
        "openssl": first(["openssl", "version"]),
        "libssl3": dpkg_version("libssl3"),
        "libgcrypt": dpkg_version("libgcrypt20"),
        "libgcrypt_mingw": dpkg_version("libgcrypt-mingw-w64-dev"),
        "google_benchmark": dpkg_version("libbenchmark-dev"),
        "valgrind": first(["valgrind", "--version"]),
        "cmake": first(["cmake", "--version"]),
        "python": platform.python_version(),
    }


def git_info():
    head = out_of(["git", "-C", ROOT, "rev-parse", "HEAD"])
    dirty = bool(out_of(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"]))
    return {"commit": head, "describe": out_of(["git", "-C", ROOT, "describe", "--always", "--dirty"]), "dirty": dirty}


BUILDS = {
    # name: (configure arguments, targets)
    "linux": (["--preset", "linux-release"], ["mvt_bench", "mvt_bench_windows", "mvt_arch_timing"]),
    "mingw64": (["--preset", "mingw64"], ["mvt_bench_windows", "mvt_arch_timing"]),
    "mingw32": (["--preset", "mingw32"], ["mvt_bench_windows", "mvt_arch_timing"]),
    "i686": (["-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake",
              "-DMVT_BUILD_BENCH=OFF"], ["mvt_arch_timing"]),
    "aarch64": (["--preset", "aarch64"], ["mvt_arch_timing"]),
}


def build(args):
    dirs = {}
    for name, (configure, targets) in BUILDS.items():
        given = getattr(args, f"{name}_build")
        d = os.path.abspath(given or os.path.join(args.build_root, name))
        dirs[name] = d
        if args.no_build or given:
            continue
        log(f"building {name} in {os.path.relpath(d, ROOT)}")
        extra = list(args.cmake_arg) if name == "linux" else []
        sh(["cmake", "-S", ROOT, "-B", d] + configure + ["-DMVT_BUILD_TESTS=OFF", "-DMVT_BUILD_FUZZ=OFF",
                                                          "-DMVT_BUILD_TOOLS=OFF"] + extra,
           cwd=ROOT, stdout=subprocess.DEVNULL)
        sh(["cmake", "--build", d, "-j", str(args.jobs), "--target"] + targets, stdout=subprocess.DEVNULL)
    return dirs


def exe(dirs, build_name, rel):
    path = os.path.join(dirs[build_name], rel + (".exe" if build_name.startswith("mingw") else ""))
    if not os.path.exists(path):
        raise RuntimeError(f"{path} is missing (build {build_name} first)")
    return path


def wine_env(args):
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.setdefault("WINEPREFIX", os.path.join(os.path.abspath(args.build_root), "wineprefix"))
    return env


WINE = {"mingw64": "/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine64", "mingw32": "wine"}


def runner(build_name, path):
    return [WINE[build_name], path] if build_name in WINE else [path]


GB_KEEP = ("real_time", "cpu_time", "time_unit", "iterations", "label", "error_occurred", "error_message",
           "threads", "repetitions")
GB_DROP = ("name", "run_name", "run_type", "family_index", "per_family_instance_index", "repetition_index",
           "aggregate_name", "aggregate_unit")


def gb_rows(path):
    """The medians (with the coefficient of variation) and the errors of a Google Benchmark JSON file."""
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        row = rows.setdefault(name, {})
        if b.get("error_occurred"):
            row["error"] = b.get("error_message", "error")
            continue
        agg = b.get("aggregate_name")
        if agg == "cv":
            row["cv"] = b.get("cpu_time")
            continue
        if b.get("run_type") == "aggregate" and agg != "median":
            continue
        for k, v in b.items():
            if k in GB_DROP:
                continue
            if k in GB_KEEP:
                if k in ("real_time", "cpu_time"):
                    row[k + "_ns"] = v * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
                elif k == "label" and v:
                    row["label"] = v
            elif isinstance(v, (int, float)):
                row.setdefault("counters", {})[k] = v
    context = {k: data.get("context", {}).get(k) for k in ("num_cpus", "mhz_per_cpu", "cpu_scaling_enabled",
                                                           "library_build_type", "caches")}
    return rows, context


def run_gbench(args, s, dirs, cpus, filt, min_time=None):
    b = exe(dirs, "linux", "bench/mvt_bench")
    passes = []
    for i in range(s["passes"] if filt[0] == "-" else 1):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "run.json")
            cmd = ["taskset", "-c", cpu_list(cpus), b, f"--benchmark_filter={filt}",
                   f"--benchmark_repetitions={s['reps']}", "--benchmark_enable_random_interleaving=true",
                   "--benchmark_report_aggregates_only=true", f"--benchmark_min_time={min_time or s['min_time']}",
                   f"--benchmark_out={out}", "--benchmark_out_format=json"]
            log(f"mvt_bench pass {i + 1} of {s['passes'] if filt[0] == '-' else 1}: {cmd[4]} on CPU {cpu_list(cpus)}")
            t0 = time.time()
            with open(os.path.join(args.build_root, "mvt_bench.log"), "a") as console:
                sh(cmd, stdout=console, stderr=subprocess.STDOUT)
            rows, context = gb_rows(out)
            passes.append({"rows": rows, "seconds": round(time.time() - t0, 1), "context": context,
                           "loadavg": os.getloadavg()})
    return {"cpus": cpus, "command": cmd[3:4] + [c for c in cmd[5:] if not c.startswith("--benchmark_out=")],
            "passes": passes}


def load_module(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def run_windows(args, s, dirs, cpus):
    paired = load_module(os.path.join(BENCH, "windows", "paired.py"), "paired")
    env = wine_env(args)
    rel = "bench/windows/mvt_bench_windows"
    sides = {"linux": runner("linux", exe(dirs, "linux", rel)),
             "win64": runner("mingw64", exe(dirs, "mingw64", rel)),
             "win32": runner("mingw32", exe(dirs, "mingw32", rel))}
    common = ["--rounds", str(s["win_rounds"]), "--min-time", str(s["win_min_time"])]
    runs = {side: [] for side in sides}
    for i in range(s["pairs"]):
        for side in (list(sides) if i % 2 == 0 else list(reversed(sides))):
            log(f"mvt_bench_windows {side}, pair {i + 1}/{s['pairs']}")
            rows = paired.run(["taskset", "-c", cpu_list(cpus)] + sides[side] + common, env)
            runs[side].append([[op, impl, ns] for (op, impl), ns in rows.items()])
    return {"cpus": cpus, "pairs": s["pairs"], "rounds": s["win_rounds"], "min_time": s["win_min_time"],
            "runs": runs}


ARCH_BUILDS = (("x86_64_linux", "linux"), ("x86_64_wine", "mingw64"), ("i686_linux", "i686"), ("i686_wine", "mingw32"))


def run_arch(args, s, dirs, cpus):
    env = wine_env(args)
    progs = {side: runner(b, exe(dirs, b, "bench/arch/mvt_arch_timing")) for side, b in ARCH_BUILDS}
    passes = []
    for i in range(s["arch_passes"]):
        result = {}
        for side in (list(progs) if i % 2 == 0 else list(reversed(progs))):
            log(f"mvt_arch_timing {side}, pass {i + 1}")
            text = sh(["taskset", "-c", cpu_list(cpus)] + progs[side] + [str(s["arch_rounds"])], env=env,
                      capture_output=True).stdout
            result[side] = [[line.split()[0], float(line.split()[1])] for line in text.splitlines() if line.strip()]
        passes.append(result)
    return {"cpus": cpus, "rounds": s["arch_rounds"], "passes": passes}


CALLGRIND_FUNCTIONS = ("sign_key", "verify_key", "encrypt_key", "decrypt_key", "mvt_sm2_key_sign",
                       "mvt_sm2_key_verify", "mvt_sm2_key_encrypt", "mvt_sm2_key_decrypt", "mvt_sm2_key_new")


def run_callgrind(args, s, dirs, cpus):
    prog = exe(dirs, "linux", "bench/arch/mvt_arch_timing")
    flags = machine_info()["flags"]
    adx = "adx" in flags and "bmi2" in flags
    totals = []
    with tempfile.TemporaryDirectory() as tmp:
        for calls in s["calls"]:
            out = os.path.join(tmp, f"cg.{calls}")
            log(f"callgrind, {calls} calls of each SM2 operation")
            sh(["taskset", "-c", cpu_list(cpus), "valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", prog,
                "--calls", str(calls)] + (["--assume-adx"] if adx else []) + ["--filter", "_key", "--filter", "kept_"],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            text = sh(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out], capture_output=True).stdout
            found = {}
            for line in text.splitlines():
                m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+[^:\s]*:(\S+)", line)
                if m and m[2] in CALLGRIND_FUNCTIONS:
                    found[m[2]] = int(m[1].replace(",", ""))
            totals.append(found)
    per_call = {fn: (totals[1][fn] - totals[0][fn]) / (s["calls"][1] - s["calls"][0])
                for fn in CALLGRIND_FUNCTIONS if fn in totals[0] and fn in totals[1]}
    return {"calls": list(s["calls"]), "assume_adx": adx, "instructions_per_call": per_call,
            "valgrind": out_of(["valgrind", "--version"])}


# aarch64 runs under qemu only, where time means nothing; qemu's translation log
# (in_asm) and execution trace (exec, with chaining off) give the guest
# instructions a call executes. Per call: the difference of two runs of
# different lengths (whole batches of the nonce pool for kept_sign).
AARCH64_OPS = (("sign_key", (1, 3)), ("verify_key", (1, 3)), ("encrypt_key_32B", (1, 3)), ("decrypt_key_32B", (1, 3)),
               ("kept_sign", (127, 383)), ("kept_verify", (1, 3)), ("kept_encrypt_32B", (1, 3)),
               ("kept_decrypt_32B", (1, 3)), ("sm3_1MiB", (1, 2)), ("sm4_ecb_raw_1MiB", (1, 2)),
               ("envelope_encrypt_1MiB", (1, 2)), ("envelope_decrypt_1MiB", (1, 2)))
AARCH64_QUICK = (("sign_key", (1, 2)), ("sm4_ecb_raw_1MiB", (1, 2)))
AARCH64_CPUS = ("max", "cortex-a72")  # with the SM3/SM4 instructions, without them


def qemu_instructions(cmd):
    """Guest instructions that cmd executes under qemu (-d in_asm,exec,nochain on its standard error)."""
    sizes, total, block_pc, n = {}, 0, None, 0
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, bufsize=1 << 20)
    for line in proc.stderr:
        if line.startswith("Trace "):  # Trace N: host [cs_base/pc/flags/cflags]
            total += sizes.get(int(line.split("/", 2)[1], 16), 0)
        elif line.startswith("0x"):  # a translated instruction: 0xPC:  word  mnemonic
            if block_pc is None:
                block_pc = int(line.split(":", 1)[0], 16)
            n += 1
        elif block_pc is not None and not line.strip():
            sizes[block_pc], block_pc, n = n, None, 0
    if proc.wait() != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed")
    return total


def run_aarch64(args, s, dirs, cpus):
    prog = exe(dirs, "aarch64", "bench/arch/mvt_arch_timing")
    ops = AARCH64_OPS if s["aarch64_ops"] == "all" else AARCH64_QUICK
    result = {}
    for cpu in AARCH64_CPUS:
        for op, calls in ops:
            log(f"qemu-aarch64 -cpu {cpu}: instructions of {op}")
            counts = [qemu_instructions(["taskset", "-c", cpu_list(cpus), "qemu-aarch64", "-cpu", cpu, "-d",
                                         "in_asm,exec,nochain", prog, "--calls", str(n), "--filter", op])
                      for n in calls]
            result.setdefault(cpu, []).append([op, (counts[1] - counts[0]) / (calls[1] - calls[0])])
    return {"instructions_per_call": result, "qemu": out_of(["qemu-aarch64", "--version"]).splitlines()[0]}


def run(args):
    start = time.time()
    s = dict(QUICK if args.quick else FULL)
    for key in ("passes", "reps", "pairs"):
        if getattr(args, key) is not None:
            s[key] = getattr(args, key)
    skip = set(args.skip.split(",")) if args.skip else set()
    if skip - set(STAGES):
        raise SystemExit(f"--skip: unknown stage {sorted(skip - set(STAGES))}; stages: {', '.join(STAGES)}")
    dirs = build(args)
    idle = cpu_idle()
    main_cpus = pick_cpus(args.cpu, 1, idle)
    data = {
        "schema": 1,
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "git": git_info(),
        "argv": ["python3", "bench/perf_page.py"] + sys.argv[1:],
        "quick": bool(args.quick),
        "settings": s,
        "machine": machine_info(),
        "software": software_info(),
        "idle_at_start": {str(c): round(idle[c], 3) for c in sorted(idle)},
        "loadavg_at_start": os.getloadavg(),
        "stages": {},
    }
    log(f"pinned to CPU {cpu_list(main_cpus)} (idle {idle.get(main_cpus[0], 0):.0%} over the sample)")
    failed = []
    for stage in STAGES:
        if stage in skip:
            data["stages"][stage] = {"skipped": "left out by --skip"}
            continue
        t0 = time.time()
        try:
            if stage == "gbench":
                result = run_gbench(args, s, dirs, main_cpus, "-SM2KeptThreads")
            elif stage == "threads":
                idle_now = cpu_idle(1.0)
                threads = pick_cpus(args.thread_cpus, args.threads, idle_now)
                result = run_gbench(args, s, dirs, threads, f"^SM2KeptThreads_.*threads:(1|{args.threads})$",
                                    s["thread_min_time"])
                result["idle_at_start"] = {str(c): round(idle_now.get(c, 0), 3) for c in threads}
            elif stage == "windows":
                result = run_windows(args, s, dirs, main_cpus)
            elif stage == "arch":
                result = run_arch(args, s, dirs, main_cpus)
            elif stage == "callgrind":
                result = run_callgrind(args, s, dirs, main_cpus)
            else:
                result = run_aarch64(args, s, dirs, main_cpus)
        except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
            log(f"stage {stage} failed: {e}")
            result = {"error": str(e)}
            failed.append(stage)
        result["seconds"] = round(time.time() - t0, 1)
        data["stages"][stage] = result
    data["loadavg_at_end"] = os.getloadavg()
    data["seconds"] = round(time.time() - start, 1)
    os.makedirs(os.path.dirname(os.path.abspath(args.json)), exist_ok=True)
    with open(args.json, "w") as f:
        json.dump(data, f, indent=1, sort_keys=True)
        f.write("\n")
    log(f"wrote {os.path.relpath(args.json, ROOT)} after {data['seconds'] / 60:.1f} minutes")
    if failed:
        log(f"failed stages: {', '.join(failed)}")
    return 1 if failed else 0


# ---------------------------------------------------------------------------
# Reading a run
# ---------------------------------------------------------------------------


def median(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None


class Run:
    """The figures of one recorded run, by operation and implementation."""

    def __init__(self, data):
        self.data = data
        self.stages = data.get("stages", {})
        self.passes = self._passes("gbench") + self._passes("threads")
        self.npasses = len(self._passes("gbench"))
        self.index = {}  # op -> impl -> [row of each pass or None]
        names = []
        for p in self.passes:
            names += [n for n in p["rows"] if n not in names]
        for name in names:
            op, impl = split_name(name)
            self.index.setdefault(op, {})[impl] = [p["rows"].get(name) for p in self.passes]
        self.used = set()

    def _passes(self, stage):
        return self.stages.get(stage, {}).get("passes", [])

    def rows(self, op, impl):
        return [r for r in self.index.get(op, {}).get(impl, []) if r is not None]

    def has(self, op, impl):
        return any("error" not in r for r in self.rows(op, impl))

    def error(self, op, impl):
        errs = [r["error"] for r in self.rows(op, impl) if "error" in r]
        return errs[0] if errs and not self.has(op, impl) else None

    def pick(self, ops, impl):
        """The first of the candidate operations that has figures (a list: the best level first)."""
        ops = [ops] if isinstance(ops, str) else ops
        for op in ops:
            if self.has(op, impl):
                return op
        return ops[0]

    def per_pass(self, op, impl, what):
        vals = []
        for r in self.index.get(op, {}).get(impl, []):
            vals.append(None if r is None or "error" in r else metric(r, what))
        return vals

    def value(self, op, impl, what="time"):
        self.used.add((op, impl))
        return median(self.per_pass(op, impl, what))

    def ratio(self, op, peer, base="ours", peer_op=None, what="time"):
        """Median and range over the passes of the peer's time over ours (paired pass by pass)."""
        self.used.update({(op, base), (peer_op or op, peer)})
        ours = self.per_pass(op, base, what)
        theirs = self.per_pass(peer_op or op, peer, what)
        rs = [t / o for o, t in zip(ours, theirs) if o and t]
        if what != "time":
            rs = [1 / r for r in rs]
        return (median(rs), min(rs), max(rs)) if rs else None

    def counter_ratio(self, op, counter, impl="ours"):
        self.used.add((op, impl))
        rs = [r.get("counters", {}).get(counter) for r in self.rows(op, impl) if "error" not in r]
        rs = [x for x in rs if x]
        return (median(rs), min(rs), max(rs)) if rs else None


def metric(row, what):
    if what == "time":
        return row.get("cpu_time_ns")
    if what == "real":
        return row.get("real_time_ns")
    if what == "rate":
        return row.get("counters", {}).get("bytes_per_second")
    if what == "items":
        return row.get("counters", {}).get("items_per_second")
    return row.get("counters", {}).get(what)


# ---------------------------------------------------------------------------
# Formatting
# ---------------------------------------------------------------------------


def sig3(x):
    if x >= 100:
        return f"{x:.0f}"
    if x >= 10:
        return f"{x:.1f}"
    return f"{x:.2f}"


def fmt_time(ns):
    if ns is None:
        return "–"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{sig3(ns / scale)} {unit}"
    return f"{sig3(ns)} ns"


def fmt_rate(bps):
    if bps is None:
        return "–"
    return f"{sig3(bps / 1e9)} GB/s" if bps >= 1e10 else f"{sig3(bps / 1e6)} MB/s"


def fmt_items(ips):
    return "–" if ips is None else f"{sig3(ips / 1e3)} k/s"


def fmt_ratio(r, with_range=True):
    if r is None:
        return "–"
    mid, lo, hi = r
    text = f"{sig3(mid)}×"
    if with_range and sig3(lo) != sig3(hi):
        text += f" ({sig3(lo)}–{sig3(hi)})"
    return text


def fmt_count(n):
    if n is None:
        return "–"
    return f"{sig3(n / 1e6)} M" if n >= 1e6 else f"{sig3(n / 1e3)} k"


def md_table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


# ---------------------------------------------------------------------------
# The tables
# ---------------------------------------------------------------------------
# A cell is a function of the Run giving its text; ratio cells also name the
# comparison, which the summary collects (peer ratios only).


class Ctx:
    def __init__(self, run):
        self.run = run
        self.pairs = []  # (row id, label, area, peer name, ratio, in summary)


def val(op, impl="ours", what="time", per=1):
    def cell(ctx, row):
        o = ctx.run.pick(op, impl)
        v = ctx.run.value(o, impl, what)
        if v is None:
            err = ctx.run.error(o, impl)
            return "not on this processor" if err and "not available" in err else "–"
        v = v / per
        return {"time": fmt_time, "real": fmt_time, "rate": fmt_rate, "items": fmt_items}[what](v)
    return cell


def ratio(op, peer, base="ours", peer_op=None, what="time", summary=True, invert=False):
    def cell(ctx, row):
        o = ctx.run.pick(op, base)
        r = ctx.run.ratio(o, peer, base, peer_op, what)
        if r and invert:
            r = (1 / r[0], 1 / r[2], 1 / r[1])
        if r and peer in PEERS:
            ctx.pairs.append((row["id"], row["label"], row.get("area"), PEERS[peer], r, summary and row.get("summary", True)))
        return fmt_ratio(r)
    return cell


def counter(op, name, peer, impl="ours"):
    """A ratio that the benchmark measured itself (its peer beside it, not interleaved): marked †."""
    def cell(ctx, row):
        r = ctx.run.counter_ratio(op, name, impl)
        if r and peer in PEERS:
            ctx.pairs.append((row["id"], row["label"], row.get("area"), PEERS[peer], r, row.get("summary", True)))
        return fmt_ratio(r) + ("†" if r else "")
    return cell


def text(s):
    return lambda ctx, row: s


def instructions(fn, other=None):
    def cell(ctx, row):
        cg = ctx.run.stages.get("callgrind", {}).get("instructions_per_call", {})
        if fn not in cg:
            return "–"
        if other is None:
            return fmt_count(cg[fn])
        if other not in cg:
            return "–"
        return f"{fmt_count(cg[fn])} / {fmt_count(cg[other])} = {sig3(cg[fn] / cg[other])}×"
    return cell


def row(rid, label, cells, **meta):
    return dict(id=rid, label=label, cells=cells, **meta)


def peer_row(rid, label, op, show="time", area=None, summary=True, peers=("openssl", "gcrypt"), peer_ops=None):
    peer_ops = peer_ops or {}
    cells = [val(op, "ours", show)]
    cells += [val(peer_ops.get(p, op), p, show) for p in peers]
    cells += [ratio(op, p, peer_op=peer_ops.get(p)) for p in peers]
    return row(rid, label, cells, area=area, summary=summary)


PEER_HEADER = ["operation", "ours", "OpenSSL", "libgcrypt", "vs OpenSSL", "vs libgcrypt"]
MIB = "1048576"
SM4_AREAS = {"ecb_enc": "SM4-ECB, 1 MiB", "ecb_dec": "SM4-ECB, 1 MiB", "cbc_dec": "SM4-CBC decryption, 1 MiB",
             "cbc_enc": "SM4-CBC encryption, 1 MiB"}
SM4_MODES = (("ecb_enc", "ECB encrypt"), ("ecb_dec", "ECB decrypt"), ("cbc_dec", "CBC decrypt"),
             ("cbc_enc", "CBC encrypt"))
SM4_LEVELS = (("gfni_avx512", "`gfni_avx512`"), ("gfni_avx2", "`gfni_avx2`"), ("vaes_avx2", "`vaes_avx2`"),
              ("aesni", "`aesni`"), ("reference", "`portable`"))
BASE64_LEVELS = (("3", "AVX-512 VBMI"), ("2", "AVX2"), ("1", "SSSE3"), ("0", "portable"))


def sm4_table():
    rows = []
    for mode, label in SM4_MODES:
        area = SM4_AREAS[mode]
        rows.append(peer_row(f"sm4.{mode}", f"SM4-{label}, 1 MiB", f"BM_Sm4/{mode}/{MIB}", "rate", area))
    for mode, label in SM4_MODES:
        rows.append(peer_row(f"sm4.{mode}.16", f"SM4-{label}, 16 bytes", f"BM_Sm4/{mode}/16", "time",
                             "SM4, 16 bytes (one call)"))
    return PEER_HEADER, rows


def sm4_levels_table():
    rows = [row("sm4.levels.best", "the processor's choice", [val(f"BM_Sm4Blocks/{m}_blocks/{MIB}", "ours", "rate")
                                                              for m, _ in SM4_MODES])]
    for lvl, label in SM4_LEVELS:
        rows.append(row(f"sm4.levels.{lvl}", label,
                        [val(f"BM_Sm4Blocks/{m}_{lvl}_blocks/{MIB}", "ours", "rate") for m, _ in SM4_MODES]))
    return ["level"] + [label for _, label in SM4_MODES], rows


def base64_table():
    def best(direction):
        return [f"BM_Base64{direction}/{lvl}" for lvl, _ in BASE64_LEVELS]
    rows = [row("base64.best", "the best level here", [
        val(best("Encode"), "ours", "rate"), ratio(best("Encode"), "openssl", peer_op="BM_Base64Encode"),
        val(best("Decode"), "ours", "rate"), ratio(best("Decode"), "openssl", peer_op="BM_Base64Decode")],
        area="Base64, 1 MiB")]
    for lvl, label in BASE64_LEVELS:
        rows.append(row(f"base64.{lvl}", label, [
            val(f"BM_Base64Encode/{lvl}", "ours", "rate"),
            ratio(f"BM_Base64Encode/{lvl}", "openssl", peer_op="BM_Base64Encode", summary=False),
            val(f"BM_Base64Decode/{lvl}", "ours", "rate"),
            ratio(f"BM_Base64Decode/{lvl}", "openssl", peer_op="BM_Base64Decode", summary=False)]))
    rows.append(row("base64.openssl", "OpenSSL (`EVP_EncodeBlock`, `EVP_DecodeBlock`)", [
        val("BM_Base64Encode", "openssl", "rate"), text(""), val("BM_Base64Decode", "openssl", "rate"), text("")]))
    return ["level", "encode", "vs OpenSSL", "decode (validation included)", "vs OpenSSL"], rows


def envelope_table():
    rows = []
    for op, label, size, show in (("Facade_EnvelopeEncrypt", "`gm_ecb_encrypt_key`", MIB, "rate"),
                                  ("Facade_EnvelopeDecrypt", "`gm_ecb_decrypt_key`", MIB, "rate"),
                                  ("Facade_EnvelopeEncrypt", "`gm_ecb_encrypt_key`", "16", "time"),
                                  ("Facade_EnvelopeDecrypt", "`gm_ecb_decrypt_key`", "16", "time")):
        key = f"{op}/{size}"
        area = "the envelope, 1 MiB" if size == MIB else "the envelope, 16 bytes"
        rows.append(row(f"envelope.{op[14:].lower()}.{size}", f"{label}, {'1 MiB' if size == MIB else '16 bytes'}",
                        [val(key, "ours", show), val(key, "openssl", show), ratio(key, "openssl"),
                         counter(key, "vs_gcrypt", "gcrypt")], area=area))
    for op, label, mode in (("Facade_Sm4CbcKeyEncrypt1MiB", "`sm4_cbc_encrypt_key`, 1 MiB", "cbc_enc"),
                            ("Facade_Sm4CbcKeyDecrypt1MiB", "`sm4_cbc_decrypt_key`, 1 MiB", "cbc_dec")):
        rows.append(row(f"sm4text.{op[16:-4].lower()}", label,
                        [val(op, "ours", "rate"), text(""), counter(op, "vs_openssl", "openssl"),
                         counter(op, "vs_gcrypt", "gcrypt")], area=SM4_AREAS[mode]))
    return ["operation", "ours", "OpenSSL", "vs OpenSSL", "vs libgcrypt"], rows


def sm3_table():
    rows = [peer_row("sm3.16", "SM3, 16 bytes", "bm_sm3/16", "time", "SM3, short messages (16 and 210 bytes)"),
            peer_row("sm3.210", "SM3, 210 bytes (the input of Z)", "bm_sm3/210", "time",
                     "SM3, short messages (16 and 210 bytes)"),
            peer_row("sm3.1m", "SM3, 1 MiB", f"bm_sm3/{MIB}", "rate", "SM3, 1 MiB"),
            peer_row("hmac.1k", "HMAC-SM3, 1 KiB (key set-up included)", "bm_hmac_sm3", "time", "HMAC-SM3, 1 KiB")]
    return PEER_HEADER, rows


SM2_FIXED = "SM2 k·G, key generation, signature"
SM2_VARIABLE = "SM2 k·P, s·G + t·P, verification, encryption, decryption"


def curve_table():
    rows = [peer_row("curve.base_mul", "k·G (fixed base)", "BM_curve_base_mul", area=SM2_FIXED),
            peer_row("curve.keygen_point", "k·G with affine output (the key-generation point)",
                     "BM_curve_keygen_point", area=SM2_FIXED),
            peer_row("curve.point_mul", "k·P (variable base)", "BM_curve_point_mul", area=SM2_VARIABLE),
            peer_row("curve.joint_mul", "s·G + t·P (public data)", "BM_curve_joint_mul", area=SM2_VARIABLE),
            row("curve.point_mul_kept", "k·P from a kept key's tables",
                [val("BM_curve_point_mul_kept"), text(""), text(""), text(""), text("")]),
            row("curve.joint_mul_kept", "s·G + t·P from a kept key's tables",
                [val("BM_curve_joint_mul_kept"), text(""), text(""), text(""), text("")])]
    return PEER_HEADER, rows


def sm2_table():
    rows = [peer_row("sm2.keygen", "`ZelvoSM2KeyGen`", "SM2_KeyGen", area=SM2_FIXED),
            peer_row("sm2.sign", "`ZelvoSM2Sign` (32-byte e)", "SM2_Sign", area=SM2_FIXED),
            peer_row("sm2.verify", "`ZelvoSM2Verify`", "SM2_Verify", area=SM2_VARIABLE),
            peer_row("sm2.encrypt", "`ZelvoSM2Encrypt`, 32 bytes", "SM2_Encrypt32", area=SM2_VARIABLE),
            peer_row("sm2.decrypt", "`ZelvoSM2Decrypt`, 32 bytes", "SM2_Decrypt32", area=SM2_VARIABLE),
            row("sm2.keyx", "whole key agreement with confirmation (both parties)",
                [val("SM2_KeyExchange"), text("–"), val("SM2_KeyExchange", "gcrypt"), text("–"),
                 ratio("SM2_KeyExchange", "gcrypt")], area="SM2 key agreement (both parties)"),
            row("sm2.ecdh_openssl", "for scale: OpenSSL's plain ECDH on the curve, two parties (half the point work)",
                [text(""), val("SM2curve_ECDH_two_parties", "openssl"), text(""), text(""), text("")])]
    return PEER_HEADER, rows


def facade_table():
    rows = []
    for op, label, core in (("Facade_Sign32", "`sign_key1`", "`sm3_e` + `ZelvoSM2Sign`"),
                            ("Facade_Verify32", "`verify_key1`", "`sm3_e` + `ZelvoSM2Verify`"),
                            ("Facade_Encrypt32", "`encrypt_key`", "`ZelvoSM2Encrypt`"),
                            ("Facade_Decrypt32", "`decrypt_key`", "`ZelvoSM2Decrypt`")):
        rows.append(row(f"facade.{op[7:].lower()}", f"{label}, 32 bytes",
                        [val(op), text(core), val(op, "core"), ratio(op, "core", invert=True)]))
    return ["text call", "ours", "the core calls it wraps", "their time", "text call / core calls"], rows


def field_table():
    rows = [row("field.mul", "field product (one chain)", [val("BM_curve_fe_mul")]),
            row("field.mul4", "field product, each of four independent chains",
                [val("BM_curve_fe_mul_throughput", per=4)]),
            row("field.sqr", "field squaring (one chain)", [val("BM_curve_fe_sqr")]),
            row("field.inv", "field inversion (safegcd)", [val("BM_curve_fe_inv")]),
            row("field.scalar_inv", "inversion modulo n (safegcd)", [val("BM_curve_scalar_inverse")])]
    return ["operation", "time"], rows


def kept_table():
    rows = []
    for op, label, one_shot, fn, kept_fn in (
            ("SM2Kept_Sign32", "sign", "`sign_key`", "sign_key", "mvt_sm2_key_sign"),
            ("SM2Kept_Verify32", "verify", "`verify_key`", "verify_key", "mvt_sm2_key_verify"),
            ("SM2Kept_Encrypt32", "encrypt", "`encrypt_key`", "encrypt_key", "mvt_sm2_key_encrypt"),
            ("SM2Kept_Decrypt32", "decrypt", "`decrypt_key`", "decrypt_key", "mvt_sm2_key_decrypt")):
        rows.append(row(f"kept.{label}", f"{label}, 32-byte message",
                        [val(op), text(one_shot), val(op, "facade"), ratio(op, "facade"), instructions(fn, kept_fn),
                         ratio(op, "openssl"), ratio(op, "gcrypt")],
                        area="SM2 signature, kept key" if label == "sign" else
                        "SM2 verification, encryption, decryption, kept key"))
    rows.append(row("kept.new", "`mvt_sm2_key_new`", [val("SM2Kept_New"), text(""), text(""), text(""),
                                                      instructions("mvt_sm2_key_new"), text(""), text("")]))
    return ["operation", "kept key", "one-shot call", "its time", "kept vs one-shot",
            "instructions one-shot / kept", "kept vs OpenSSL", "kept vs libgcrypt"], rows


def threads_table(run):
    counts = sorted({int(op.rsplit(":", 1)[1]) for op in run.index if op.startswith("SM2KeptThreads_Sign32/")})
    rows = []
    for n in counts:
        op = f"SM2KeptThreads_Sign32/real_time/threads:{n}"
        rows.append(row(f"threads.{n}", f"{n} thread{'s' if n > 1 else ''}",
                        [val(op, "ours", "items"), val(op, "facade", "items"), ratio(op, "facade", what="items")]))
    return ["one key, signing on", "kept key (signatures per second in all)", "`sign_key` on as many threads",
            "kept vs `sign_key`"], rows


def sm3_batch_table(run):
    """mvt_sm3_batch beside single calls and the peers, one row per batch shape the run has."""
    def shape(op):
        nums = [int(n) for n in op.split("/")[1:] if n.isdigit()]
        return (op.split("/")[0], nums)
    ops = sorted((op for op in run.index if op.startswith(("bm_sm3_batch/", "bm_sm3_lanes8/"))), key=shape)
    if not ops:
        return None
    impls = [i for i in ("single", "openssl", "cryptomb") if any(run.has(op, i) for op in ops)]
    names = {"single": "single calls", **PEERS}
    rows = []
    for op in ops:
        family, nums = shape(op)
        label = " × ".join(str(n) for n in nums[:1]) + (f" messages of {nums[1]} bytes" if len(nums) > 1 else "")
        if family == "bm_sm3_lanes8":
            label += " (the AVX2 lanes forced)"
        cells = [val(op, "ours", "items")] + [val(op, i, "items") for i in impls]
        cells += [ratio(op, i) for i in impls]
        rows.append(row(f"sm3batch.{slug(op)}", label, cells, area="SM3 batches (`mvt_sm3_batch`)"))
    header = ["batch", "ours (messages per second)"] + [names[i] for i in impls] + [f"vs {names[i]}" for i in impls]
    return header, rows


# Windows: mvt_bench_windows. Ratios pair runs of the same pair index.
WIN_SIDES = (("linux", "Linux x86-64"), ("win64", "Windows x86-64"), ("win32", "Windows i686"))


def slug(s):
    return re.sub(r"[^a-z0-9]+", "_", s.lower()).strip("_")


def _win_rows(ops, shown, per_run, rng, ctx):
    for op in ops:
        cells = [op, shown(op, "linux"), shown(op, "win64")]
        lin, win = per_run("linux", op, "ours"), per_run("win64", op, "ours")
        cells.append(fmt_ratio(rng([b / a for a, b in zip(lin, win) if a and b])))
        for side in ("linux", "win64", "win32"):
            if side == "win32":
                cells.append(shown(op, "win32"))
            ours, peer = per_run(side, op, "ours"), per_run(side, op, "gcrypt")
            r = rng([p / o for o, p in zip(ours, peer) if o and p])
            if r:
                area = None if side == "linux" else f"{dict(WIN_SIDES)[side]}, every case (libgcrypt's MinGW-w64 build)"
                ctx.pairs.append((f"windows.{slug(op)}.{side}", f"{op}, {dict(WIN_SIDES)[side]}", area, "libgcrypt", r,
                                  side != "linux"))
            cells.append(fmt_ratio(r))
        yield cells


ARCH_LABELS = {
    "sign_key": "`sign_key`", "verify_key": "`verify_key`", "encrypt_key_32B": "`encrypt_key`, 32 bytes",
    "decrypt_key_32B": "`decrypt_key`, 32 bytes", "kept_sign": "`mvt_sm2_key_sign`",
    "kept_verify": "`mvt_sm2_key_verify`", "kept_encrypt_32B": "`mvt_sm2_key_encrypt`, 32 bytes",
    "kept_decrypt_32B": "`mvt_sm2_key_decrypt`, 32 bytes", "kept_new": "`mvt_sm2_key_new`",
    "envelope_encrypt_1MiB": "`gm_ecb_encrypt_key`, 1 MiB", "envelope_decrypt_1MiB": "`gm_ecb_decrypt_key`, 1 MiB",
    "sm3_1MiB": "SM3, 1 MiB", "sm4_ecb_raw_1MiB": "SM4-ECB mode loop, 1 MiB",
    "envelope_encrypt_16B": "`gm_ecb_encrypt_key`, 16 bytes", "envelope_decrypt_16B": "`gm_ecb_decrypt_key`, 16 bytes",
    "setkey_block_base64_16B": "key schedule + one block + Base64 of 16 bytes",
}


def arch_table(run):
    a = run.stages.get("arch", {})
    passes = [{side: dict(pairs) for side, pairs in p.items()} for p in a.get("passes", [])]
    if not passes:
        return None
    ops = []
    for p in a["passes"]:
        for pairs in p.values():
            ops += [o for o, _ in pairs if o not in ops]
    def us(side, op):
        return median([p.get(side, {}).get(op) for p in passes])
    def ratio_cell(num, den, op):
        rs = [p.get(num, {}).get(op, 0) / p[den][op] for p in passes if p.get(den, {}).get(op) and p.get(num, {}).get(op)]
        return fmt_ratio((median(rs), min(rs), max(rs))) if rs else "–"
    rows = []
    for op in ops:
        rows.append([ARCH_LABELS.get(op, f"`{op}`")] + [fmt_time(us(side, op) * 1e3 if us(side, op) else None)
                                                        for side, _ in ARCH_BUILDS]
                    + [ratio_cell("i686_linux", "x86_64_linux", op), ratio_cell("i686_wine", "x86_64_wine", op)])
    return md_table(["operation", "x86-64 Linux", "x86-64 Wine", "i686 Linux", "i686 Wine",
                     "i686 / x86-64, Linux (time)", "i686 / x86-64, Wine (time)"], rows)


CALLGRIND_OF = {"sign_key": "sign_key", "verify_key": "verify_key", "encrypt_key_32B": "encrypt_key",
               "decrypt_key_32B": "decrypt_key", "kept_sign": "mvt_sm2_key_sign", "kept_verify": "mvt_sm2_key_verify",
               "kept_encrypt_32B": "mvt_sm2_key_encrypt", "kept_decrypt_32B": "mvt_sm2_key_decrypt"}


def aarch64_table(run):
    per_cpu = {cpu: dict(pairs) for cpu, pairs in run.stages.get("aarch64", {}).get("instructions_per_call", {}).items()}
    if not per_cpu:
        return "*No figures.*"
    ops = [op for op, _ in run.stages["aarch64"]["instructions_per_call"].get(AARCH64_CPUS[0], [])]
    x86 = run.stages.get("callgrind", {}).get("instructions_per_call", {})

    def count(n, op):
        if n is None:
            return "–"
        return fmt_count(n) + (f" ({sig3(n / 2**20)} a byte)" if op.endswith("1MiB") else "")
    rows = []
    for op in ops:
        with_sm, without = per_cpu.get("max", {}).get(op), per_cpu.get("cortex-a72", {}).get(op)
        ref = x86.get(CALLGRIND_OF.get(op, ""))
        rows.append([ARCH_LABELS.get(op, f"`{op}`"), count(with_sm, op), count(without, op),
                     f"{sig3(without / with_sm)}×" if with_sm and without else "–",
                     fmt_count(ref) if ref else "–",
                     f"{sig3(with_sm / ref)}×" if ref and with_sm else "–"])
    return md_table(["operation", "aarch64, SM3/SM4 instructions (`-cpu max`)", "aarch64 without them (`cortex-a72`)",
                     "without / with", "x86-64 (callgrind)", "aarch64 / x86-64"], rows)


def other_table(run, ctx):
    rows = []
    for op in run.index:
        impls = run.index[op]
        if all((op, impl) in run.used for impl in impls):
            continue
        base = "ours" if "ours" in impls else None
        shown_vals, ratios = [], []
        for impl in sorted(impls, key=lambda i: (i != "ours", i is None, str(i))):
            name = "ours" if impl in (None, "ours") else PEERS.get(impl, OURS_OTHER.get(impl, impl))
            v = run.value(op, impl)
            err = run.error(op, impl)
            rate = run.value(op, impl, "rate")
            items = run.value(op, impl, "items")
            if v is None:
                shown_vals.append(f"{name}: {'skipped: ' + err if err else '–'}")
                continue
            extra = f", {fmt_rate(rate)}" if rate else (f", {fmt_items(items)}" if items else "")
            shown_vals.append(f"{name} {fmt_time(v)}{extra}")
            if base and impl not in ("ours", None):
                r = run.ratio(op, impl)
                if r:
                    ratios.append(f"vs {name} {fmt_ratio(r)}")
                    if impl in PEERS:
                        ctx.pairs.append((f"other.{slug(op)}.{impl}", f"`{op}`", None, PEERS[impl], r, True))
        rows.append([f"`{op}`", "; ".join(shown_vals), "; ".join(ratios) or "–"])
    if not rows:
        return "Every benchmark of this run has its place in a table above."
    return md_table(["operation", "figures (CPU time per call)", "ratios (the other's time over ours)"], rows)


TABLES = {
    "sm4": sm4_table, "sm4_levels": sm4_levels_table, "base64": base64_table, "envelope": envelope_table,
    "sm3": sm3_table, "curve": curve_table, "sm2": sm2_table, "facade": facade_table, "field": field_table,
    "kept": kept_table,
}


def render_rows(ctx, spec):
    header, rows = spec
    body = [[r["label"]] + [c(ctx, r) for c in r["cells"]] for r in rows]
    return md_table(header, body)


# ---------------------------------------------------------------------------
# The page
# ---------------------------------------------------------------------------

INTERESTING_FLAGS = ("sse2", "ssse3", "sse4_2", "aes", "pclmulqdq", "avx", "avx2", "bmi2", "adx", "sha_ni", "vaes",
                     "vpclmulqdq", "gfni", "avx512f", "avx512vl", "avx512bw", "avx512dq", "avx512vbmi", "avx512ifma",
                     "avx512_vbmi2", "hypervisor")


def processor(data):
    m = data.get("machine", {})
    flags = set(m.get("flags", []))
    shown = [f for f in INTERESTING_FLAGS if f in flags and f != "hypervisor"]
    virtual = ", virtual machine" if "hypervisor" in flags else ""
    return (f"{m.get('model_name', 'unknown processor')} (family {m.get('cpu_family', '?')}, model "
            f"{m.get('model', '?')}{virtual}; {' '.join(shown)})")


FEATURE_NAMES = (("avx512f", "AVX-512"), ("avx512ifma", "IFMA"), ("avx512vbmi", "VBMI"), ("gfni", "GFNI"),
                 ("vaes", "VAES"), ("aes", "AES-NI"), ("avx2", "AVX2"), ("adx", "ADX"))


def processor_short(data):
    m = data.get("machine", {})
    flags = set(m.get("flags", []))
    names = [n for f, n in FEATURE_NAMES if f in flags]
    if "AVX-512" in names and ("IFMA" in names or "VBMI" in names):
        extra = [n for n in ("IFMA", "VBMI") if n in names]
        names = [f"AVX-512 ({', '.join(extra)})"] + [n for n in names if n not in ("AVX-512", "IFMA", "VBMI")]
    return f"{m.get('model_name', 'an unknown processor')} with {', '.join(names) or 'no vector extensions'}"


def machine_block(data, run):
    m, sw, s = data.get("machine", {}), data.get("software", {}), data.get("settings", {})
    g = data.get("stages", {}).get("gbench", {})
    ctx0 = (g.get("passes") or [{}])[0].get("context", {})
    lines = [
        ("processor", processor(data)),
        ("logical processors", f"{m.get('logical_cpus', '?')} (the machine is shared with other work)"),
        ("clock the benchmark library read", f"{ctx0.get('mhz_per_cpu', '?')} MHz"),
        ("kernel", f"Linux {m.get('kernel', '?')} ({m.get('os', '')})"),
        ("compilers", f"{sw.get('gcc', '?')}; {sw.get('mingw_x86_64', '?')}; {sw.get('mingw_i686', '?')}"),
        ("peers", f"{sw.get('openssl', '?')} (Debian libssl3 {sw.get('libssl3', '?')}); libgcrypt "
                  f"{sw.get('libgcrypt', '?')} (MinGW-w64 build {sw.get('libgcrypt_mingw', '?')})"),
        ("tools", f"Google Benchmark {sw.get('google_benchmark', '?')}"
                  + (" (a debug build of the harness itself; the timed code is ours and the peers' release builds)"
                     if ctx0.get("library_build_type") == "debug" else "")
                  + f"; {sw.get('wine', '?')}; {sw.get('valgrind', '?')}"),
        ("run", f"{data.get('date', '?')}, commit `{data.get('git', {}).get('describe', '?')}`, "
                f"{data.get('seconds', 0) / 60:.0f} minutes, load average "
                f"{' / '.join(f'{x:.1f}' for x in data.get('loadavg_at_start', [])[:1] + data.get('loadavg_at_end', [])[:1])}"
                " at start / end"),
        ("settings", f"pinned to CPU {cpu_list(g.get('cpus', []))} ({idle_text(data.get('idle_at_start', {}), g.get('cpus', []))} "
                     f"before the run); {s.get('passes', '?')} passes of "
                     f"{s.get('reps', '?')} interleaved repetitions of at least {s.get('min_time', '?')} s"),
    ]
    text = md_table(["", "this run"], [[k, v] for k, v in lines])
    if data.get("quick"):
        text = ("**This page comes from a quick run (`--quick`): a smoke test of the script, whose figures are "
                "too short to quote.**\n\n" + text)
    return text


def idle_text(idle, cpus):
    vals = [idle.get(str(c)) for c in cpus if idle.get(str(c)) is not None]
    return f"{min(vals):.0%} idle" if vals else "idleness not recorded"


def threads_note(run):
    t = run.stages.get("threads", {})
    idle = t.get("idle_at_start", {})
    cpus = t.get("cpus", [])
    text = f"On CPUs {cpu_list(cpus)}" + (f"; the busiest of them was {idle_text(idle, cpus)} just before." if idle else ".")
    if idle and min(idle.values()) < 0.8:
        text += (" Other work had some of these cores then, so the figures of several threads say more "
                 "about that work than about ours.")
    return text


def stage_note(run, stage):
    st = run.stages.get(stage, {})
    if "skipped" in st:
        return f"*Not measured in this run ({st['skipped']}).*"
    if "error" in st:
        return f"*Not measured in this run: the stage failed ({st['error']}).*"
    return None


def summary(data, run, ctx, why):
    peers_seen = [p for p in PEERS.values() if any(x[3] == p for x in ctx.pairs)]
    areas = []
    for rid, label, area, peer, r, in_summary in ctx.pairs:
        if area and in_summary and area not in areas:
            areas.append(area)
    rows = []
    for area in areas:
        cells = [area]
        for peer in peers_seen:
            mids = [r[0] for _, _, a, p, r, s in ctx.pairs if a == area and p == peer and s]
            if not mids:
                cells.append("–")
            else:
                lo, hi = min(mids), max(mids)
                cells.append(f"{sig3(lo)}×" if sig3(lo) == sig3(hi) else f"{sig3(lo)}–{sig3(hi)}×")
        rows.append(cells)
    lose, level = [], []
    seen = set()
    for rid, label, area, peer, r, in_summary in ctx.pairs:
        if not in_summary or (rid, peer) in seen:
            continue
        seen.add((rid, peer))
        if r[0] < 0.97:
            lose.append((rid, label, peer, r))
        elif r[0] <= 1.03:
            level.append((rid, label, peer, r))

    def why_of(rid):
        for pattern, text in why.items():
            if fnmatch.fnmatchcase(rid, pattern):
                return " " + text
        return ""

    g = run.stages.get("gbench", {})
    out = [f"Measured on {processor_short(data)}, one core pinned, {data.get('date', '?')}, commit "
           f"`{data.get('git', {}).get('describe', '?')}`; ours and the peers in the same process, "
           f"{len(g.get('passes', []))} pass{'es' if len(g.get('passes', [])) != 1 else ''} of interleaved repetitions. A ratio is the peer's time over ours: "
           "2.0× means ours takes half the time; each cell gives the range over the rows of its area.", ""]
    if data.get("quick"):
        out += ["**A quick run (`--quick`): a smoke test of the script; its figures are too short to quote.**", ""]
    out.append(md_table(["where", *[f"vs {p}" for p in peers_seen]], rows))
    out.append("")
    if lose:
        out.append("**Where we lose:**")
        out.append("")
        out += [f"- {label} against {peer}: {fmt_ratio(r)}.{why_of(rid)}" for rid, label, peer, r in lose]
    else:
        out.append("**Where we lose:** nowhere in this run.")
    out.append("")
    if level:
        out.append("**Level with a peer (within 3 %):**")
        out.append("")
        out += [f"- {label} against {peer}: {fmt_ratio(r)}.{why_of(rid)}" for rid, label, peer, r in level]
        out.append("")
    return "\n".join(out).rstrip() + "\n"


PLACEHOLDER = re.compile(r"\{\{(\w+)(?: ([^}]*))?\}\}")
WHY = re.compile(r"\{\{why ([^}]+)\}\}\n(.*?)\{\{/why\}\}\n?", re.S)
COMMENT = re.compile(r"\A(<!--.*?-->\n)+", re.S)


def render_page(data, template_text, plot_name=None):
    run = Run(data)
    ctx = Ctx(run)
    why = {m[1].strip(): " ".join(m[2].split()) for m in WHY.finditer(template_text)}
    body = COMMENT.sub("", WHY.sub("", template_text))

    tables = {}
    for name, spec in TABLES.items():
        tables[name] = render_rows(ctx, spec())
    tables["threads"] = stage_note(run, "threads") or (render_rows(ctx, threads_table(run)) + "\n\n"
                                                        + threads_note(run))
    batch = sm3_batch_table(run)
    tables["sm3_batch"] = render_rows(ctx, batch) if batch else "*No batch benchmarks in this build.*"
    tables["windows"] = stage_note(run, "windows") or windows_table_text(run, ctx)
    tables["arch"] = stage_note(run, "arch") or arch_table(run) or "*No figures.*"
    tables["aarch64"] = stage_note(run, "aarch64") or aarch64_table(run)
    for key in ("sm4", "sm4_levels", "base64", "envelope", "sm3", "curve", "sm2", "facade", "field", "kept"):
        note = stage_note(run, "gbench")
        if note:
            tables[key] = note
    if stage_note(run, "callgrind"):
        tables["kept"] += "\n\n" + stage_note(run, "callgrind").replace("Not measured", "Instructions not counted")
    # Size_* benchmarks are the plot's.
    for op, impls in run.index.items():
        if op.startswith("Size_"):
            run.used.update((op, i) for i in impls)
    tables["other"] = other_table(run, ctx)

    def fill(m):
        key, arg = m[1], (m[2] or "").strip()
        if key == "table":
            if arg not in tables:
                raise SystemExit(f"template: no table named {arg!r}; tables: {', '.join(sorted(tables))}")
            return tables[arg]
        if key == "machine":
            return machine_block(data, run)
        if key == "command":
            return " ".join(data.get("argv", ["python3", "bench/perf_page.py", "all"]))
        if key == "plot":
            return f"![SM4 throughput against message size]({plot_name})" if plot_name else \
                "*(The plot is drawn when the page is rendered with matplotlib at hand.)*"
        if key == "processor":
            return processor(data)
        if key == "summary":
            return "{{summary}}"  # filled last: it collects the ratios of every table
        raise SystemExit(f"template: unknown placeholder {m[0]}")

    page = PLACEHOLDER.sub(fill, body)
    return page.replace("{{summary}}", summary(data, run, ctx, why).rstrip())


def windows_table_text(run, ctx):
    w = run.stages.get("windows", {})
    runs = w.get("runs")
    if not runs:
        return "*No figures.*"

    def per_run(side, op, impl):
        return [next((ns for o, i, ns in r if o == op and i == impl), None) for r in runs.get(side, [])]

    def rng(xs):
        xs = [x for x in xs if x]
        return (median(xs), min(xs), max(xs)) if xs else None

    def shown(op, side):
        ns = median(per_run(side, op, "ours"))
        if ns is None:
            return "–"
        size = re.search(r"(\d+) MiB", op)
        return fmt_rate(int(size[1]) * 2**20 / ns * 1e9) if size else fmt_time(ns)

    ops = []
    for r in runs.get("linux", []):
        ops += [o for o, i, _ in r if i == "ours" and o not in ops]
    return md_table(["operation (ours)", "Linux x86-64", "Windows x86-64", "Windows / Linux (time)",
                     "vs libgcrypt, Linux", "vs libgcrypt, Windows x86-64", "Windows i686",
                     "vs libgcrypt, Windows i686"], list(_win_rows(ops, shown, per_run, rng, ctx)))


def plot(data, path):
    """docs/throughput.png from the Size_* benchmarks (median over the passes)."""
    run = Run(data)
    rows = []
    for op, impls in run.index.items():
        if not op.startswith("Size_"):
            continue
        for impl in impls:
            bps = run.value(op, impl, "rate")
            if bps:
                family, _, size = op.rpartition("/")
                rows.append({"run_name": f"{family}_{impl}/{size}", "bytes_per_second": bps})
    if not rows:
        return False
    script = os.path.join(BENCH, "plot_throughput.py")
    try:
        load_module(script, "plot_throughput").plot(rows, path)
    except ImportError:
        # matplotlib may live with the system's interpreter only (Debian's python3-matplotlib).
        if not os.path.exists("/usr/bin/python3") or os.path.realpath(sys.executable) == "/usr/bin/python3":
            raise
        with tempfile.NamedTemporaryFile("w", suffix=".json") as f:
            json.dump({"benchmarks": rows}, f)
            f.flush()
            sh(["/usr/bin/python3", script, f.name, path])
    return True


def render(args):
    with open(args.json) as f:
        data = json.load(f)
    with open(args.template) as f:
        template_text = f.read()
    plot_name = None
    if args.plot:
        try:
            if plot(data, args.plot):
                plot_name = os.path.relpath(args.plot, os.path.dirname(os.path.abspath(args.out)))
        except (ImportError, subprocess.CalledProcessError) as e:
            log(f"no plot ({e})")
    page = render_page(data, template_text, plot_name)
    with open(args.out, "w") as f:
        f.write(page)
    log(f"wrote {os.path.relpath(args.out, ROOT)}")
    return 0


def selftest(args):
    """Renders the committed fixture and checks the page: the summary, every table, nothing unfilled."""
    cases = {
        "BM_Sm4Ours/ecb_enc_ours/16": ("BM_Sm4/ecb_enc/16", "ours"),
        "BM_Sm4OpenSSL/ecb_enc_openssl/16": ("BM_Sm4/ecb_enc/16", "openssl"),
        "BM_Sm4OursBlocks/cbc_dec_ours_gfni_avx2_blocks/1048576": ("BM_Sm4Blocks/cbc_dec_gfni_avx2_blocks/1048576",
                                                                   "ours"),
        "BM_Base64Decode_OpenSSL": ("BM_Base64Decode", "openssl"),
        "Facade_Sign32/core": ("Facade_Sign32", "core"),
        "SM2Kept_Sign32/facade": ("SM2Kept_Sign32", "facade"),
        "bm_sm3_batch_cryptomb/16/1024": ("bm_sm3_batch/16/1024", "cryptomb"),
        "bm_sm3_batch_single/16/1024": ("bm_sm3_batch/16/1024", "single"),
        "SM2KeptThreads_Sign32/ours/real_time/threads:4": ("SM2KeptThreads_Sign32/real_time/threads:4", "ours"),
        "BM_curve_ours_fe_mul": ("BM_curve_fe_mul", "ours"),
        "SM2Batch_Verify/GmSSL/16": ("SM2Batch_Verify/16", "gmssl"),
        "BM_curve_lanes_x8": ("BM_curve_lanes_x8", None),
    }
    failures = [f"split_name({n!r}) = {split_name(n)}, expected {want}" for n, want in cases.items()
                if split_name(n) != want]
    with open(args.fixture) as f:
        data = json.load(f)
    with open(args.template) as f:
        template_text = f.read()
    page = render_page(data, template_text)
    wanted = [m[2].strip() for m in PLACEHOLDER.finditer(WHY.sub("", template_text)) if m[1] == "table"]
    tables = len(re.findall(r"^\|---", page, re.M))
    if "## Summary" not in page or "**Where we lose" not in page:
        failures.append("the page has no summary")
    if tables < len(wanted) + 2:  # the summary's and the machine's tables besides
        failures.append(f"{tables} tables on the page for {len(wanted)} table placeholders")
    if "{{" in page or "}}" in page:
        failures.append("a placeholder was left unfilled")
    if "SM2Batch_Verify/16" not in page:
        failures.append("a benchmark that no table places is missing from the other figures")
    if len(page.splitlines()[: page.splitlines().index("## Summary") + 1]) > 12:
        failures.append("the summary does not open the page")
    for f_ in failures:
        print("perf_page selftest:", f_, file=sys.stderr)
    if not failures:
        print(f"perf_page selftest: the page renders ({len(page.splitlines())} lines, {tables} tables)")
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    for name in ("run", "all"):
        p = sub.add_parser(name)
        p.add_argument("--quick", action="store_true", help="a smoke test of a few minutes")
        p.add_argument("--cpu", default="auto", help="the core to pin to (default: the idlest)")
        p.add_argument("--threads", type=int, default=4, choices=(4, 8), help="threads of the threaded benchmarks")
        p.add_argument("--thread-cpus", default="auto", help="cores for them (default: the idlest)")
        p.add_argument("--passes", type=int, help="mvt_bench processes (default 3, quick 1)")
        p.add_argument("--reps", type=int, help="interleaved repetitions per pass (default 5)")
        p.add_argument("--pairs", type=int, help="rounds of the Windows runs (default 5)")
        p.add_argument("--skip", default="", help=f"stages to leave out, of {','.join(STAGES)}")
        p.add_argument("--build-root", default=os.path.join(ROOT, "build", "perf"))
        for b in BUILDS:
            p.add_argument(f"--{b}-build", help=f"an existing {b} build directory (not rebuilt)")
        p.add_argument("--no-build", action="store_true", help="use the build directories as they are")
        p.add_argument("--cmake-arg", action="append", default=[],
                       help="for the Linux build, e.g. -DMVT_CRYPTO_MB_DIR=/opt/crypto_mb")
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
