#!/usr/bin/env python3
"""Cross-checks the results the named form writes for other tools.

  check_results.py TOOL CASES_DIR SCHEMA [--tie-free CASE ...]

Runs TOOL on the input of every end-to-end case of the named form that writes
them (a run that succeeds, without --no-extra), in a fresh directory, and reads
what it wrote with the Python examples of docs/results.md, run as they stand
there:

- clusters.tsv: one row per region of all_assign.txt in its order, the cluster
  numbers of its row spacers, sizes, gene sets and row numbers; the cluster
  number per cell type is the profile of all_clusterassign.txt less 1; every
  expression value is the very double the input table holds (read here
  directly from the tables, through the orthogroup file);
- genesets.gmt: the gene sets of all_genesets.txt, their regions in leaf
  order, the description's size and most frequent assignments those of
  ordered_clusterset_means.txt, and those assignments (and their ties) counted
  again from clusters.tsv;
- trees.nwk and genesets.nwk: every line parses (Bio.Phylo); one tree per
  cluster of two regions or more, its root labelled with the cluster number,
  its leaves the cluster's rows; one tree per correlation tree of the gene
  sets, leaves in the order of ordered_clusterset_means.txt; every tree has
  consistent heights (the same from a node down to each of its leaves), and at
  most one merge of a run lies at or above its threshold;
- thresholds.tsv ends with the run's own counts; left_out.tsv lists the
  regions summary.json counts as left out, none of them in clusters.tsv;
- summary.json validates against SCHEMA and agrees with all of the above, the
  order file, the version and the files in the output directory; its tie
  comparison names the regions clusters.tsv marks in same_under_other_tie_rule,
  and counts those it marks in moves_under_other_tie_rule (and the share of
  each gene set's regions that do not move).

For the cases named after --tie-free (inputs without ties among the distances)
it also checks the trees against an independent clustering: scipy's average
linkage on every cluster's profiles (mean relative difference per cell type)
and on the gene sets' mean profiles (the correlation distance of the tool)
must give the same subtrees at the same heights; and, with a run at threshold
1 (one tree of every region), that a run at threshold t makes the clusters the
cut at height t of docs/results.md gives, plus the one next merge, and the
counts of the row of that run's thresholds.tsv that covers t.

Exits 1 with every fault found.
"""
import contextlib
import io
import json
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GUIDE = os.path.join(os.path.dirname(HERE), "docs", "results.md")
sys.path.insert(0, os.path.join(HERE, "oracle"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree

from compare import copy_case, output_dir_of  # noqa: E402  (the fixture layout, shared)

try:
    import jsonschema
    import pandas  # the examples of docs/results.md read with it, and the marks tables here
    from Bio import Phylo
    from scipy.cluster.hierarchy import linkage
    from scipy.spatial.distance import pdist, squareform
except ImportError as missing:
    sys.exit("%s: needs Debian's python3-pandas, python3-biopython, python3-scipy and python3-jsonschema "
             "(scripts/install-deps test): %s" % (os.path.basename(__file__), missing))

from established_outputs import (assignment_matrix, expression_values, gene_set_lines, option,  # noqa: E402
                                 read_lines, region_rows, same_double, summary_blocks)

EXAMPLES = []  # the Python examples of docs/results.md, read in main()
EXTRA = ["clusters.tsv", "genesets.gmt", "trees.nwk", "genesets.nwk", "thresholds.tsv", "left_out.tsv", "summary.json"]
TIE_COLUMN = "same_under_other_tie_rule"
MOVES_COLUMN = "moves_under_other_tie_rule"
TOLERANCE = 1e-12  # heights summed from branch lengths against merge distances


class Faults(list):
    def check(self, condition, what):
        if not condition:
            self.append(what)
        return condition


# ---------------------------------------------------------------------------
# Reading, as docs/results.md shows it


def readme_examples():
    """The Python examples of docs/results.md, in order: reading clusters.tsv,
    genesets.gmt and trees.nwk, and the cut of a tree."""
    with open(GUIDE) as f:
        text = f.read()
    examples = re.findall(r"```python\n(.*?)```", text, re.S)
    if len(examples) != 4:
        sys.exit("%s: %s holds %d Python examples, not the 4 read here" % (__file__, GUIDE, len(examples)))
    return examples


def run_example(faults, k, cwd, namespace):
    """Runs the k-th example in cwd (where it finds out/ or all/),
    its names kept in namespace; False when it fails."""
    here = os.getcwd()
    os.chdir(cwd)
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            exec(EXAMPLES[k], namespace)
        return True
    except Exception as error:  # whatever the example meets is a fault of the example or of the file
        faults.append("the example %d of docs/results.md fails in %s: %r" % (k + 1, cwd, error))
        return False
    finally:
        os.chdir(here)


def read_trees(path):
    return list(Phylo.parse(path, "newick"))


def gmt_descriptions(path):
    with open(path) as f:
        return {line.split("\t")[0]: line.split("\t")[1] for line in f}


def merge_heights(root):
    """The merge distance of every clade by id(), 0 at a leaf: its branch
    lengths down to a leaf."""
    order, pending = [], [root]
    while pending:
        clade = pending.pop()
        order.append(clade)
        pending.extend(clade.clades)
    height = {}
    for clade in reversed(order):  # children before their parent
        height[id(clade)] = 0.0 if not clade.clades else \
            height[id(clade.clades[0])] + clade.clades[0].branch_length
    return height


# ---------------------------------------------------------------------------
# The checks of one run


def check_clusters(faults, out, table, args, work):
    regions, spacer_clusters = region_rows(os.path.join(out, "all_assign.txt"))
    celltypes, matrix = assignment_matrix(os.path.join(out, "all_clusterassign.txt"))
    fixed = ["region", "cluster", "cluster_size", "gene_set", "rank"]
    if TIE_COLUMN in table.columns:  # where the run compared the tie rules
        fixed += [TIE_COLUMN, MOVES_COLUMN]
        for column in (TIE_COLUMN, MOVES_COLUMN):
            faults.check(column in table.columns and set(table[column]) <= {"yes", "no"},
                         "clusters.tsv: %s holds %s" % (column, sorted(set(table.get(column, [])))))
    marks = [c for c in table.columns[len(fixed) + len(celltypes):]]
    faults.check(list(table.columns[:len(fixed) + len(celltypes)]) == fixed + celltypes,
                 "clusters.tsv: columns %s" % list(table.columns))
    faults.check(list(table["region"]) == regions == [name for name, _ in matrix],
                 "clusters.tsv: regions %s, all_assign.txt %s" % (list(table["region"]), regions))
    faults.check(list(table["cluster"]) == spacer_clusters, "clusters.tsv: clusters against the row spacers")
    faults.check(list(table["rank"]) == list(range(len(table))), "clusters.tsv: rank is not the row number")
    sizes = table.groupby("cluster")["region"].transform("size")
    faults.check(list(table["cluster_size"]) == list(sizes), "clusters.tsv: cluster sizes")
    minimum = int(option(args, "--min-size"))
    faults.check(list(table["gene_set"]) == ["yes" if s >= minimum else "no" for s in sizes],
                 "clusters.tsv: gene_set against --min-size %d" % minimum)
    for i, (name, profile) in enumerate(matrix):
        got = [int(table[c].iloc[i]) for c in celltypes]
        faults.check(got == [v - 1 for v in profile], "clusters.tsv: %s assigned %s, profile %s" % (name, got, profile))
    values = expression_values(work, args, celltypes)
    for i, name in enumerate(table["region"]):
        for column in marks:
            celltype = next(c for c in celltypes if column.startswith(c + "_"))
            want, got = values[(name, celltype, column[len(celltype) + 1:])], float(table[column].iloc[i])
            faults.check(same_double(want, got), "clusters.tsv: %s %s reads back as %r, the input holds %r"
                         % (name, column, got, want))
    return celltypes, marks


def check_threshold_and_left_out_tables(faults, out, table, args, summary):
    """thresholds.tsv ends with the run's own counts, thresholds rising and
    clusters falling; left_out.tsv lists as many regions as summary.json
    counts, none of them a row of clusters.tsv."""
    rows = pandas.read_csv(os.path.join(out, "thresholds.tsv"), sep="\t", float_precision="round_trip")
    faults.check(list(rows.columns) == ["threshold", "clusters", "gene_sets", "regions_in_gene_sets",
                                        "largest_cluster", "single_regions"],
                 "thresholds.tsv: columns %s" % list(rows.columns))
    minimum = int(option(args, "--min-size"))
    sizes = [len(r) for _, r in table.groupby("cluster")]
    run = {"threshold": float(option(args, "--threshold")), "clusters": len(sizes),
           "gene_sets": sum(s >= minimum for s in sizes), "regions_in_gene_sets": sum(s for s in sizes if s >= minimum),
           "largest_cluster": max(sizes, default=0), "single_regions": sizes.count(1)}
    faults.check(rows.iloc[-1].to_dict() == run, "thresholds.tsv: last row %s, the run %s" % (rows.iloc[-1].to_dict(), run))
    faults.check(list(rows["threshold"]) == sorted(set(rows["threshold"])), "thresholds.tsv: thresholds not rising")
    faults.check(list(rows["clusters"]) == sorted(set(rows["clusters"]), reverse=True),
                 "thresholds.tsv: clusters not falling")
    left = pandas.read_csv(os.path.join(out, "left_out.tsv"), sep="\t", quoting=3, keep_default_na=False, dtype=str)
    faults.check(list(left.columns) == ["region", "reason", "cell_types"], "left_out.tsv: columns %s" % list(left.columns))
    faults.check(len(left) == summary["regions"]["left_out"], "left_out.tsv: %d regions, summary.json %d"
                 % (len(left), summary["regions"]["left_out"]))
    faults.check(not set(left["region"]) & set(table["region"]), "left_out.tsv: a region of clusters.tsv")


def most_frequent(values):
    counts = {v: values.count(v) for v in values}
    best = max(counts.values())
    return sorted(v for v, n in counts.items() if n == best)


def check_gene_sets(faults, out, table, celltypes, gmt):
    """The gene sets by name, members in leaf order; the ties counted again."""
    descriptions = gmt_descriptions(os.path.join(out, "genesets.gmt"))
    listed = gene_set_lines(os.path.join(out, "all_genesets.txt"))
    order, frequent = summary_blocks(os.path.join(out, "ordered_clusterset_means.txt"))
    sets = {}
    for c, rows in table[table["gene_set"] == "yes"].groupby("cluster", sort=True):
        sets["clusterset%d" % c] = list(rows["region"])
    faults.check(list(gmt) == list(sets), "genesets.gmt: gene sets %s, clusters.tsv %s" % (list(gmt), list(sets)))
    faults.check([(n.replace("Cluster", "clusterset"), m) for n, m in listed] == list(sets.items()),
                 "genesets.gmt: the gene sets of all_genesets.txt differ")
    faults.check(sorted(order) == sorted(sets), "ordered_clusterset_means.txt lists %s" % order)
    ties = []
    for name, members in sets.items():
        if name not in gmt:
            continue
        description, regions = descriptions[name], gmt[name]
        faults.check(regions == members, "genesets.gmt: %s holds %s, clusters.tsv %s" % (name, regions, members))
        rows = table.set_index("region").loc[members]
        shown = []
        for celltype in celltypes:
            tied = most_frequent([int(v) + 1 for v in rows[celltype]])
            faults.check(frequent[name][celltype] == tied[-1],
                         "%s in %s: most frequent %s, counted %s" % (name, celltype, frequent[name][celltype], tied))
            if len(tied) > 1:
                ties.append({"gene_set": name, "cell_type": celltype, "values": tied, "taken": tied[-1]})
            shown.append("%s=%d" % (celltype, frequent[name][celltype]))
        want = "%d region%s, most frequent assignments %s" % (len(members), "" if len(members) == 1 else "s",
                                                             " ".join(shown))
        faults.check(description == want, "genesets.gmt: %s described %r, not %r" % (name, description, want))
    return sets, order, ties


def check_heights(faults, what, tree, leaves):
    """Every inner node is as high above each of its leaves; returns the
    merges, (leaf set, merge distance)."""
    height = merge_heights(tree.root)
    if len(tree.root.clades) == 1:  # a tree of one leaf, written as a root above it
        leaf = tree.root.clades[0]
        faults.check(not leaf.clades and leaf.branch_length == 0, "%s: a root with one child" % what)
        return []
    merges, pending = [], [tree.root]
    while pending:
        clade = pending.pop()
        if not clade.clades:
            continue
        faults.check(len(clade.clades) == 2, "%s: a node with %d children" % (what, len(clade.clades)))
        for child in clade.clades:
            faults.check(abs(height[id(child)] + child.branch_length - height[id(clade)]) <= TOLERANCE,
                         "%s: heights differ between the children of a node" % what)
        merges.append((frozenset(leaves(clade)), height[id(clade)]))
        pending.extend(clade.clades)
    return merges


def check_trees(faults, out, table, args, gene_set_order, trees, leaves):
    threshold = float(option(args, "--threshold"))
    clusters = [(c, list(rows["region"])) for c, rows in table.groupby("cluster", sort=True) if len(rows) >= 2]
    faults.check(len(trees) == len(clusters), "trees.nwk: %d trees, %d clusters of two regions or more"
                 % (len(trees), len(clusters)))
    merges = {}
    for tree, (c, regions) in zip(trees, clusters):
        what = "trees.nwk, cluster %d" % c
        # Bio.Phylo reads a number at the root as a confidence value.
        faults.check(tree.root.confidence == c, "%s: root labelled %r" % (what, tree.root.confidence))
        faults.check(leaves(tree.root) == regions, "%s: leaves %s, rows %s" % (what, leaves(tree.root), regions))
        merges[c] = check_heights(faults, what, tree, leaves)
    above = [h for found in merges.values() for _, h in found if h >= threshold]
    faults.check(len(above) <= 1, "trees.nwk: %d merges at or above the threshold" % len(above))

    gene_trees = read_trees(os.path.join(out, "genesets.nwk"))
    names = [name for tree in gene_trees for name in leaves(tree.root)]
    faults.check(names == gene_set_order, "genesets.nwk: leaves %s, ordered_clusterset_means.txt %s"
                 % (names, gene_set_order))
    gene_merges = [check_heights(faults, "genesets.nwk", tree, leaves) for tree in gene_trees]
    return merges, gene_merges


def check_summary(faults, out, summary, schema, args, work, tool, table, sets, ties, celltypes, preexisting):
    try:
        jsonschema.validate(summary, schema)
    except jsonschema.ValidationError as error:
        faults.append("summary.json does not validate: %s" % error.message)
        return
    # The schema is no formality: it refuses a summary with a part missing,
    # one more part or a figure out of its range.
    for what, change in [("without ties", lambda d: d.pop("ties")), ("with one more part", lambda d: d.update(x=1)),
                         ("with a negative size", lambda d: d["clusters"]["sizes"].append(-1)),
                         ("with a number as a file", lambda d: d["files"].append(1))]:
        changed = json.loads(json.dumps(summary))
        change(changed)
        faults.check(not jsonschema.Draft202012Validator(schema).is_valid(changed),
                     "the schema takes a summary %s" % what)
    version = subprocess.run([tool, "--version"], capture_output=True, text=True).stdout.split()[-1]
    faults.check(summary["version"] == version, "summary.json: version %s" % summary["version"])
    faults.check(summary["arguments"] == args, "summary.json: arguments %s" % summary["arguments"])
    faults.check(summary["cell_types"]["taking_part"] == celltypes, "summary.json: cell types taking part")
    result_dir = option(args, "--results")
    absent = []
    for name in read_lines(os.path.join(work, option(args, "--order"))) if result_dir is not None else []:
        path = os.path.join(result_dir.replace("#CELL#", name, 1), name + "_speciesspecnames_clusterassign.txt")
        if not os.path.exists(os.path.join(work, path)):
            absent.append({"name": name, "missing_file": path, "reason": "no assignment file"})
    faults.check(summary["cell_types"]["left_out"] == absent, "summary.json: cell types left out %s, expected %s"
                 % (summary["cell_types"]["left_out"], absent))
    faults.check(summary["regions"]["transitioning"] == len(table), "summary.json: transitioning regions")
    sizes = [int(n) for _, n in table.groupby("cluster", sort=True).size().items()]
    faults.check(summary["clusters"]["sizes"] == sizes and summary["clusters"]["count"] == len(sizes),
                 "summary.json: cluster sizes %s, clusters.tsv %s" % (summary["clusters"]["sizes"], sizes))
    faults.check(summary["clusters"]["threshold"] == float(option(args, "--threshold")), "summary.json: threshold")
    engine = "fast" if "--fast" in args else "exact"
    faults.check(summary["clusters"]["engine"] == engine, "summary.json: engine %s, expected %s"
                 % (summary["clusters"]["engine"], engine))
    want_sets = [{"name": n, "cluster": int(n[len("clusterset"):]), "size": len(m)} for n, m in sets.items()]
    faults.check(summary["gene_sets"]["sets"] == want_sets and summary["gene_sets"]["count"] == len(want_sets),
                 "summary.json: gene sets %s" % summary["gene_sets"]["sets"])
    faults.check(summary["ties"] == ties, "summary.json: ties %s, counted %s" % (summary["ties"], ties))
    compared = summary["tie_comparison"]
    faults.check(compared["made"] == (TIE_COLUMN in table.columns),
                 "summary.json: tie comparison made %s, clusters.tsv column %s" % (compared["made"], TIE_COLUMN))
    if compared["made"] and TIE_COLUMN in table.columns:
        changing = list(table[table[TIE_COLUMN] == "no"]["region"])
        faults.check(compared["regions"] == changing, "summary.json: regions changing under the other tie rule %s, "
                     "clusters.tsv %s" % (compared["regions"], changing))
        hinging = sorted({int(c) for c in table[(table[TIE_COLUMN] == "no") & (table["gene_set"] == "yes")]["cluster"]})
        faults.check(compared["gene_sets"] == ["clusterset%d" % c for c in hinging],
                     "summary.json: gene sets changing %s" % compared["gene_sets"])
        # A region that moves is in a cluster whose set changes; the share
        # kept is that of the gene set's regions that do not move.
        moving = table[table[MOVES_COLUMN] == "yes"]
        faults.check(compared["regions_moving"] == len(moving) and set(moving["region"]) <= set(changing),
                     "summary.json: %d regions moving, clusters.tsv %d" % (compared["regions_moving"], len(moving)))
        in_sets = table[table["gene_set"] == "yes"]
        kept = {"clusterset%d" % c: float((rows[MOVES_COLUMN] == "no").mean()) for c, rows in in_sets.groupby("cluster")}
        faults.check(compared["kept"].keys() == kept.keys()
                     and all(abs(compared["kept"][k] - kept[k]) < 1e-12 for k in kept),
                     "summary.json: kept %s, clusters.tsv %s" % (compared["kept"], kept))
        faults.check(compared["other_tie_rule"] == ("exact" if engine == "fast" else "fast"),
                     "summary.json: compared with %s" % compared["other_tie_rule"])
        faults.check((compared["adjusted_rand_index"] == 1.0) == (not changing),
                     "summary.json: adjusted Rand index %r with %d regions changing"
                     % (compared["adjusted_rand_index"], len(changing)))
    time = summary["time"]
    phases = sum(time[k] for k in ("reading_seconds", "clustering_seconds", "ordering_seconds", "writing_seconds"))
    faults.check(phases <= time["total_seconds"] + 1e-6, "summary.json: the phases take longer than the run")
    faults.check(summary["peak_memory_bytes"] > 0, "summary.json: no peak memory")
    there = sorted(os.listdir(out))
    faults.check(summary["files"] == sorted(summary["files"]), "summary.json: files not in name order")
    faults.check(set(there) - set(summary["files"]) <= preexisting and set(summary["files"]) <= set(there),
                 "summary.json: files %s, the output directory holds %s" % (summary["files"], there))


# ---------------------------------------------------------------------------
# Against an independent clustering (inputs without ties)


def mean_relative_difference(a, b):
    return sum(abs(x - y) / max(x, y) for x, y in zip(a, b)) / len(a)


def correlation_distance(v1, v2):
    """The tool's distance of two mean profiles: (1 - r) / 2, where r is the
    size of the correlation, negative when more than half of the deviations
    from the means have opposite signs."""
    m1, m2 = sum(v1) / len(v1), sum(v2) / len(v2)
    d1, d2 = [x - m1 for x in v1], [y - m2 for y in v2]
    xx, yy, xy = sum(x * x for x in d1), sum(y * y for y in d2), sum(x * y for x, y in zip(d1, d2))
    r = math.sqrt(xy * xy / (xx * yy))
    return (1 - (-r if sum(1 for x, y in zip(d1, d2) if x * y < 0) > len(v1) / 2 else r)) / 2


def scipy_merges(names, z):
    """The merges of a linkage matrix as (leaf set, height)."""
    sets = [frozenset([n]) for n in names]
    merges = []
    for a, b, height, _ in z:
        sets.append(sets[int(a)] | sets[int(b)])
        merges.append((sets[-1], height))
    return merges


def same_merges(faults, what, got, want):
    got, want = sorted(got, key=lambda m: m[1]), sorted(want, key=lambda m: m[1])
    ok = len(got) == len(want) and all(g[0] == w[0] and abs(g[1] - w[1]) <= TOLERANCE for g, w in zip(got, want))
    faults.check(ok, "%s: the tree differs from scipy's average linkage:\n    tool  %s\n    scipy %s"
                 % (what, [(sorted(s), h) for s, h in got], [(sorted(s), h) for s, h in want]))


def check_against_scipy(faults, table, celltypes, marks, merges, gene_merges, sets):
    for c, found in merges.items():
        rows = table[table["cluster"] == c]
        profiles = (rows[celltypes].to_numpy() + 1).astype(float)
        z = linkage(pdist(profiles, mean_relative_difference), "average")
        same_merges(faults, "trees.nwk, cluster %d" % c, found, scipy_merges(list(rows["region"]), z))
    if len(sets) < 2:
        return
    names = list(sets)
    indexed = table.set_index("region")
    means = []
    for name in names:
        rows = indexed.loc[sets[name]]  # members in leaf order: the tool's order of summing
        profile = []
        for mark in marks:
            present = [v for v in rows[mark] if not math.isnan(v)]
            profile.append(sum(present) / len(present) if present else math.nan)
        means.append(profile)
    distances = [[0.0 if i == j else correlation_distance(means[i], means[j]) for j in range(len(names))]
                 for i in range(len(names))]
    z = linkage(squareform(distances), "average")
    same_merges(faults, "genesets.nwk", [m for tree in gene_merges for m in tree], scipy_merges(names, z))


def run_tool(tool, case, args, work):
    copy_case(case, work)
    p = subprocess.run([tool] + args, cwd=work, capture_output=True, text=True)
    return p.returncode, p.stderr


def with_option(args, name, value):
    return [value if i > 0 and args[i - 1] == name else a for i, a in enumerate(args)]


def check_thresholds(faults, tool, case, args, namespace):
    """The cut of docs/results.md: a run at threshold t makes the clusters of the cut at
    t of the one tree a run at threshold 1 makes, and, when it made a merge
    below t, the next merge too."""
    with tempfile.TemporaryDirectory() as work:
        status, err = run_tool(tool, case, with_option(with_option(args, "--threshold", "1"), "-o", "all"), work)
        if not faults.check(status == 0, "the run at threshold 1 failed: %s" % err):
            return
        if not run_example(faults, 3, work, namespace):
            return
        if not faults.check(len(read_trees(os.path.join(work, "all", "trees.nwk"))) == 1,
                            "a run at threshold 1 made more than one tree"):
            return
        sweep = pandas.read_csv(os.path.join(work, "all", "thresholds.tsv"), sep="\t", float_precision="round_trip")
    tree, cut, leaves = namespace["tree"], namespace["cut"], namespace["leaves"]
    merges = sorted(check_heights(faults, "trees.nwk at threshold 1", tree, leaves), key=lambda m: m[1])
    heights = [h for _, h in merges]
    for t in [0.0] + [(a + b) / 2 for a, b in zip(heights, heights[1:])] + [heights[-1] + 0.01]:
        with tempfile.TemporaryDirectory() as work:
            status, err = run_tool(tool, case, with_option(args, "--threshold", repr(t)), work)
            run = {}
            if not faults.check(status == 0, "the run at threshold %r failed: %s" % (t, err)) \
                    or not run_example(faults, 0, work, run):
                continue
        made = sorted(sorted(rows["region"]) for _, rows in run["clusters"].groupby("cluster"))
        clusters = [sorted(c) for c in cut(tree.root, t)]
        below = [m for m in merges if m[1] < t]
        if below and len(below) < len(merges):  # the merge right after the last one below t
            joined = merges[len(below)][0]
            clusters = [c for c in clusters if not set(c) <= joined] + [sorted(joined)]
        faults.check(made == sorted(clusters), "threshold %r: the run made %s, the cut gives %s"
                     % (t, made, sorted(clusters)))
        # The row of the threshold-1 run's thresholds.tsv that covers t: the first at t or above.
        covering = sweep[sweep["threshold"] >= t]
        if t <= 1 and faults.check(len(covering) > 0, "thresholds.tsv: no row covers threshold %r" % t):
            minimum = int(option(args, "--min-size"))
            sizes = [len(c) for c in made]
            counts = [len(sizes), sum(s >= minimum for s in sizes), sum(s for s in sizes if s >= minimum),
                      max(sizes), sizes.count(1)]
            row = covering.iloc[0]
            want = [int(row[c]) for c in ("clusters", "gene_sets", "regions_in_gene_sets", "largest_cluster",
                                          "single_regions")]
            faults.check(counts == want, "threshold %r: the run made the counts %s, thresholds.tsv says %s"
                         % (t, counts, want))


# ---------------------------------------------------------------------------


def check_case(tool, cases_dir, name, schema, tie_free):
    faults = Faults()
    case = os.path.join(cases_dir, name)
    with open(os.path.join(case, "args")) as f:
        args = f.read().split("\n")[:-1]
    if not faults.check(output_dir_of(args) == "out", "the examples of docs/results.md read out/, the case writes %s"
                        % output_dir_of(args)):
        return faults
    readme = {}  # the names the examples make
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out")
        copy_case(case, work)
        preexisting = set(os.listdir(out)) if os.path.isdir(out) else set()
        status, err = run_tool(tool, case, args, work)
        if not faults.check(status == 0, "the run failed: %s" % err):
            return faults
        for file in EXTRA:
            faults.check(os.path.exists(os.path.join(out, file)), "%s was not written" % file)
        if faults or not all(run_example(faults, k, work, readme) for k in range(3)):
            return faults
        table = readme["clusters"]
        celltypes, marks = check_clusters(faults, out, table, args, work)
        sets, order, ties = check_gene_sets(faults, out, table, celltypes, readme["gene_sets"])
        merges, gene_merges = check_trees(faults, out, table, args, order, readme["trees"], readme["leaves"])
        with open(os.path.join(out, "summary.json")) as f:
            summary = json.load(f)
        check_summary(faults, out, summary, schema, args, work, tool, table, sets, ties, celltypes, preexisting)
        check_threshold_and_left_out_tables(faults, out, table, args, summary)
        if tie_free:
            check_against_scipy(faults, table, celltypes, marks, merges, gene_merges, sets)
    if tie_free:
        check_thresholds(faults, tool, case, args, readme)
    return faults


def writes_results(case):
    """A case of the named form that succeeds and writes the results for other tools."""
    with open(os.path.join(case, "args")) as f:
        args = f.read().split("\n")[:-1]
    with open(os.path.join(case, "expected", "status")) as f:
        status = f.read().strip()
    return bool(args) and args[0].startswith("-") and "--no-extra" not in args and status == "0" \
        and output_dir_of(args) is not None


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    tool, cases_dir, schema_path = os.path.abspath(argv[0]), argv[1], argv[2]
    tie_free = set(argv[argv.index("--tie-free") + 1:]) if "--tie-free" in argv else set()
    EXAMPLES.extend(readme_examples())
    with open(schema_path) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    names = [n for n in sorted(os.listdir(cases_dir))
             if os.path.exists(os.path.join(cases_dir, n, "args")) and writes_results(os.path.join(cases_dir, n))]
    failed = 0
    for name in names:
        faults = check_case(tool, cases_dir, name, schema, name in tie_free)
        print("%s: %s" % (name, "ok" if not faults else "%d faults" % len(faults)))
        for fault in faults:
            print("  " + fault)
        failed += bool(faults)
    missing = tie_free - set(names)
    for name in sorted(missing):
        print("%s: no such case of the named form" % name)
    return 1 if failed or missing or not names else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
