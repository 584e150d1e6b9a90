#!/usr/bin/env python3
"""The regions that move under the other tie rule, counted apart from the tool.

    check_tie_moves.py TOOL WORK_DIR

Writes inputs rich in ties (few cluster numbers per cell type, so that many
profiles are equal and many distances tie) as two tables, and runs TOOL on
each twice: an exact run (which compares with the fast engine's tie rule) and
a --fast run; and a --fast --compare-engines run against the exact one. From
the two clusters.tsv alone (pandas), each cluster of a run is matched to the
cluster of the other run that holds most of its regions (of equal ones the
smaller number), and a region moves when it is not in its cluster's match.
That count must be the run's: its column moves_under_other_tie_rule, its
summary.json (regions_moving, kept per gene set, the adjusted Rand index,
counted here from the table of pairs), and its final line; and the column
same_under_other_tie_rule must be yes exactly where the region's cluster is
the very same set of regions in both runs. Some input must make regions move.

Exits 1 with every fault found.
"""
import json
import math
import os
import random
import shutil
import subprocess
import sys

try:
    import pandas  # Debian's python3-pandas
except ImportError as missing:
    sys.exit("%s: needs Debian's python3-pandas (scripts/install-deps test): %s" % (os.path.basename(__file__), missing))

CELL_TYPES = ["liver", "heart", "brain", "kidney"]
SEEDS = range(1, 41)


def input_of(seed):
    """The regions, cell types, cluster numbers per cell type and threshold
    of an input: small ones, where one region's move shows, and a few of
    hundreds of regions."""
    rng = random.Random(seed)
    regions = rng.randrange(8, 40) if seed % 10 else rng.randrange(200, 400)
    return regions, CELL_TYPES[:rng.randrange(2, 5)], rng.randrange(2, 5), [0.1, 0.3, 0.5][seed % 3]


def write_tables(directory, regions, celltypes, numbers, seed):
    rng = random.Random(seed)
    os.makedirs(directory)
    with open(os.path.join(directory, "assignments.tsv"), "w") as out:
        out.write("region\t" + "\t".join(celltypes) + "\n")
        for r in range(regions):
            out.write("r%04d\t" % r + "\t".join(str(rng.randrange(numbers)) for _ in celltypes) + "\n")
    return os.path.join(directory, "assignments.tsv")


def run(tool, assignments, threshold, out, *more):
    args = [tool, "--assignments", assignments, "--threshold", str(threshold), "--min-size", "3", "-o", out,
            "--quiet", "--no-report", *more]
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(args), done.stderr))
    table = pandas.read_csv(os.path.join(out, "clusters.tsv"), sep="\t", dtype={"region": str})
    with open(os.path.join(out, "summary.json")) as f:
        summary = json.load(f)
    return table, summary, done.stderr.splitlines()[-1]


def pairs(k):
    return k * (k - 1) // 2


def adjusted_rand(counts):
    """The adjusted Rand index from the table of the two runs' clusters."""
    together = sum(pairs(int(k)) for k in counts.to_numpy().ravel())
    a = sum(pairs(int(k)) for k in counts.sum(axis=1))
    b = sum(pairs(int(k)) for k in counts.sum(axis=0))
    n = int(counts.to_numpy().sum())
    expected = a * b / pairs(n) if pairs(n) else 0.0
    most = (a + b) / 2
    return 1.0 if most == expected else (together - expected) / (most - expected)


def check_run(faults, what, table, summary, last_line, other):
    """The run's figures against those counted from its and the other run's
    clusters.tsv."""
    both = table[["region", "cluster", "gene_set", "same_under_other_tie_rule", "moves_under_other_tie_rule"]].merge(
        other[["region", "cluster"]], on="region", suffixes=("", "_other"))
    if len(both) != len(table) or len(both) != len(other):
        faults.append("%s: the two runs have other regions" % what)
        return 0
    counts = pandas.crosstab(both["cluster"], both["cluster_other"])  # columns ascending
    match = counts.idxmax(axis=1)  # the first of equal counts: the smaller number
    moves = both["cluster_other"] != both["cluster"].map(match)
    told = both["moves_under_other_tie_rule"] == "yes"
    if not (moves == told).all():
        faults.append("%s: moves_under_other_tie_rule differs from the count for %s"
                      % (what, list(both[moves != told]["region"])[:10]))
    # The strict reading: the region's cluster is the very same set in both.
    members = both.groupby("cluster")["region"].apply(frozenset)
    other_members = both.groupby("cluster_other")["region"].apply(frozenset)
    same = [members[c] == other_members[o] for c, o in zip(both["cluster"], both["cluster_other"])]
    if same != list(both["same_under_other_tie_rule"] == "yes"):
        faults.append("%s: same_under_other_tie_rule is not the strict set equality" % what)

    compared = summary["tie_comparison"]
    moving = int(moves.sum())
    if compared["regions_moving"] != moving:
        faults.append("%s: summary.json says %d regions move, counted %d" % (what, compared["regions_moving"], moving))
    kept = {"clusterset%d" % c: float((~moves[both["cluster"] == c]).mean())
            for c in sorted(set(both[both["gene_set"] == "yes"]["cluster"]))}
    if compared["kept"].keys() != kept.keys() or any(abs(compared["kept"][k] - kept[k]) > 1e-12 for k in kept):
        faults.append("%s: summary.json keeps %s, counted %s" % (what, compared["kept"], kept))
    ari = adjusted_rand(counts)
    if not math.isclose(compared["adjusted_rand_index"], ari, rel_tol=0, abs_tol=1e-12):
        faults.append("%s: adjusted Rand index %r, counted %r" % (what, compared["adjusted_rand_index"], ari))
    said = "%d region%s to another cluster under the other tie rule" % (moving, " moves" if moving == 1 else "s move")
    if (moving > 0) != (said in last_line) or "change cluster" in last_line:
        faults.append("%s: the final line %r, counted %d moving" % (what, last_line, moving))
    return moving


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    tool, work = argv[1], argv[2]
    shutil.rmtree(work, ignore_errors=True)
    faults, moved, strict, failed = [], 0, 0, 0
    for seed in SEEDS:
        regions, celltypes, numbers, threshold = input_of(seed)
        where = os.path.join(work, "input%d" % seed)
        assignments = write_tables(where, regions, celltypes, numbers, seed)
        exact = run(tool, assignments, threshold, os.path.join(where, "exact"))
        fast = run(tool, assignments, threshold, os.path.join(where, "fast"), "--fast")
        compared = run(tool, assignments, threshold, os.path.join(where, "fast_compared"), "--fast", "--compare-engines")
        what = "seed %d (%d regions, %d cell types, %d numbers, threshold %s)" % (
            seed, regions, len(celltypes), numbers, threshold)
        before = len(faults)
        moved += check_run(faults, what + ", exact against --fast", *exact, fast[0])
        moved += check_run(faults, what + ", --fast --compare-engines against exact", *compared, exact[0])
        strict += len(exact[1]["tie_comparison"]["regions"]) + len(compared[1]["tie_comparison"]["regions"])
        failed += len(faults) > before
    if moved == 0:
        faults.append("no input made a region move: the inputs test nothing")
    for fault in faults:
        print(fault)
    print("%d regions moved in all, %d were in a cluster that is not the very same set" % (moved, strict))
    print("%d passed, %d failed" % (len(SEEDS) - failed, failed + (moved == 0)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
