#!/usr/bin/python3
"""Runs the table benchmarks once and prints one table: rows per second of
the engine, shapelib and raw I/O for each size, and the ratios.

    bench/report.py [path/to/table_bench] [--sizes=10000,100000,1000000]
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

pattern = "/(" + "|".join(sizes) + ")/|Memo"
out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_filter=" + pattern],
                     check=True, capture_output=True, text=True).stdout
runs = json.loads(out)["benchmarks"]
failed = [f"{r['run_name']}: {r.get('error_message', '')}" for r in runs if r.get("error_occurred")]
if failed:
    sys.exit("benchmarks failed:\n" + "\n".join(failed))

rate = {}
for r in runs:
    name, arg = r["run_name"].split("/")[:2]
    rate[(name.replace("BM_", ""), arg)] = r.get("items_per_second", 0.0)


def fmt(v):
    return f"{v / 1e6:7.2f}M" if v >= 1e6 else f"{v / 1e3:7.1f}k"


def ratio(a, b):
    return f"{a / b:6.2f}" if a and b else "     -"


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
