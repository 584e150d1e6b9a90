#!/usr/bin/env python3
"""The memory estimate (--estimate) against the measured peak of the whole run
(never run by the tests; memory is measured here only).

    bench/estimate_bench.py TOOL [--dir DIR] [--sizes N,N,...] [--fast-sizes N,N,...] [--profiles P]

For each size, one generated case is written both ways the tool reads inputs:
result directories (an order file, an orthogroup file, per cell type an
assignment file and an expression table, every cell type naming its regions
its own way) and the two tables, wide and long (the first cell type's names). Each way is run twice: with --estimate, and as a whole run under
/usr/bin/time -v, whose maximum resident set size is the peak. Printed per
run: the estimate's figures (reading_peak_bytes, the engine's needs and worst
case, request_bytes), the peak, and the ratio of the estimate of the whole
process (reading_peak_bytes + worst_case_bytes, before the margin) to the peak.

--sizes are the transitioning regions of exact runs (default 2000,5000,10000),
--fast-sizes the regions of --fast runs (default 200000,1000000), drawn from
--profiles distinct profiles (default 2000: few, so that reading is what the
peak is made of). The inputs are written by a child process, so that this
one stays small: a child's peak as the kernel counts it may start from its
parent's.
"""

import argparse
import json
import multiprocessing
import os
import random
import re
import subprocess
import sys
import tempfile

CELLS = ("liver", "heart", "brain", "kidney", "lung", "gut")
MARKS = ("H3K4me3", "H3K27ac", "H3K27me3")


def write_case(directory, regions, profiles, seed):
    """Both ways of one case; returns (directory-layout arguments, table arguments)."""
    rng = random.Random(seed)
    pool = [[rng.randrange(6) for _ in CELLS] for _ in range(profiles)]
    rows = []
    for r in range(regions):
        p = pool[rng.randrange(profiles)]
        if len(set(p)) == 1:  # every region transitions
            p = p[:-1] + [(p[-1] + 1) % 6]
        rows.append((f"gene{r:07d}", p, [[round(rng.uniform(0, 10), 3) for _ in MARKS] for _ in CELLS]))
    res = os.path.join(directory, "results")
    names = lambda c, name: name if c == 0 else f"{CELLS[c][:3].upper()}_{name}"
    for c, cell in enumerate(CELLS):
        os.makedirs(os.path.join(res, cell), exist_ok=True)
        with open(os.path.join(res, cell, f"{cell}_speciesspecnames_clusterassign.txt"), "w") as f:
            f.writelines(f"{names(c, n)}\t{p[c]}\n" for n, p, _ in rows)
        with open(os.path.join(res, cell, f"{cell}_exprtab.txt"), "w") as f:
            f.write("gene\t" + "\t".join(MARKS) + "\n")
            f.writelines(f"{names(c, n)}\t" + "\t".join(map(str, v[c])) + "\n" for n, _, v in rows)
    order = os.path.join(directory, "order.txt")
    with open(order, "w") as f:
        f.write("\n".join(CELLS) + "\n")
    og = os.path.join(directory, "orthogroups.txt")
    with open(og, "w") as f:
        f.write("OGID\tmembers\n")
        f.writelines(f"OG{r + 1}_1\t" + ",".join(names(c, n) for c in range(len(CELLS))) + "\n"
                     for r, (n, _, _) in enumerate(rows))
    assignments, marks = os.path.join(directory, "assignments.tsv"), os.path.join(directory, "marks.tsv")
    with open(assignments, "w") as f:
        f.write("region\t" + "\t".join(CELLS) + "\n")
        f.writelines(n + "\t" + "\t".join(map(str, p)) + "\n" for n, p, _ in rows)
    with open(marks, "w") as f:
        f.write("region\t" + "\t".join(f"{c}_{m}" for c in CELLS for m in MARKS) + "\n")
        f.writelines(n + "\t" + "\t".join(str(x) for per in v for x in per) + "\n" for n, _, v in rows)
    long_assignments, long_marks = os.path.join(directory, "assignments_long.tsv"), os.path.join(directory, "marks_long.tsv")
    with open(long_assignments, "w") as f:
        f.write("region\tcell_type\tcluster\n")
        f.writelines(f"{n}\t{cell}\t{p[c]}\n" for n, p, _ in rows for c, cell in enumerate(CELLS))
    with open(long_marks, "w") as f:
        f.write("region\tcell_type\tmark\tvalue\n")
        f.writelines(f"{n}\t{cell}\t{m}\t{v[c][k]}\n" for n, _, v in rows for c, cell in enumerate(CELLS)
                     for k, m in enumerate(MARKS))
    return (["--results", os.path.join(res, "#CELL#"), "--order", order, "--orthogroups", og, "--source", CELLS[0]],
            ["--assignments", assignments, "--marks", marks], ["--assignments", long_assignments, "--marks", long_marks])


def measure(tool, inputs, fast, out):
    common = inputs + (["--fast"] if fast else []) + ["--threads", "4"]
    estimate = subprocess.run([tool, *common, "--estimate", "--quiet"], capture_output=True, text=True, check=True)
    figures = json.loads(estimate.stdout)
    run = subprocess.run(["/usr/bin/time", "-v", tool, *common, "--threshold", "0.2", "--min-size", "5", "--quiet",
                          "--force", "-o", out], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(run.stderr)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1)) * 1024
    return figures, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--dir", default=None)
    parser.add_argument("--sizes", default="2000,5000,10000")
    parser.add_argument("--fast-sizes", default="200000,1000000")
    parser.add_argument("--profiles", type=int, default=2000)
    args = parser.parse_args()
    work = args.dir or tempfile.mkdtemp(prefix="estimate_bench_")
    cases = [(int(n), False) for n in args.sizes.split(",") if n] + \
            [(int(n), True) for n in args.fast_sizes.split(",") if n]
    mb = lambda b: f"{b / 1e6:9.1f}"
    print(f"{'engine':6} {'regions':>8} {'way':6} {'reading':>9} {'engine':>9} {'worst':>9} {'request':>9} "
          f"{'peak':>9} {'est/peak':>8}   (MB)")
    for regions, fast in cases:
        directory = os.path.join(work, f"{'fast' if fast else 'exact'}_{regions}")
        os.makedirs(directory, exist_ok=True)
        with multiprocessing.Pool(1) as pool:
            ways = pool.apply(write_case, (directory, regions, args.profiles if fast else regions, regions))
        for way, inputs in zip(("dirs", "wide", "long"), ways):
            figures, peak = measure(args.tool, inputs, fast, os.path.join(directory, "out_" + way))
            whole = figures["reading_peak_bytes"] + figures["worst_case_bytes"]
            print(f"{figures['engine']:6} {regions:8} {way:6} {mb(figures['reading_peak_bytes'])} "
                  f"{mb(figures['needs_bytes'])} {mb(figures['worst_case_bytes'])} {mb(figures['request_bytes'])} "
                  f"{mb(peak)} {whole / peak:8.2f}", flush=True)


if __name__ == "__main__":
    main()
