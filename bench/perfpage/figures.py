"""One recorded run read back: figures by operation and implementation, and their formatting."""
import statistics

from .names import split_name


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
        if what in RATES:
            rs = [1 / r for r in rs]
        return (median(rs), min(rs), max(rs)) if rs else None

    def counter_ratio(self, op, counter, impl="ours"):
        self.used.add((op, impl))
        rs = [r.get("counters", {}).get(counter) for r in self.rows(op, impl) if "error" not in r]
        rs = [x for x in rs if x]
        return (median(rs), min(rs), max(rs)) if rs else None


RATES = ("rate", "items")  # the more the better; every other figure is a time


def metric(row, what):
    if what == "time":
        return row.get("cpu_time_ns")
    if what == "per_item":  # CPU time per item (request, message, lane result) where it counts items
        ips = row.get("counters", {}).get("items_per_second")
        return 1e9 / ips if ips else row.get("cpu_time_ns")
    if what == "real":
        return row.get("real_time_ns")
    if what == "rate":
        return row.get("counters", {}).get("bytes_per_second")
    if what == "items":
        return row.get("counters", {}).get("items_per_second")
    return row.get("counters", {}).get(what)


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
