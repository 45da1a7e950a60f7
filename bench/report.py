#!/usr/bin/python3
"""Runs the table or the index benchmarks several times and prints one table.
All rates are wall-clock; each is the median of the runs, with the slowest
and the fastest run beside it for every implementation.  The runs of all
implementations are interleaved in a random order
(--benchmark_enable_random_interleaving), so that a load that comes and goes
meets them all alike.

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
                          "--benchmark_enable_random_interleaving=true",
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


def span(values):
    """The slowest and the fastest run, as text."""
    return f"{fmt(min(values))}-{fmt(max(values))}" if values else "-"


def index_report():
    rates, counter = run("/(" + "|".join(sizes) + ")(/|$)")

    def rate(key):
        values = rates.get(key)
        return statistics.median(values) if values else 0.0

    def runs(key):
        return rates.get(key, [])

    print("per second, wall-clock, median of", options.repetitions, "runs with the slowest-fastest run, ours and the")
    print("baseline's; t/base: our time per item over the baseline's (below 1: ours is faster); for builds the")
    print("process's peak memory, how far a build raised it, and the index bytes per key")
    print(f"{'work':<26}{'rows':>9}{'ours':>10}{'slowest-fastest':>17}{'baseline':>10}{'slowest-fastest':>17}"
          f"{'t/base':>8}{'peak KB':>10}{'+KB':>7}{'B/key':>8}")

    def line(label, n, ours, base, extra=""):
        o, b = rate(ours), rate(base)
        print(f"{label:<26}{n:>9}{fmt(o):>10}{span(runs(ours)):>17}{fmt(b):>10}{span(runs(base)):>17}"
              f"{time_ratio(o, b):>8}{extra}")

    for kind, label in (("0", "build C30 tag (NAME)"), ("1", "build N tag (AMOUNT)"), ("2", "build D tag (BORN)")):
        for n in sizes:
            c = counter.get(("IndexBuild", kind, n), {})
            line(label, n, ("IndexBuild", kind, n), ("SortAndWriteBaseline", kind, n),
                 f"{c.get('peak_kb', 0):>10.0f}{c.get('grew_kb', 0):>7.0f}{c.get('bytes_per_key', 0):>8.1f}")
    for n in sizes:
        line("find (seeks), exclusive", n, ("IndexFind", n, "0"), ("LowerBoundBaseline", n))
    for n in sizes:
        line("find (seeks), shared", n, ("IndexFind", n, "1"), ("LowerBoundBaseline", n))
    for n in sizes:
        line("walk in key order", n, ("IndexWalk", n), ("PlainWalk", n))
    for tags in ("1", "3"):
        for n in sizes:
            line(f"append, {tags} tag" + ("s" if tags != "1" else ""), n, ("IndexAppend", n, tags), ("PlainAppend", n))
    print(f"{'index file size':<26}{'rows':>9}{'built MB':>10}{'+10% MB':>10}{'growth':>8}")
    for n in sizes:
        c = counter.get(("IndexGrowth", n), {})
        built, grown = c.get("built_bytes", 0), c.get("grown_bytes", 0)
        growth = f"{grown / built - 1:.0%}" if built else "-"
        print(f"{'C30 tag, 10% appended':<26}{n:>9}{built / 1e6:>10.1f}{grown / 1e6:>10.1f}{growth:>8}")
    small, large = rate(("IndexFind", sizes[0], "0")), rate(("IndexFind", sizes[-1], "0"))
    if small and large:
        print(f"find rate at {sizes[-1]} rows / at {sizes[0]} rows (exclusive): {large / small:.2f}")
    print()
    print("shared / exclusive seeks: t/excl is the shared seek's time over the exclusive one's")
    for n in sizes:
        e, sh = rate(("IndexFind", n, "0")), rate(("IndexFind", n, "1"))
        if e and sh:
            print(f"{'find':<26}{n:>9}{'t/excl':>10}{time_ratio(sh, e):>8}")
    print()
    print("One user saving a row of a shared table with three tags (record lock, new keys, write, unlock):")
    print("milliseconds, median of the runs with the slowest-fastest run")
    print(f"{'step':<26}{'rows':>9}{'ms':>10}{'slowest-fastest':>17}")
    for which, label in (("0", "first save after open"), ("1", "later save"), ("2", "close after a save")):
        for n in sizes:
            key = ("UserSave", n, which)
            if not runs(key):
                continue
            ms = [1000 / r for r in runs(key) if r]
            print(f"{label:<26}{n:>9}{statistics.median(ms):>10.2f}{f'{max(ms):.2f}-{min(ms):.2f}':>17}")
    print()
    print("Shared use: rows per second of all processes together, each row under the append lock;")
    print("t/1: the time per row over one process's (below 1: faster together)")
    print(f"{'writers':<26}{'rows':>9}{'total':>10}{'slowest-fastest':>17}{'t/1':>8}")
    for indexed, label in (("0", "no index"), ("1", "production index")):
        for n in sizes:
            one = rate(("SharedAppend", n, "1", indexed))
            for writers in ("1", "2", "4"):
                key = ("SharedAppend", n, writers, indexed)
                if not runs(key):
                    continue
                print(f"{writers + ' writers, ' + label:<26}{n:>9}{fmt(rate(key)):>10}{span(runs(key)):>17}"
                      f"{time_ratio(rate(key), one):>8}")
    print()
    print("One writer appending while four other processes seek in the table (10 times its rows):")
    print("the writer's rows per second alone and beside the readers, and the readers' seeks per second")
    print(f"{'rows':>9}{'alone':>10}{'slowest-fastest':>17}{'with 4':>10}{'slowest-fastest':>17}{'kept':>7}"
          f"{'seeks/s':>10}")
    for n in sizes:
        alone, busy = ("WriterWithReaders", n, "0"), ("WriterWithReaders", n, "4")
        if not runs(busy):
            continue
        kept = f"{rate(busy) / rate(alone):.2f}" if rate(alone) else "-"
        seeks = counter.get(busy, {}).get("reader_seeks_per_s", 0)
        print(f"{n:>9}{fmt(rate(alone)):>10}{span(runs(alone)):>17}{fmt(rate(busy)):>10}{span(runs(busy)):>17}"
              f"{kept:>7}{fmt(seeks):>10}")


if "index_bench" in binary:
    index_report()
    sys.exit(0)

rates, _ = run("/(" + "|".join(sizes) + ")/|Memo|OpenPrintTables")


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

print("Rows per second, wall-clock: the median of", options.repetitions, "runs with the slowest and fastest")
print("run, ours, shapelib's and the raw baseline's.  t/shp, t/raw: our time per row over theirs")
print("(below 1: ours is faster).  t/10^4: our time per row over ours at the first size.")
print()
header = f"{'work':<21}{'use':<7}{'rows':>8}{'ours':>9}{'slowest-fastest':>17}{'shapelib':>10}" \
         f"{'slowest-fastest':>17}{'raw':>9}{'slowest-fastest':>17}{'':1}{'(raw is)':<14}{'t/shp':>6}{'t/raw':>7}" \
         f"{'t/' + sizes[0]:>9}"
print(header)


def range_text(name, n):
    lo, hi = spread(name, n)
    return fmt(lo) + "-" + fmt(hi)


for label, ours, shp, raws in work:
    for use, raw in zip(("excl", "shared"), raws):
        name = ours + ("Exclusive" if use == "excl" else "Shared")
        first = median(name, sizes[0])
        for n in sizes:
            o = median(name, n)
            s = median(shp, n)
            w = median(raw, n)
            growth = f"{first / o:.2f}" if o and first else "-"
            print(f"{label:<21}{use:<7}{n:>8}{fmt(o):>9}{range_text(name, n):>17}{fmt(s):>10}"
                  f"{range_text(shp, n):>17}{fmt(w):>9}{range_text(raw, n):>17}"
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
print()
lo, hi = spread("OpenPrintTables", "32")
open_rate = median("OpenPrintTables", "32")
if open_rate:
    print(f"opening the 32 tables of a print (shared, production index, through datasets): "
          f"{32 / open_rate * 1e3:.2f} ms ({32 / hi * 1e3:.2f}-{32 / lo * 1e3:.2f})")
