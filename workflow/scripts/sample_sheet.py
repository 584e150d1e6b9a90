"""The workflow's sample sheet: which runs of shiftsets to make, and what each needs.

A sheet is a tab-separated table with a header. Each row is a dataset, its
inputs given one of the tool's two ways: result directories (results, order
and orthogroups) or two tables (assignments, marks optional, order and
orthogroups optional):

  dataset      a name of its own (letters, digits, '.', '_', '-'), the folder of its runs
  results      the result directory, or a pattern with #CELL# for the cell type, as --results takes it
  assignments  the assignments table, as --assignments takes it
  marks        optional, with assignments: the marks table (--marks)
  order        the cell-type order file (optional with assignments)
  orthogroups  the orthogroup file (optional with assignments)
  sources      the source cell types, comma-separated, or "all" for every cell type taking part
  thresholds   the thresholds, comma-separated, each written as --threshold takes it
  min_size     --min-size
  engine       "exact" or "fast"
  mem_mb       optional: the memory to ask a scheduler for per run, in MB (blank: the tool's estimate, below)

Relative paths are taken from the directory the workflow runs in. Every fault
is reported with the sheet's name and line, before any job starts.
"""

import csv
import gzip
import json
import math
import os
import re
from dataclasses import dataclass, field

REQUIRED = ("dataset", "sources", "thresholds", "min_size", "engine")
# The inputs, of which a row gives one way: the result directories, or the tables.
DIRECTORY_WAY = ("results", "order", "orthogroups")
TABLE_WAY = ("assignments", "marks")
OPTIONAL = DIRECTORY_WAY + TABLE_WAY + ("mem_mb",)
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
    assignments: str = ""  # the tables, where the row gives them rather than results
    marks: str = ""
    # The cell types the orthogroup file's member lists follow: the order
    # file's lines, or the assignments table's cell types where it has none.
    positions: list = field(default_factory=list)

    def input_args(self):
        """The options that name this dataset's inputs, for every run and estimate."""
        if not self.assignments:
            return ["--results", self.results, "--order", self.order, "--orthogroups", self.orthogroups]
        args = ["--assignments", self.assignments]
        for option, value in (("--marks", self.marks), ("--order", self.order), ("--orthogroups", self.orthogroups)):
            if value:
                args += [option, value]
        return args

    def result_dir(self, celltype):
        """The result directory of one cell type: the first #CELL# replaced."""
        return self.results.replace("#CELL#", celltype, 1)

    def assignment_file(self, celltype):
        return os.path.join(self.result_dir(celltype), celltype + "_speciesspecnames_clusterassign.txt")

    def expression_file(self, celltype):
        return os.path.join(self.result_dir(celltype), celltype + "_exprtab.txt")

    def input_files(self):
        """Every file a run of this dataset reads, so that a change of one reruns it."""
        if self.assignments:
            return [f for f in (self.assignments, self.marks, self.order, self.orthogroups) if f]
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


def _open_text(path):
    """A table as text, gzip found by its first two bytes whatever the name, as the tool finds it."""
    with open(path, "rb") as f:
        packed = f.read(2) == b"\x1f\x8b"
    return gzip.open(path, "rt", newline="") if packed else open(path, newline="")


def table_cell_types(path):
    """The cell types of an assignments table, in the order the tool takes
    them: a long table's (columns cell_type and cluster) in their first
    appearance, a wide table's header less its region column (named region,
    else the first; an unnamed index beside it is no cell type; a header a
    field short of the rows, as R writes row names, lacks the first)."""
    with _open_text(path) as f:
        first = f.readline()
        delimiter = "\t" if "\t" in first else ","
        rows = csv.reader([first], delimiter=delimiter)
        header = [h.strip() for h in next(rows, [])]
        data = csv.reader(f, delimiter=delimiter)
        if "cell_type" in header and "cluster" in header:
            column = header.index("cell_type")
            return list(dict.fromkeys(row[column] for row in data if len(row) > column and row[column]))
        if "region" in header:
            return [h for h in header if h and h != "region"]
        row = next(data, [])
        return header if len(row) == len(header) + 1 else header[1:]


