"""What the parts of the page generator share: where things are, running commands, logging."""
import importlib.util
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BENCH = os.path.join(ROOT, "bench")
DEFAULT_JSON = os.path.join(ROOT, "docs", "performance.json")
DEFAULT_PAGE = os.path.join(ROOT, "docs", "performance.md")
DEFAULT_PLOT = os.path.join(ROOT, "docs", "throughput.png")
TEMPLATE = os.path.join(BENCH, "performance.md.in")
FIXTURE = os.path.join(BENCH, "testdata", "perf_fixture.json")


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, text=True, **kw)


def out_of(cmd):
    try:
        return subprocess.run(cmd, text=True, capture_output=True, timeout=60).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return ""


def log(msg):
    print(f"[perf_page {time.strftime('%H:%M:%S')}] {msg}", file=sys.stderr, flush=True)


def load_module(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def cpu_list(cpus):
    return ",".join(str(c) for c in cpus)
