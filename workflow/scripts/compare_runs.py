"""The comparison of a workflow's runs of shiftsets, read from their output directories.

  comparison.tsv        one row per run, from its summary.json
  gene_set_overlap.tsv  for each ordered pair of runs of one dataset, each gene set of the
                        first and the gene set of the second that shares most of it (Jaccard)
  index.html            one page, without outside resources, linking every run and showing
                        comparison.tsv

Standard library only, so any python3 runs it (snakemake's own, on any system).
"""

import csv
import html
import json
import os
from dataclasses import dataclass


COMPARISON_COLUMNS = ("dataset", "source", "threshold", "engine", "transitioning_regions", "clusters",
                      "gene_sets", "largest_gene_set", "time_seconds", "peak_memory_bytes", "run")
OVERLAP_COLUMNS = ("dataset", "source_a", "threshold_a", "gene_set_a", "size_a", "source_b", "threshold_b",
                   "gene_set_b", "size_b", "shared", "jaccard")


@dataclass(frozen=True)
class RunOutput:
    dataset: str
    source: str
    threshold: str
    directory: str
    log: str = ""

    def summary(self):
        with open(os.path.join(self.directory, "summary.json")) as f:
            return json.load(f)

    def gene_sets(self):
        """[(name, members)] in cluster order, from genesets.gmt (names, a
        description, then the members, tab-separated)."""
        sets = []
        with open(os.path.join(self.directory, "genesets.gmt"), newline="") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                sets.append((fields[0], fields[2:]))
        return sets


def comparison_row(run):
    s = run.summary()
    sizes = [g["size"] for g in s["gene_sets"]["sets"]]
    return {
        "dataset": run.dataset,
        "source": run.source,
        "threshold": run.threshold,
        "engine": s["clusters"]["engine"],
        "transitioning_regions": s["regions"]["transitioning"],
        "clusters": s["clusters"]["count"],
        "gene_sets": s["gene_sets"]["count"],
        "largest_gene_set": max(sizes, default=0),
        "time_seconds": s["time"]["total_seconds"],
        "peak_memory_bytes": s["peak_memory_bytes"],
        "run": run.directory,
    }


class Orthogroups:
    """Region names across cell types, read as shiftsets reads the orthogroup
    file: a header, then per line an orthogroup name (two characters, the
    number, '_', any text) and its members by cell-type position, NONE for
    none; consecutive lines of one number are one group, a later group of a
    number replaces an earlier one, and a name listed in several groups
    belongs to the one of the largest number."""

    def __init__(self, order, path):
        self.position = {name: i for i, name in reversed(list(enumerate(order)))}
        groups = {}
        previous = None
        with open(path, newline="") as f:
            next(f, None)
            for line in f:
                fields = [x for x in line.rstrip("\n").removesuffix("\r").split("\t") if x]
                if not fields or "_" not in fields[0]:
                    continue
                number = _leading_int(fields[0][2:fields[0].index("_")])
                if number != previous:
                    groups[number] = {}
                    previous = number
                if len(fields) > 1:
                    for pos, member in enumerate(fields[1].split(",")):
                        if member != "NONE":
                            groups[number][pos] = member
        self.groups = groups
        self.group_of = {}
        for number in sorted(groups):
            for pos, member in groups[number].items():
                self.group_of[(pos, member)] = number

    def translate(self, name, source, target):
        """The name in cell type target of the region named name in source;
        None when it has none."""
        if source == target:
            return name
        try:
            group = self.group_of[(self.position[source], name)]
            return self.groups[group].get(self.position[target])
        except KeyError:
            return None


def _leading_int(text):
    text = text.lstrip(" ")
    digits = text[1:] if text[:1] in "+-" else text
    n = len(digits) - len(digits.lstrip("0123456789"))
    return int(text[: len(text) - len(digits) + n]) if n else 0


