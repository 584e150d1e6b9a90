"""The established outputs and the inputs of a run, read independently of the
tool, for the cross-checks of check_results.py: all_assign.txt's rows,
all_clusterassign.txt, all_genesets.txt, ordered_clusterset_means.txt, and
every expression value of the input as the named form reads it."""
import math
import os

import pandas  # Debian's python3-pandas


def region_rows(path):
    """all_assign.txt: the regions in row order and the cluster of each, from
    the row spacers."""
    regions, clusters, pending = [], [], []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("|Spacer||"):
                c = int(line[len("|Spacer||"):-len(" |-")])
                clusters += [c] * len(pending)
                regions += pending
                pending = []
            elif not line.startswith("|"):
                name = line.split("||")[0]
                if not pending or pending[-1] != name:
                    pending.append(name)
    return regions, clusters


def assignment_matrix(path):
    with open(path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    return rows[0][1:], [(r[0], [int(v) for v in r[1:]]) for r in rows[1:]]


def gene_set_lines(path):
    with open(path) as f:
        return [(line.split("\t")[0], line.rstrip("\n").split("\t", 1)[1].split("#")) for line in f]


def summary_blocks(path):
    """ordered_clusterset_means.txt: the gene sets in order, and the most
    frequent assignment (kind 1) of each per cell type."""
    order, frequent = [], {}
    with open(path) as f:
        for line in f:
            if line.startswith("|"):
                continue
            row, column, value = line.rstrip("\n").split("\t")
            name, column = row.split("||")[0], column.split("||")[0]
            if name not in frequent:
                order.append(name)
                frequent[name] = {}
            if value.endswith("|1|" + value.split("|")[0]):
                frequent[name][column] = int(value.split("|")[0])
    return order, frequent


def option(args, name):
    """The value of an option, or None when it is not given."""
    return args[args.index(name) + 1] if name in args else None


def read_lines(path):
    with open(path, newline="") as f:
        return [line.rstrip("\n").rstrip("\r") for line in f if line.strip("\r\n")]


def table_values(work, args, celltypes):
    """The same from the two-table inputs (shared names), read with pandas as
    a user reads them: a wide table of <cell type>_<mark> columns or a long one."""
    path = os.path.join(work, option(args, "--marks"))
    sep = "," if path.endswith((".csv", ".csv.gz")) else "\t"
    table = pandas.read_csv(path, sep=sep, dtype=str, keep_default_na=False)
    values = {}
    if {"region", "cell_type", "mark", "value"} <= set(table.columns):
        rows = zip(table["region"], table["cell_type"], table["mark"], table["value"])
    else:
        names = table["region"] if "region" in table.columns else table.iloc[:, 0]
        rows = []
        for column in table.columns:
            celltype = max((c for c in celltypes if column.startswith(c + "_")), key=len, default=None)
            if celltype is not None:
                rows += zip(names, [celltype] * len(names), [column[len(celltype) + 1:]] * len(names), table[column])
    for region, celltype, mark, text in rows:
        values[(region, celltype, mark)] = math.nan if text in ("", "NA", "NaN", "nan") else float(text)
    return values


def expression_values(work, args, celltypes):
    """(source name, cell type, mark) -> the value of the input table, as the
    named form reads it: NA, NaN, nan or nothing is missing."""
    if option(args, "--assignments") is not None:
        return table_values(work, args, celltypes) if option(args, "--marks") is not None else {}
    order = read_lines(os.path.join(work, option(args, "--order")))
    source = option(args, "--source")
    members = {}
    for line in read_lines(os.path.join(work, option(args, "--orthogroups")))[1:]:
        names = line.split("\t")[1].split(",")
        members[names[order.index(source)]] = dict(zip(order, names))
    result_dir = option(args, "--results")
    values = {}
    for celltype in celltypes:
        path = os.path.join(work, result_dir.replace("#CELL#", celltype, 1), celltype + "_exprtab.txt")
        lines = read_lines(path)
        marks = lines[0].split("\t")[1:]
        local = {fields[0]: fields[1:] for fields in (line.split("\t") for line in lines[1:])}
        for src, names in members.items():
            for mark, text in zip(marks, local.get(names[celltype], [])):
                values[(src, celltype, mark)] = math.nan if text in ("", "NA", "NaN", "nan") else float(text)
    return values


def same_double(a, b):
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
