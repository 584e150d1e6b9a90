"""The workflow's sample sheet: which runs of shiftsets to make, and what each needs.

A sheet is a tab-separated table with a header. Each row is a dataset:

  dataset      a name of its own (letters, digits, '.', '_', '-'), the folder of its runs
  results      the result directory, or a pattern with #CELL# for the cell type, as --results takes it
  order        the cell-type order file
  orthogroups  the orthogroup file
  sources      the source cell types, comma-separated, or "all" for every cell type taking part
  thresholds   the thresholds, comma-separated, each written as --threshold takes it
  min_size     --min-size
  engine       "exact" or "fast"
  mem_mb       optional: the memory to ask a scheduler for per run, in MB (blank: the tool's estimate, below)

Relative paths are taken from the directory the workflow runs in. Every fault
is reported with the sheet's name and line, before any job starts.
"""

import csv
import json
import math
import os
import re
from dataclasses import dataclass, field

REQUIRED = ("dataset", "results", "order", "orthogroups", "sources", "thresholds", "min_size", "engine")
OPTIONAL = ("mem_mb",)
ENGINES = ("exact", "fast")
# The names a run's folders are made of: nothing that would change the path
# or need quoting (a cell type named "a/b" or ".." would write elsewhere).
NAME = re.compile(r"[A-Za-z0-9_][A-Za-z0-9._-]*")
# A decimal number of at least 0, as the named form's --threshold takes it.
THRESHOLD = re.compile(r"(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
MIN_SIZE = re.compile(r"\d+")


class SheetError(ValueError):
    pass


@dataclass
class Dataset:
    name: str
    results: str
    order: str
    orthogroups: str
    sources: list
    thresholds: list
    min_size: str
    engine: str
    mem_mb: str = ""
    taking_part: list = field(default_factory=list)

    def result_dir(self, celltype):
        """The result directory of one cell type: the first #CELL# replaced."""
        return self.results.replace("#CELL#", celltype, 1)

    def assignment_file(self, celltype):
        return os.path.join(self.result_dir(celltype), celltype + "_speciesspecnames_clusterassign.txt")

    def expression_file(self, celltype):
        return os.path.join(self.result_dir(celltype), celltype + "_exprtab.txt")

    def input_files(self):
        """Every file a run of this dataset reads, so that a change of one reruns it."""
        files = [self.order, self.orthogroups]
        for celltype in self.taking_part:
            files += [self.assignment_file(celltype), self.expression_file(celltype)]
        return files


@dataclass(frozen=True)
class Run:
    dataset: str
    source: str
    threshold: str

    def key(self):
        return (self.dataset, self.source, self.threshold)


def read_order(path):
    """The cell types of an order file, as the named form reads them: one per
    non-empty line, its first tab-separated field, without the line end."""
    names = []
    with open(path, newline="") as f:
        for line in f:
            line = line.rstrip("\n").removesuffix("\r")
            if line:
                names.append(line.split("\t")[0])
    return names


def split_list(text):
    return [item.strip() for item in text.split(",") if item.strip()]


def read_sheet(path):
    """The datasets of the sheet at path, in its order."""
    where = lambda line: f"{path}, line {line}"
    try:
        with open(path, newline="") as f:
            rows = list(csv.reader(f, delimiter="\t"))
    except OSError as e:
        raise SheetError(f"Cannot read the sample sheet {path}: {e.strerror}") from None
    rows = [(n, row) for n, row in enumerate(rows, 1) if row and not row[0].startswith("#")]
    if not rows:
        raise SheetError(f"The sample sheet {path} has no header line")
    header_line, header = rows[0]
    header = [h.strip() for h in header]
    missing = [c for c in REQUIRED if c not in header]
    if missing:
        raise SheetError(f"{where(header_line)}: the header lacks the column(s) {', '.join(missing)}")
    unknown = [c for c in header if c not in REQUIRED + OPTIONAL]
    if unknown:
        raise SheetError(f"{where(header_line)}: unknown column(s) {', '.join(unknown)}; "
                         f"the columns are {', '.join(REQUIRED + OPTIONAL)}")
    datasets = []
    for line, row in rows[1:]:
        if len(row) > len(header):
            raise SheetError(f"{where(line)}: {len(row)} fields, but the header has {len(header)}")
        values = dict(zip(header, [v.strip() for v in row] + [""] * (len(header) - len(row))))
        datasets.append(_dataset(values, where(line), {d.name for d in datasets}))
    if not datasets:
        raise SheetError(f"The sample sheet {path} names no dataset")
    return datasets


def _dataset(values, where, names_so_far):
    for column in REQUIRED:
        if not values[column]:
            raise SheetError(f"{where}: no {column}")
    name = values["dataset"]
    if not NAME.fullmatch(name):
        raise SheetError(f"{where}: dataset name {name!r} may hold only letters, digits, '.', '_' and '-'")
    if name in names_so_far:
        raise SheetError(f"{where}: dataset {name} is named twice")
    thresholds = split_list(values["thresholds"])
    for t in thresholds:
        if not THRESHOLD.fullmatch(t):
            raise SheetError(f"{where}: threshold {t!r} is no decimal number of at least 0, such as 0.5")
    if len(set(thresholds)) != len(thresholds):
        raise SheetError(f"{where}: a threshold is listed twice")
    if not MIN_SIZE.fullmatch(values["min_size"]) or int(values["min_size"]) > 2147483647:
        raise SheetError(f"{where}: min_size {values['min_size']!r} is no whole number from 0 to 2147483647")
    if values["engine"] not in ENGINES:
        raise SheetError(f"{where}: engine {values['engine']!r} is neither exact nor fast")
    mem_mb = values.get("mem_mb", "")
    if mem_mb and (not MIN_SIZE.fullmatch(mem_mb) or int(mem_mb) == 0):
        raise SheetError(f"{where}: mem_mb {mem_mb!r} is no whole number of MB above 0")
    dataset = Dataset(name, values["results"], values["order"], values["orthogroups"], [], thresholds,
                      values["min_size"], values["engine"], mem_mb)
    try:
        order = read_order(dataset.order)
    except OSError as e:
        raise SheetError(f"{where}: cannot read the order file {dataset.order}: {e.strerror}") from None
    dataset.taking_part = [c for c in order if os.path.isfile(dataset.assignment_file(c))]
    if values["sources"] == "all":
        dataset.sources = list(dataset.taking_part)
    else:
        dataset.sources = split_list(values["sources"])
        if len(set(dataset.sources)) != len(dataset.sources):
            raise SheetError(f"{where}: a source is listed twice")
        for source in dataset.sources:
            if source not in dataset.taking_part:
                raise SheetError(f"{where}: source cell type {source} does not take part in dataset {name}; "
                                 f"the cell types that do: {', '.join(dataset.taking_part) or 'none'}")
    if len(dataset.taking_part) < 2:
        raise SheetError(f"{where}: dataset {name} has {len(dataset.taking_part)} cell type(s) with an "
                         f"assignment file under {dataset.results}; at least two are needed")
    for source in dataset.sources:
        if not NAME.fullmatch(source):
            raise SheetError(f"{where}: source {source!r} cannot name a folder; use cell-type names of "
                             "letters, digits, '.', '_' and '-'")
    return dataset


def runs(datasets):
    """Every run, dataset by dataset, sources and thresholds in the sheet's order."""
    return [Run(d.name, s, t) for d in datasets for s in d.sources for t in d.thresholds]


# The memory a scheduler is asked for. A run asks for what the tool's own
# estimate (shiftsets --estimate, one line of JSON) gives as request_bytes:
# the peak of reading the inputs, and the most the clustering can touch with
# the tool's margin. The estimate itself only reads: it asks for what was read
# held in memory.

BASE_BYTES = 64 * 10**6  # the process and its threads
INPUT_FACTOR = 4  # what was read, held in memory, per byte of input


def _to_be_determined():
    """Snakemake's mark of a resource that cannot be known yet (its input is still to be made)."""
    try:
        from snakemake.common import TBDString
    except ImportError:
        return None
    return TBDString()


def run_mem_mb(dataset, estimate):
    """MB to ask for one run of dataset: the sheet's mem_mb when given, else
    request_bytes of its estimate file (to be determined while that is missing)."""
    if dataset.mem_mb:
        return int(dataset.mem_mb)
    try:
        with open(estimate) as f:
            figures = json.load(f)
    except FileNotFoundError:
        return _to_be_determined()
    return math.ceil(int(figures["request_bytes"]) / 10**6)


def reading_mem_mb(dataset):
    """MB to ask for reading the inputs of dataset (the estimate)."""
    inputs = sum(os.path.getsize(f) for f in dataset.input_files() if os.path.isfile(f))
    return math.ceil((INPUT_FACTOR * inputs + BASE_BYTES) / 10**6)
