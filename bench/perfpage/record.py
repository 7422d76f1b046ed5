"""Building, running the benchmarks and recording the run in one JSON file."""
import datetime
import json
import os
import platform
import re
import subprocess
import sys
import tempfile
import time

from .common import BENCH, ROOT, cpu_list, load_module, log, out_of, sh


FULL = dict(passes=3, reps=5, min_time=0.1, thread_min_time=0.5, pairs=5, win_rounds=7, win_min_time=0.05,
            arch_passes=2, arch_rounds=5, calls=(127, 383), aarch64_ops="all")
QUICK = dict(passes=1, reps=2, min_time=0.01, thread_min_time=0.01, pairs=1, win_rounds=2, win_min_time=0.01,
             arch_passes=1, arch_rounds=1, calls=(1, 3), aarch64_ops="quick")
STAGES = ("gbench", "threads", "windows", "arch", "callgrind", "aarch64")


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


def crypto_mb_version(prefix):
    """The version of an outside crypto_mb build, from its installed version.h."""
    try:
        with open(os.path.join(prefix, "include", "crypto_mb", "version.h")) as f:
            text = f.read()
    except OSError:
        return ""
    parts = [re.search(rf"#define\s+MBX_VER_{k}\s+(\d+)", text) for k in ("MAJOR", "MINOR", "REV")]
    return ".".join(m[1] for m in parts) if all(parts) else ""


def git_info():
    head = out_of(["git", "-C", ROOT, "rev-parse", "HEAD"])
    dirty = bool(out_of(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"]))
    return {"commit": head, "describe": out_of(["git", "-C", ROOT, "describe", "--always", "--dirty"]), "dirty": dirty}


BUILDS = {
    # name: (configure arguments, targets); the stages that need each are in NEEDS
    "linux": (["--preset", "linux-release"], ["mvt_bench", "mvt_bench_windows", "mvt_arch_timing"]),
    "mingw64": (["--preset", "mingw64"], ["mvt_bench_windows", "mvt_arch_timing"]),
    "mingw32": (["--preset", "mingw32"], ["mvt_bench_windows", "mvt_arch_timing"]),
    "i686": (["-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake",
              "-DMVT_BUILD_BENCH=OFF"], ["mvt_arch_timing"]),
    "aarch64": (["--preset", "aarch64"], ["mvt_arch_timing"]),
}
NEEDS = {"linux": ("gbench", "threads", "windows", "arch", "callgrind"), "mingw64": ("windows", "arch"),
         "mingw32": ("windows", "arch"), "i686": ("arch",), "aarch64": ("aarch64",)}


def portable(arg):
    """arg with this tree's paths made relative to it and any other absolute path written DIR,
    so that a record names no directory of the machine that made it."""
    def one(m):
        path = m.group(0)
        return os.path.relpath(path, ROOT) if path == ROOT or path.startswith(ROOT + os.sep) else "DIR"
    return re.sub(r"(?:(?<==)|^)/\S*", one, arg)


def crypto_mb_dir(args):
    """The crypto_mb build the Linux bench links: --crypto-mb, or the option among --cmake-arg."""
    if args.crypto_mb:
        return os.path.abspath(args.crypto_mb)
    given = [a.split("=", 1)[1] for a in args.cmake_arg if a.startswith("-DMVT_CRYPTO_MB_DIR")]
    return given[-1] if given else ""


def linux_cmake_args(args):
    """The extra configure arguments of the Linux build. The crypto_mb option is always set (empty
    without --crypto-mb), so that a build tree reused from an earlier run does not keep another's."""
    extra = [a for a in args.cmake_arg if not a.startswith("-DMVT_CRYPTO_MB_DIR")]
    return extra + [f"-DMVT_CRYPTO_MB_DIR={crypto_mb_dir(args)}"]


def build(args, stages):
    dirs = {}
    for name, (configure, targets) in BUILDS.items():
        given = getattr(args, f"{name}_build")
        d = os.path.abspath(given or os.path.join(args.build_root, name))
        dirs[name] = d
        if args.no_build or given or not set(NEEDS[name]) & set(stages):
            continue
        log(f"building {name} in {os.path.relpath(d, ROOT)}")
        extra = linux_cmake_args(args) if name == "linux" else []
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
    return {"cpus": cpus, "command": [portable(c) for c in cmd[3:4] + cmd[5:] if not c.startswith("--benchmark_out=")],
            "passes": passes}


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


def thread_counts(spec):
    """The thread counts of the threads stage ("1,4,8"); one thread always, for the others to scale against."""
    counts = sorted({1} | {int(n) for n in str(spec).split(",") if n.strip()})
    if any(n < 1 for n in counts):
        raise SystemExit(f"--threads: counts of threads, not {spec!r}")
    return counts


def run(args):
    start = time.time()
    s = dict(QUICK if args.quick else FULL)
    for key in ("passes", "reps", "pairs"):
        if getattr(args, key) is not None:
            s[key] = getattr(args, key)
    skip = set(args.skip.split(",")) if args.skip else set()
    if skip - set(STAGES):
        raise SystemExit(f"--skip: unknown stage {sorted(skip - set(STAGES))}; stages: {', '.join(STAGES)}")
    if crypto_mb_dir(args) and (args.linux_build or args.no_build):
        log("crypto_mb: the Linux build is used as it is (the option applies only when this script builds it)")
    dirs = build(args, [st for st in STAGES if st not in skip])
    idle = cpu_idle()
    main_cpus = pick_cpus(args.cpu, 1, idle)
    data = {
        "schema": 1,
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "git": git_info(),
        "argv": ["python3", "bench/perf_page.py"] + [portable(a) for a in sys.argv[1:]],
        "quick": bool(args.quick),
        "settings": s,
        "machine": machine_info(),
        "software": dict(software_info(), **({"crypto_mb": crypto_mb_version(crypto_mb_dir(args)),
                                                "crypto_mb_dir": portable(crypto_mb_dir(args))}
                                               if crypto_mb_dir(args) else {})),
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
                counts = thread_counts(args.threads)
                threads = pick_cpus(args.thread_cpus, max(counts), idle_now)
                result = run_gbench(args, s, dirs, threads,
                                    f"^SM2KeptThreads_.*threads:({'|'.join(map(str, counts))})$", s["thread_min_time"])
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
