"""What the Python package adds to a run: shiftsets.run() on DataFrames and
Result.write() against the command line on the same tables as files, in
turn, several times; the medians and their ratio.

    python_binding_bench.py SHIFTSETS BUILD/python [--runs N] [--only exact|fast]

Cases: 20,000 regions with the exact engine, 1,000,000 regions with --fast,
each with a marks table. The Python time counts the DataFrames' conversion
(the frames are in memory, as in a notebook), the run and the writing of
the same files; the command line's counts the process, reading the files,
the run and the writing.
"""

import argparse
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pandas as pd


def case(regions, cell_types, values, seed):
    rng = np.random.default_rng(seed)
    names = pd.Index([f"region{i:07d}" for i in range(regions)], name="region")
    types = [f"type{t}" for t in range(cell_types)]
    assign = pd.DataFrame(rng.integers(0, values, size=(regions, cell_types)), index=names, columns=types)
    marks = pd.DataFrame(np.round(rng.uniform(0, 10, size=(regions, 2 * cell_types)), 3), index=names,
                         columns=[f"{t}_{m}" for t in types for m in ("k4", "k27")])
    return assign, marks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("package")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=["exact", "fast"])
    args = parser.parse_args()
    sys.path.insert(0, str(Path(args.package).resolve()))
    import shiftsets

    cases = {"exact": (20000, 6, 4, 0.5, False), "fast": (1000000, 4, 6, 0.3, True)}
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        for name, (regions, cell_types, values, threshold, fast) in cases.items():
            if args.only and args.only != name:
                continue
            assign, marks = case(regions, cell_types, values, seed=regions)
            assign.to_csv(scratch / "assign.tsv", sep="\t")
            marks.to_csv(scratch / "marks.tsv", sep="\t")
            command = [args.tool, "--assignments", str(scratch / "assign.tsv"), "--marks", str(scratch / "marks.tsv"),
                       "--threshold", str(threshold), "--min-size", "5", "-q", "-o", str(scratch / "cli"),
                       "--force"] + (["--fast"] if fast else [])
            cli, py = [], []
            for run in range(args.runs + 1):  # the first of each is a warm-up
                start = time.perf_counter()
                subprocess.run(command, check=True, stderr=subprocess.DEVNULL)
                cli.append(time.perf_counter() - start)
                shutil.rmtree(scratch / "py", ignore_errors=True)
                start = time.perf_counter()
                shiftsets.run(assign, marks, threshold=threshold, min_size=5, fast=fast).write(scratch / "py")
                py.append(time.perf_counter() - start)
            cli, py = cli[1:], py[1:]
            ratios = [p / c for p, c in zip(py, cli)]
            print(f"{name}: {regions} regions, command line {statistics.median(cli):.3f} s, "
                  f"Python {statistics.median(py):.3f} s (min {min(py):.3f}), "
                  f"Python/command line median {statistics.median(ratios):.3f} "
                  f"(min {min(ratios):.3f}, max {max(ratios):.3f})", flush=True)


if __name__ == "__main__":
    main()
