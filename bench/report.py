#!/usr/bin/python3
"""Runs the table or the index benchmarks several times and prints one table.
All rates are wall-clock; each is the median of the runs.

Table benchmarks: for each work, sharing and size the engine's rows per
second (median and the range of the runs), the medians of shapelib and of a
raw-I/O baseline, and time ratios.  Index benchmarks (a path ending in
index_bench): builds, seeks, walks and appends beside their baselines, with
the peak memory of a build and the index bytes per key.

    bench/report.py [path/to/table_bench] [--sizes=10000,100000,1000000]
                    [--repetitions=5] [--min-time=0.2]
    bench/report.py build/bench/index_bench [--sizes=...] [--repetitions=...]
"""
import argparse
import json
import statistics
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("binary", nargs="?", default="build/bench/table_bench")
parser.add_argument("--sizes", default="10000,100000,1000000", help="row counts, separated by commas")
parser.add_argument("--repetitions", type=int, default=5, help="runs of every benchmark")
parser.add_argument("--min-time", default="0.2", help="seconds each run lasts at least")
options = parser.parse_args()
binary = options.binary
sizes = options.sizes.split(",")


def run(pattern):
    """Every run of the benchmarks matching pattern; rates[key] lists the rows
    per second of each run, key being the run name's parts without "BM_"."""
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=" + pattern,
                          f"--benchmark_repetitions={options.repetitions}",
                          f"--benchmark_min_time={options.min_time}"],
                         check=True, capture_output=True, text=True).stdout
    runs = [r for r in json.loads(out)["benchmarks"] if r.get("run_type", "iteration") == "iteration"]
    failed = sorted({f"{r['run_name']}: {r.get('error_message', '')}" for r in runs if r.get("error_occurred")})
    if failed:
        sys.exit("benchmarks failed:\n" + "\n".join(failed))
    rates, counters = {}, {}
    for r in runs:
        parts = r["run_name"].split("/")
        key = tuple([parts[0].replace("BM_", "")] + [p for p in parts[1:] if "_time" not in p and "iterations:" not in p])
        rates.setdefault(key, []).append(r.get("items_per_second", 0.0))
        counters[key] = r
    return rates, counters


def fmt(v):
    if not v:
        return "-"
    return f"{v / 1e6:.2f}M" if v >= 1e6 else f"{v / 1e3:.1f}k"


def time_ratio(ours, other):
    """Our time per row over the other's: below 1, ours is faster."""
    return f"{other / ours:.2f}" if ours and other else "-"


def index_report():
    rates, counter = run("/(" + "|".join(sizes) + ")(/|$)")

    def rate(key):
        values = rates.get(key)
        return statistics.median(values) if values else 0.0

    print("per second, wall-clock, median of", options.repetitions, "runs (ours, baseline); t/base: our time over")
    print("the baseline's; for builds the process's peak memory, how far a build raised it, and the index bytes")
    print("per key")
    print(f"{'work':<24}{'rows':>9}{'ours':>10}{'baseline':>10}{'t/base':>8}{'peak KB':>10}{'+KB':>7}{'B/key':>8}")
    for kind, label in (("0", "build C30 tag (NAME)"), ("1", "build N tag (AMOUNT)"), ("2", "build D tag (BORN)")):
        for n in sizes:
            o = rate(("IndexBuild", kind, n))
            b = rate(("SortAndWriteBaseline", kind, n))
            c = counter.get(("IndexBuild", kind, n), {})
            print(f"{label:<24}{n:>9}{fmt(o):>10}{fmt(b):>10}{time_ratio(o, b):>8}"
                  f"{c.get('peak_kb', 0):>10.0f}{c.get('grew_kb', 0):>7.0f}{c.get('bytes_per_key', 0):>8.1f}")
    rows = [("find (seeks)", ("IndexFind",), ("LowerBoundBaseline",)),
            ("walk in key order", ("IndexWalk",), ("PlainWalk",)),
            ("append, 1 tag", ("IndexAppend", None, "1"), ("PlainAppend",)),
            ("append, 3 tags", ("IndexAppend", None, "3"), ("PlainAppend",))]
    for label, ours, base in rows:
        for n in sizes:
            def key(spec):
                return tuple(n if part is None else part for part in spec) if len(spec) > 1 else (spec[0], n)
            o = rate(key(ours))
            b = rate(key(base))
            print(f"{label:<24}{n:>9}{fmt(o):>10}{fmt(b):>10}{time_ratio(o, b):>8}")
    print(f"{'index file size':<24}{'rows':>9}{'built MB':>10}{'+10% MB':>10}{'growth':>8}")
    for n in sizes:
        c = counter.get(("IndexGrowth", n), {})
        built, grown = c.get("built_bytes", 0), c.get("grown_bytes", 0)
        growth = f"{grown / built - 1:.0%}" if built else "-"
        print(f"{'C30 tag, 10% appended':<24}{n:>9}{built / 1e6:>10.1f}{grown / 1e6:>10.1f}{growth:>8}")
    small, large = rate(("IndexFind", sizes[0])), rate(("IndexFind", sizes[-1]))
    if small and large:
        print(f"find rate at {sizes[-1]} rows / at {sizes[0]} rows: {large / small:.2f}")