def _threshold_list(text, where):
    """The thresholds of a comma-separated list. Two whole numbers side by
    side (0.2,0,5) may be one threshold written with a decimal comma (0,5):
    refused, since either reading is a run."""
    thresholds = split_list(text)
    for t in thresholds:
        if not THRESHOLD.fullmatch(t):
            raise SheetError(f"{where}: threshold {t!r} is no decimal number of at least 0, such as 0.5")
    for a, b in zip(thresholds, thresholds[1:]):
        if a.isdigit() and b.isdigit():
            raise SheetError(f"{where}: thresholds {text!r} are ambiguous: {a},{b} may be one threshold with a "
                             f"decimal comma ({a}.{b}) or two ({a} and {b}); write each threshold with a point "
                             f"and separate them by commas, such as 0.2,0.5 (a whole threshold as {b}.0)")
    if len(set(thresholds)) != len(thresholds):
        raise SheetError(f"{where}: a threshold is listed twice")
    return thresholds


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
    if "results" not in header and "assignments" not in header:
        missing.append("results (or assignments)")
    elif "results" in header:
        missing += [c for c in DIRECTORY_WAY if c not in header]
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
        for column in OPTIONAL:
            values.setdefault(column, "")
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
    thresholds = _threshold_list(values["thresholds"], where)
    if not MIN_SIZE.fullmatch(values["min_size"]) or int(values["min_size"]) > 2147483647:
        raise SheetError(f"{where}: min_size {values['min_size']!r} is no whole number from 0 to 2147483647")
    if values["engine"] not in ENGINES:
        raise SheetError(f"{where}: engine {values['engine']!r} is neither exact nor fast")
    mem_mb = values.get("mem_mb", "")
    if mem_mb and (not MIN_SIZE.fullmatch(mem_mb) or int(mem_mb) == 0):
        raise SheetError(f"{where}: mem_mb {mem_mb!r} is no whole number of MB above 0")
    dataset = Dataset(name, values["results"], values["order"], values["orthogroups"], [], thresholds,
                      values["min_size"], values["engine"], mem_mb, assignments=values["assignments"],
                      marks=values["marks"])
    if dataset.assignments:
        _table_inputs(dataset, where)
    else:
        _directory_inputs(dataset, where)
    if values["sources"] == "all":
        dataset.sources = list(dataset.taking_part)
    else:
        dataset.sources = split_list(values["sources"])
        if len(set(dataset.sources)) != len(dataset.sources):
            raise SheetError(f"{where}: a source is listed twice")
        for source in dataset.sources:
            if source not in dataset.taking_part:
                why = "" if dataset.assignments else f": no assignment file {dataset.assignment_file(source)}"
                raise SheetError(f"{where}: source cell type {source} does not take part in dataset {name}{why}; "
                                 f"the cell types that do: {', '.join(dataset.taking_part) or 'none'}")
    if len(dataset.taking_part) < 2:
        under = dataset.assignments if dataset.assignments else f"with an assignment file under {dataset.results}"
        raise SheetError(f"{where}: dataset {name} has {len(dataset.taking_part)} cell type(s) taking part "
                         f"({under}); at least two are needed")
    for source in dataset.sources:
        if not NAME.fullmatch(source):
            raise SheetError(f"{where}: source {source!r} cannot name a folder; use cell-type names of "
                             "letters, digits, '.', '_' and '-'")
    return dataset


def _must_exist(path, what, where, is_dir=False):
    if not (os.path.isdir(path) if is_dir else os.path.exists(path)):
        raise SheetError(f"{where}: {what} {path} does not exist")


def _read_order(dataset, where):
    try:
        return read_order(dataset.order)
    except OSError as e:
        raise SheetError(f"{where}: cannot read the order file {dataset.order}: {e.strerror}") from None


def _directory_inputs(dataset, where):
    """The cell types taking part of a dataset in result directories: those
    of the order file with an assignment file."""
    if dataset.marks:
        raise SheetError(f"{where}: marks {dataset.marks} goes with assignments, not with results")
    for column in DIRECTORY_WAY:
        if not getattr(dataset, column):
            raise SheetError(f"{where}: no {column} (or assignments and marks for the tables)")
    order = _read_order(dataset, where)
    _must_exist(dataset.orthogroups, "the orthogroup file", where)
    # The directory the pattern's cell-type directories are in, or the one
    # result directory: missing, no cell type could take part.
    base = dataset.results if "#CELL#" not in dataset.results else os.path.dirname(dataset.results.split("#CELL#")[0])
    if base:
        what = f"results {dataset.results}: the directory" if "#CELL#" in dataset.results else "the results directory"
        _must_exist(base, what, where, is_dir=True)
    dataset.positions = order
    dataset.taking_part = [c for c in order if os.path.isfile(dataset.assignment_file(c))]


def _table_inputs(dataset, where):
    """The cell types taking part of a dataset in two tables: those of the
    assignments table, in the order file's order where it has one."""
    if dataset.results:
        raise SheetError(f"{where}: both results and assignments; give the inputs one way")
    _must_exist(dataset.assignments, "the assignments table", where)
    if dataset.marks:
        _must_exist(dataset.marks, "the marks table", where)
    if dataset.orthogroups:
        _must_exist(dataset.orthogroups, "the orthogroup file", where)
    try:
        in_table = table_cell_types(dataset.assignments)
    except (OSError, EOFError, UnicodeDecodeError, csv.Error) as e:
        raise SheetError(f"{where}: cannot read the assignments table {dataset.assignments}: {e}") from None
    if dataset.order:
        order = _read_order(dataset, where)
        dataset.positions = order
        dataset.taking_part = [c for c in dict.fromkeys(order) if c in in_table]
    else:
        dataset.positions = in_table
        dataset.taking_part = in_table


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