def overlap_rows(a, b, orthogroups):
    """Each gene set of run a with its best match among the gene sets of run
    b: the most Jaccard index of members, the first in b's order on a tie;
    an empty match when none shares a region. Run b's regions count under
    their names in a's source cell type."""
    b_sets = b.gene_sets()
    set_of = {}
    for index, (_, members) in enumerate(b_sets):
        for m in members:
            name = orthogroups.translate(m, b.source, a.source) if orthogroups else m
            if name is not None:
                set_of[name] = index
    rows = []
    for name, members in a.gene_sets():
        shared = {}
        for m in members:
            if m in set_of:
                shared[set_of[m]] = shared.get(set_of[m], 0) + 1
        best, best_shared, best_jaccard = None, 0, 0.0
        for index in sorted(shared):
            union = len(members) + len(b_sets[index][1]) - shared[index]
            jaccard = shared[index] / union
            if jaccard > best_jaccard:
                best, best_shared, best_jaccard = index, shared[index], jaccard
        rows.append({
            "dataset": a.dataset, "source_a": a.source, "threshold_a": a.threshold, "gene_set_a": name,
            "size_a": len(members), "source_b": b.source, "threshold_b": b.threshold,
            "gene_set_b": b_sets[best][0] if best is not None else "",
            "size_b": len(b_sets[best][1]) if best is not None else 0,
            "shared": best_shared, "jaccard": f"{best_jaccard:.6g}",
        })
    return rows


def write_tsv(path, columns, rows):
    tmp = path + ".tmp"
    with open(tmp, "w", newline="") as f:
        w = csv.DictWriter(f, columns, delimiter="\t", lineterminator="\n")
        w.writeheader()
        w.writerows(rows)
    os.replace(tmp, path)


def index_page(rows, base):
    """The page: comparison.tsv as a table, each run linked (its report.html
    when it wrote one, its summary.json and its log). Links are relative to
    base, the page's own directory."""
    link = lambda path, text: f'<a href="{html.escape(os.path.relpath(path, base))}">{html.escape(text)}</a>'
    head = "".join(f"<th>{html.escape(c)}</th>" for c in COMPARISON_COLUMNS[:-1]) + "<th>outputs</th>"
    body = []
    for row, run in rows:
        cells = "".join(f"<td>{html.escape(str(row[c]))}</td>" for c in COMPARISON_COLUMNS[:-1])
        links = []
        report = os.path.join(run.directory, "report.html")
        if os.path.isfile(report):
            links.append(link(report, "report"))
        links.append(link(run.directory, "folder"))
        links.append(link(os.path.join(run.directory, "summary.json"), "summary.json"))
        if run.log:
            links.append(link(run.log, "log"))
        body.append(f"<tr>{cells}<td>{' '.join(links)}</td></tr>")
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>shiftsets runs</title>
<style>
body {{ font-family: sans-serif; margin: 2em; }}
table {{ border-collapse: collapse; }}
th, td {{ border: 1px solid #bbb; padding: 0.3em 0.6em; text-align: left; }}
th {{ background: #eee; }}
td:nth-child(n+5):nth-child(-n+10) {{ text-align: right; }}
</style>
</head>
<body>
<h1>shiftsets runs</h1>
<p>{len(rows)} runs; the same table as {link(os.path.join(base, "comparison.tsv"), "comparison.tsv")},
and the gene sets' correspondence between runs in
{link(os.path.join(base, "gene_set_overlap.tsv"), "gene_set_overlap.tsv")}.</p>
<table>
<thead><tr>{head}</tr></thead>
<tbody>
{chr(10).join(body)}
</tbody>
</table>
</body>
</html>
"""


def write_all(runs, inputs, comparison, overlap, index):
    """Writes the three files for runs (RunOutputs, in the order to list
    them); inputs maps each dataset to the cell types its orthogroup file's
    member lists follow and that file, through which runs of different
    sources are compared (none: every cell type names its regions alike)."""
    rows = [(comparison_row(run), run) for run in runs]
    write_tsv(comparison, COMPARISON_COLUMNS, [row for row, _ in rows])

    overlap_out = []
    for dataset in dict.fromkeys(run.dataset for run in runs):
        of_dataset = [run for run in runs if run.dataset == dataset]
        orthogroups = None
        if len({run.source for run in of_dataset}) > 1:
            positions, orthogroup_file = inputs[dataset]
            if orthogroup_file:
                orthogroups = Orthogroups(positions, orthogroup_file)
        for a in of_dataset:
            for b in of_dataset:
                if a is not b:
                    overlap_out += overlap_rows(a, b, orthogroups)
    write_tsv(overlap, OVERLAP_COLUMNS, overlap_out)

    tmp = index + ".tmp"
    with open(tmp, "w") as f:
        f.write(index_page(rows, os.path.dirname(os.path.abspath(index))))
    os.replace(tmp, index)
