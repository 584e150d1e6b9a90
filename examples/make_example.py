#!/usr/bin/env python3
"""Writes the example data set of shiftsets into this directory.

Four cell types in the order liver, heart, kidney, brain; kidney has no
results, so it keeps its place in the orthogroup lists but takes no part in
the run. Results lie in one directory per cell type (results/<cell type>/),
which the run names with the pattern 'examples/results/#CELL#'. Every cell
type names its regions its own way. 300 regions fall into 6 clusters per cell
type; most keep their cluster from cell type to cell type, the others follow
a few shared transition patterns, so many profiles tie exactly and some gene
sets have ties in their most frequent clusters. Expression
tables carry two or three marks whose level follows the cluster.

The same data are also written as two tables, as pandas or R would write
them from a data frame: assignments.tsv (a row per region, named as in
liver, and a column of cluster numbers per cell type with results) and
marks.tsv (a column per <cell type>_<mark>). Every cell type shares the
names there, so no orthogroup file is needed; the run on the tables writes
the files of the run on results/ with --source liver.

Deterministic: running it again writes the same files.
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
CELLTYPES = ["liver", "heart", "kidney", "brain"]
WITH_RESULTS = ["liver", "heart", "brain"]
PREFIX = {"liver": "", "heart": "HRT_", "kidney": "KID_", "brain": "BRN_"}
MARKS = {"liver": ["H3K4me3", "H3K27ac"], "heart": ["H3K4me3", "H3K27ac"],
         "brain": ["H3K4me3", "H3K27ac", "H3K27me3"]}
REGIONS = 300
CLUSTERS = 6
# Transition patterns (cluster in liver, heart, brain) shared by many regions,
# with how many regions follow each: large ones become gene sets, small ones
# fail the size test of the demo (minimum 5).
# Two patterns that differ by one cluster in one cell type, followed by equally
# many regions, end in one gene set whose most frequent brain cluster ties.
PATTERNS = [((0, 1, 1), 18), ((2, 2, 4), 14), ((5, 3, 3), 11), ((1, 0, 2), 9),
            ((4, 4, 0), 7), ((3, 5, 5), 4), ((0, 3, 1), 2), ((2, 5, 1), 6), ((2, 5, 2), 6)]


def name(celltype, i):
    return "%sgene%04d" % (PREFIX[celltype], i)


def write(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))


def main():
    rng = random.Random(20261220)
    assignments = []  # per region: cluster in liver, heart, brain
    for pattern, count in PATTERNS:
        assignments += [list(pattern) for _ in range(count)]
    while len(assignments) < REGIONS:
        c = rng.randrange(CLUSTERS)
        profile = [c, c, c]
        if rng.random() < 0.12:  # a lone change somewhere
            profile[rng.randrange(3)] = rng.randrange(CLUSTERS)
        assignments.append(profile)
    rng.shuffle(assignments)

    write(os.path.join(HERE, "celltype_order.txt"), CELLTYPES)
    og = ["OGID\tmembers"]
    for i in range(REGIONS):
        kidney = name("kidney", i) if i % 7 else "NONE"
        og.append("OG%d_1\t%s,%s,%s,%s" % (i + 1, name("liver", i), name("heart", i), kidney, name("brain", i)))
    write(os.path.join(HERE, "orthogroups.txt"), og)

    marks = {}  # (region, cell type) -> the values as written
    for column, celltype in enumerate(WITH_RESULTS):
        base = os.path.join(HERE, "results", celltype)
        order = list(range(REGIONS))
        rng.shuffle(order)  # files need not list regions in any order
        write(os.path.join(base, celltype + "_clusterassign.txt"),
              ["%d\t%d" % (i, assignments[i][column]) for i in range(REGIONS)])
        write(os.path.join(base, celltype + "_speciesspecnames_clusterassign.txt"),
              ["%s\t%d" % (name(celltype, i), assignments[i][column]) for i in order])
        table = ["gene\t" + "\t".join(MARKS[celltype])]
        for i in order:
            c = assignments[i][column]
            values = [max(0.0, (c + 1) * (m + 1) * 0.7 + rng.gauss(0, 0.6)) for m in range(len(MARKS[celltype]))]
            table.append(name(celltype, i) + "".join("\t%.3f" % v for v in values))
            marks[(i, celltype)] = ["%.3f" % v for v in values]
        write(os.path.join(base, celltype + "_exprtab.txt"), table)

    # The two-table form, regions in name order, named as in liver.
    write(os.path.join(HERE, "assignments.tsv"),
          ["region\t" + "\t".join(WITH_RESULTS)] +
          ["%s\t%s" % (name("liver", i), "\t".join(str(c) for c in assignments[i])) for i in range(REGIONS)])
    columns = [(celltype, mark) for celltype in WITH_RESULTS for mark in MARKS[celltype]]
    write(os.path.join(HERE, "marks.tsv"),
          ["region\t" + "\t".join("%s_%s" % column for column in columns)] +
          ["%s\t%s" % (name("liver", i), "\t".join(marks[(i, celltype)][MARKS[celltype].index(mark)]
                                                    for celltype, mark in columns)) for i in range(REGIONS)])


if __name__ == "__main__":
    main()
