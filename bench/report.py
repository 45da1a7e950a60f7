#!/usr/bin/python3
"""Runs the table or the index benchmarks once and prints one table.

Table benchmarks: rows per second of the engine, shapelib and raw I/O for
each size, and the ratios.  Index benchmarks (a path ending in index_bench):
builds, seeks, walks and appends beside their baselines, with the peak
memory of a build and the index bytes per key.

    bench/report.py [path/to/table_bench] [--sizes=10000,100000,1000000]
    bench/report.py build/bench/index_bench [--sizes=...]
"""
import argparse
import json
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("binary", nargs="?", default="build/bench/table_bench")
parser.add_argument("--sizes", default="10000,100000,1000000", help="row counts, separated by commas")
options = parser.parse_args()
binary = options.binary
sizes = options.sizes.split(",")



def run(pattern):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=" + pattern],
                         check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    failed = [f"{r['run_name']}: {r.get('error_message', '')}" for r in runs if r.get("error_occurred")]
    if failed:
        sys.exit("benchmarks failed:\n" + "\n".join(failed))
    return runs


def fmt(v):
    return f"{v / 1e6:7.2f}M" if v >= 1e6 else f"{v / 1e3:7.1f}k"


def ratio(a, b):
    return f"{a / b:6.2f}" if a and b else "     -"


def index_report():
    runs = run("/(" + "|".join(sizes) + ")(/|$)")
    rate, counter = {}, {}
    for r in runs:
        parts = r["run_name"].split("/")
        key = tuple([parts[0].replace("BM_", "")] + parts[1:])
        rate[key] = r.get("items_per_second", 0.0)
        counter[key] = r
    print("per second (ours, baseline) and ratio ours/baseline; for builds the process's peak memory, how far")
    print("a build raised it, and the index bytes per key")
    print(f"{'work':<24}{'rows':>9}{'ours':>10}{'baseline':>10}{'/base':>8}{'peak KB':>10}{'+KB':>7}{'B/key':>8}")
    for kind, label in (("0", "build C30 tag (NAME)"), ("1", "build N tag (AMOUNT)"), ("2", "build D tag (BORN)")):
        for n in sizes:
            o = rate.get(("IndexBuild", kind, n), 0)
            b = rate.get(("SortAndWriteBaseline", kind, n), 0)
            c = counter.get(("IndexBuild", kind, n), {})
            print(f"{label:<24}{n:>9}{fmt(o):>10}{fmt(b):>10}{ratio(o, b):>8}"
                  f"{c.get('peak_kb', 0):>10.0f}{c.get('grew_kb', 0):>7.0f}{c.get('bytes_per_key', 0):>8.1f}")
    rows = [("find (seeks)", ("IndexFind",), ("LowerBoundBaseline",)),
            ("walk in key order", ("IndexWalk",), ("PlainWalk",)),
            ("append, 1 tag", ("IndexAppend", None, "1"), ("PlainAppend",)),
            ("append, 3 tags", ("IndexAppend", None, "3"), ("PlainAppend",))]
    for label, ours, base in rows:
        for n in sizes:
            def key(spec):
                return tuple(n if part is None else part for part in spec) if len(spec) > 1 else (spec[0], n)
            o = rate.get(key(ours), 0)
            b = rate.get(key(base), 0)
            print(f"{label:<24}{n:>9}{fmt(o):>10}{fmt(b):>10}{ratio(o, b):>8}")
    small, large = rate.get(("IndexFind", sizes[0]), 0), rate.get(("IndexFind", sizes[-1]), 0)
    if small and large:
        print(f"find rate at {sizes[-1]} rows / at {sizes[0]} rows: {large / small:.2f}")


if "index_bench" in binary:
    index_report()
    sys.exit(0)

runs = run("/(" + "|".join(sizes) + ")/|Memo")
rate = {}
for r in runs:
    name, arg = r["run_name"].split("/")[:2]
    rate[(name.replace("BM_", ""), arg)] = r.get("items_per_second", 0.0)


print("rows per second (ours, shapelib, raw) and ratios ours/shapelib, ours/raw")
print(f"{'work':<22}{'rows':>9}{'ours':>10}{'shapelib':>10}{'raw':>10}{'/shp':>8}{'/raw':>8}")
work = [
    ("append (exclusive)", "OursAppendExclusive", "ShapelibAppend", "RawWrite"),
    ("append (shared)", "OursAppendShared", "ShapelibAppend", "RawWrite"),
    ("full scan", "OursScan", "ShapelibScan", "RawRead"),
    ("locate on NAME", "OursLocate", None, "RawRead"),
    ("replace every row", "OursReplace", None, "RawWrite"),
    ("walk with a filter", "OursFilteredWalk", "ShapelibScan", "RawRead"),
]
for label, ours, shp, raw in work:
    for n in sizes:
        o = rate.get((ours, n), 0)
        s = rate.get((shp, n), 0) if shp else 0
        w = rate.get((raw, n), 0)
        print(f"{label:<22}{n:>9}{fmt(o):>10}{fmt(s) if s else '-':>10}{fmt(w):>10}{ratio(o, s):>8}{ratio(o, w):>8}")
for n in ("1024", "102400"):
    for kind in ("Write", "Read"):
        o = rate.get(("OursMemo" + kind, n), 0)
        print(f"{'memo ' + kind.lower() + ' ' + n + ' B':<22}{'200':>9}{fmt(o):>10}")