if "index_bench" in binary:
    index_report()
    sys.exit(0)

rates, _ = run("/(" + "|".join(sizes) + ")/|Memo")


def median(name, n):
    values = rates.get((name, n))
    return statistics.median(values) if values else 0.0


def spread(name, n):
    values = rates.get((name, n))
    return (min(values), max(values)) if values else (0.0, 0.0)


work = [
    # label, ours without sharing suffix, shapelib, raw baseline (exclusive, shared)
    ("append", "OursAppend", "ShapelibAppend", ("RawWrite", "RawWrite")),
    ("scan, every field", "OursScan", "ShapelibScan", ("RawBlockParse", "RawPreadParse")),
    ("random read", "OursRandomRead", "ShapelibRandomRead", ("RawPreadParse", "RawPreadParse")),
    ("replace one field", "OursReplace", "ShapelibReplace", ("RawWrite", "RawWrite")),
    ("walk, 1 in 100 pass", "OursFilteredWalk", "ShapelibScan", ("RawBlockParse", "RawBlockParse")),
    ("locate on NAME", "OursLocate", "ShapelibScan", ("RawBlockParse", "RawBlockParse")),
]

print("Rows per second, wall-clock: the median of", options.repetitions, "runs (ours with the slowest and")
print("fastest run), shapelib's and the raw baseline's.  t/shp, t/raw: our time per row over")
print("theirs (below 1: ours is faster).  t/10^4: our time per row over ours at the first size.")
print()
header = f"{'work':<21}{'use':<7}{'rows':>8}{'ours':>9}{'slowest-fastest':>17}{'shapelib':>10}{'raw':>9}" \
         f"{'':1}{'(raw is)':<14}{'t/shp':>6}{'t/raw':>7}{'t/' + sizes[0]:>9}"
print(header)
for label, ours, shp, raws in work:
    for use, raw in zip(("excl", "shared"), raws):
        name = ours + ("Exclusive" if use == "excl" else "Shared")
        first = median(name, sizes[0])
        for n in sizes:
            o = median(name, n)
            lo, hi = spread(name, n)
            s = median(shp, n)
            w = median(raw, n)
            growth = f"{first / o:.2f}" if o and first else "-"
            print(f"{label:<21}{use:<7}{n:>8}{fmt(o):>9}{fmt(lo) + '-' + fmt(hi):>17}{fmt(s):>10}{fmt(w):>9}"
                  f" {'(' + raw + ')':<14}{time_ratio(o, s):>6}{time_ratio(o, w):>7}{growth:>9}")
print()
print("Four processes appending to one shared table, every row under the append lock")
print(f"{'rows':>8}{'4 processes':>13}{'slowest-fastest':>17}{'1 process':>11}{'t/1':>6}")
for n in sizes:
    four = median("OursAppendFourShared", n)
    lo, hi = spread("OursAppendFourShared", n)
    one = median("OursAppendShared", n)
    print(f"{n:>8}{fmt(four):>13}{fmt(lo) + '-' + fmt(hi):>17}{fmt(one):>11}{time_ratio(four, one):>6}")
print()
print(f"{'memo work':<22}{'memos':>6}{'ours':>9}{'slowest-fastest':>17}")
for n in ("1024", "102400"):
    for kind in ("Write", "Read"):
        name = "OursMemo" + kind
        lo, hi = spread(name, n)
        print(f"{'memo ' + kind.lower() + ' ' + n + ' B':<22}{'200':>6}{fmt(median(name, n)):>9}"
              f"{fmt(lo) + '-' + fmt(hi):>17}")
