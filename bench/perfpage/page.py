"""The page: the summary, the machine, the template filled, the plot, the renderer's self-test."""
import fnmatch
import json
import os
import re
import subprocess
import sys
import tempfile

from .common import BENCH, ROOT, cpu_list, load_module, log, sh
from .figures import Run, fmt_ratio, md_table, sig3
from .names import PEERS, split_name
from .tables import (TABLES, Ctx, aarch64_table, arch_table, lanes_table, other_table, render_rows,
                     sm2_batch_table, sm3_batch_table, threads_table, windows_table_text)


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
                  f"{sw.get('libgcrypt', '?')} (MinGW-w64 build {sw.get('libgcrypt_mingw', '?')})"
                  + crypto_mb_text(sw, run)),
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


def crypto_mb_text(sw, run):
    if not any("cryptomb" in impls for impls in run.index.values()):
        return "; crypto_mb not in this build (`--crypto-mb DIR` adds it)"
    return (f"; Intel crypto_mb {sw.get('crypto_mb') or '(version not recorded)'}, an outside build "
            "(its AVX-512 code, chosen at run time)")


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


def goal_lines(ctx, goals):
    """Each goal of the template checked on the ratios of the run: the missed ones each with its
    why, the met ones in one line by area."""
    missed, met = [], {}
    for pattern, op, target, text in goals:
        for key, (label, against, r, area) in ctx.ratios.items():
            if not fnmatch.fnmatchcase(key, pattern):
                continue
            ok = r[0] >= target if op == ">=" else r[0] <= target
            what = f"{label}{' against ' + against if against else ''}"
            goal = f"{'≥' if op == '>=' else '≤'} {target:g}×"
            if ok:
                met.setdefault(area, []).append(f"{what} {fmt_ratio(r, with_range=False)} ({goal})")
            else:
                missed.append(f"{area + ': ' if area else ''}{what}: {fmt_ratio(r)}, the goal {goal}."
                              + (f" {text}" if text else ""))
    if not missed and not met:
        return []
    out = ["**Goals** (each stated in `bench/performance.md.in`, checked on this run):", ""]
    out += [f"- Missed: {line}" for line in missed]
    if met:
        out.append("- Met: " + "; ".join(f"{area + ': ' if area else ''}{', '.join(items)}"
                                         for area, items in met.items()) + ".")
    return out + [""]


def own_lines(ctx):
    """Ours against our own other calls for the same work (the batches against single calls)."""
    areas = {}
    for area, label, against, r in ctx.own:
        areas.setdefault(area, []).append(f"{label} {fmt_ratio(r, with_range=False)} ({against})")
    if not areas:
        return []
    out = ["**Against our own single calls** (the single call's time over the batch's, per item):", ""]
    out += [f"- {area}: {'; '.join(items)}." for area, items in areas.items()]
    return out + [""]


def summary(data, run, ctx, why, goals=()):
    peers_seen = [p for p in PEERS.values() if any(x[3] == p and x[5] and x[2] for x in ctx.pairs)]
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
    out += own_lines(ctx)
    out += goal_lines(ctx, goals)
    return "\n".join(out).rstrip() + "\n"


PLACEHOLDER = re.compile(r"\{\{(\w+)(?: ([^}]*))?\}\}")
WHY = re.compile(r"\{\{why ([^}]+)\}\}\n(.*?)\{\{/why\}\}\n?", re.S)
GOAL = re.compile(r"\{\{goal (\S+) (>=|<=) ([0-9.]+)\}\}\n(.*?)\{\{/goal\}\}\n?", re.S)
COMMENT = re.compile(r"\A(<!--.*?-->\n)+", re.S)


def render_page(data, template_text, plot_name=None):
    run = Run(data)
    ctx = Ctx(run)
    why = {m[1].strip(): " ".join(m[2].split()) for m in WHY.finditer(template_text)}
    goals = [(m[1], m[2], float(m[3]), " ".join(m[4].split())) for m in GOAL.finditer(template_text)]
    body = COMMENT.sub("", GOAL.sub("", WHY.sub("", template_text)))

    tables = {}
    for name, spec in TABLES.items():
        tables[name] = render_rows(ctx, spec())
    tables["threads"] = stage_note(run, "threads") or (render_rows(ctx, threads_table(run)) + "\n\n"
                                                        + threads_note(run))
    for name, spec in (("sm3_batch", sm3_batch_table(run)), ("sm2_batch", sm2_batch_table(run)),
                       ("lanes", lanes_table(run))):
        tables[name] = render_rows(ctx, spec) if spec else "*No such benchmarks in this build.*"
    tables["windows"] = stage_note(run, "windows") or windows_table_text(run, ctx)
    tables["arch"] = stage_note(run, "arch") or arch_table(run, ctx) or "*No figures.*"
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
    return page.replace("{{summary}}", summary(data, run, ctx, why, goals).rstrip())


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
        "SM2Batch_Verify32/cryptomb": ("SM2Batch_Verify32", "cryptomb"),
        "SM2Batch_KeySign32/single": ("SM2Batch_KeySign32", "single"),
        "BM_lanes_ifma_fe_mul_throughput/-2": ("BM_lanes_ifma_fe_mul_throughput/-2", None),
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
    other = page[page.index("## Other figures"):] if "## Other figures" in page else ""
    # What the fixture has for the batch and lane tables, each where it belongs.
    expected = {
        "the SM2 batch table beside single calls and crypto_mb": "| verification | 6.44 µs | `verify_key1` | 31.5 µs "
                                                                 "| 4.89× | 10.0 µs | 1.55× |",
        "crypto_mb's bare d·P marked": "8.30 µs (d·P alone)",
        "the lanes' fastest shape beside the MULX/ADX product":
            "| field product, throughput | 1.19 ns | 2 × 8 lanes |",
        "a lane benchmark the processor skipped": "| k·P, affine | not on this processor |",
        "the one-shot k·G spread over the lanes": "| one k·G spread over the lanes, affine | 4.20 µs |",
        "eight threads against one": "| 8 threads |",
        "crypto_mb among the summary's peers": "| vs crypto_mb |",
        "the batches against single calls in the summary": "- SM2, a batch of 64 against single calls",
        "a missed goal with its why": "- Missed: SM2 k·G, key generation, signature: `ZelvoSM2KeyGen` against OpenSSL",
        "the crypto_mb build named": "Intel crypto_mb 1.0.13",
    }
    failures += [f"the page lacks {what} ({want!r})" for what, want in expected.items() if want not in page]
    if re.search(r"^\| `SM2Batch_(?!Verify/16)", other, re.M):
        failures.append("an SM2 batch benchmark fell through to the other figures")
    if len(page.splitlines()[: page.splitlines().index("## Summary") + 1]) > 12:
        failures.append("the summary does not open the page")
    for f_ in failures:
        print("perf_page selftest:", f_, file=sys.stderr)
    if not failures:
        print(f"perf_page selftest: the page renders ({len(page.splitlines())} lines, {tables} tables)")
    return 1 if failures else 0
