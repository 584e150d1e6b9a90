"""The results of a run: made from the run's records, or read from a run's
directory by the recipes of docs/results.md."""

from __future__ import annotations

import csv
import json
import os
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional, Tuple, Union

import numpy as np
import pandas as pd

from . import _shiftsets

PathLike = Union[str, "os.PathLike[str]"]


def _table(path: Path, index: Optional[str] = None) -> pd.DataFrame:
    """A TSV results table: only "NaN" is missing, nothing is a quote, every
    value read back to the very double."""
    return pd.read_csv(path, sep="\t", quoting=csv.QUOTE_NONE, keep_default_na=False, na_values=["NaN"],
                       float_precision="round_trip", index_col=index)


def _means(path: Path) -> pd.DataFrame:
    """ordered_clusterset_means.txt as a table: a row per gene set in its
    order, a column per column of the file (its cell types' marks and
    assignments), spacers left out."""
    rows: Dict[str, Dict[str, float]] = {}
    columns: List[str] = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 3 or fields[0].startswith("|"):
                continue
            row, column = fields[0].split("||")[0], fields[1].split("||")[0]
            if column not in columns:
                columns.append(column)
            rows.setdefault(row, {})[column] = float(fields[2].split("|")[0])
    frame = pd.DataFrame.from_dict(rows, orient="index", columns=columns, dtype=np.float64)
    frame.index.name = "gene_set"
    return frame


def _frame(columns: List[Tuple[str, Any]]) -> pd.DataFrame:
    """A table of the run's records, (name, column) in the file's order, as
    _table reads the file: numpy columns keep their type, lists of str are
    objects; a table without rows has every column of objects."""
    frame = pd.DataFrame({name: values for name, values in columns})
    if len(frame) == 0:
        frame = frame.astype(object).set_axis(pd.Index([], dtype=object))
    return frame


class Result:
    """What a run found, as data frames, dicts and Newick strings.

    Attributes (each made when first used: from the run's records, or for a
    Result of read() from its directory's files):

    clusters
        clusters.tsv as a DataFrame indexed by ``region``: ``cluster``,
        ``cluster_size``, ``gene_set`` ("yes"/"no"), ``rank``, where compared
        ``same_under_other_tie_rule``, the cluster number per cell type as read,
        and a column ``<cell type>_<mark>`` per mark.
    gene_sets
        genesets.gmt: a dict of gene-set name (``clusterset<c>``) to the list of
        its regions in leaf order.
    thresholds
        thresholds.tsv: the counts of every lower threshold.
    trees
        trees.nwk: a dict of cluster number to its tree in Newick (``Bio.Phylo``
        reads each).
    gene_set_tree
        genesets.nwk: the gene sets' correlation tree(s) in Newick, one a line.
    means
        ordered_clusterset_means.txt: the gene sets' mean profiles, a row per
        gene set in leaf order.
    tie_comparison
        how the clusters compare with the other engine's tie rule (a dict, as
        in summary.json).
    left_out
        left_out.tsv: the regions left out, and why.
    summary
        summary.json as a dict.
    """

    def __init__(self, directory: Optional[Path] = None, run: Any = None) -> None:
        self._directory = directory
        self._run = run
        self._cache: Dict[str, Any] = {}

    def _get(self, name: str, from_file: Callable[[Path], Any], from_run: Callable[[Any], Any]) -> Any:
        """An attribute, made once: from the run's records where this is a
        run's Result, else read from the directory's file."""
        if name not in self._cache:
            if self._run is not None:
                self._cache[name] = from_run(self._run.table(name))
            else:
                self._cache[name] = from_file(self._directory)
        return self._cache[name]

    @property
    def clusters(self) -> pd.DataFrame:
        return self._get("clusters", lambda d: _table(d / "clusters.tsv", index="region"),
                         lambda columns: _frame(columns).set_index("region"))

    @property
    def gene_sets(self) -> Dict[str, List[str]]:
        def read(d: Path) -> Dict[str, List[str]]:
            with open(d / "genesets.gmt", encoding="utf-8") as f:
                lines = [line.rstrip("\n").split("\t") for line in f if line.strip("\n")]
            return {name: regions for name, _description, *regions in lines}

        return self._get("gene_sets", read, lambda sets: sets)

    @property
    def thresholds(self) -> pd.DataFrame:
        return self._get("thresholds", lambda d: _table(d / "thresholds.tsv"), _frame)

    @property
    def trees(self) -> Dict[int, str]:
        def read(d: Path) -> Dict[int, str]:
            trees: Dict[int, str] = {}
            for line in (d / "trees.nwk").read_text(encoding="utf-8").splitlines():
                if line:
                    label = line[line.rindex(")") + 1:-1]
                    trees[int(label)] = line
            return trees

        return self._get("trees", read, lambda trees: trees)

    @property
    def gene_set_tree(self) -> str:
        return self._get("gene_set_tree", lambda d: (d / "genesets.nwk").read_text(encoding="utf-8"),
                         lambda text: text)

    @property
    def means(self) -> pd.DataFrame:
        def made(found: Any) -> pd.DataFrame:
            names, columns = found
            frame = pd.DataFrame({name: values for name, values in columns},
                                 index=pd.Index(names, name="gene_set", dtype=object), dtype=np.float64)
            return frame

        return self._get("means", lambda d: _means(d / "ordered_clusterset_means.txt"), made)

    @property
    def tie_comparison(self) -> Dict[str, Any]:
        return self.summary.get("tie_comparison", {})

    @property
    def left_out(self) -> pd.DataFrame:
        return self._get("left_out", lambda d: _table(d / "left_out.tsv"), _frame)

    @property
    def summary(self) -> Dict[str, Any]:
        return self._get("summary", lambda d: json.loads((d / "summary.json").read_text(encoding="utf-8")), json.loads)

    def write(self, dir: PathLike, force: bool = False, report: bool = True, pictures: Optional[str] = None) -> None:
        """Writes the named form's complete output set into ``dir``, as
        ``shiftsets ... -o dir`` does, put in place together (a reader sees
        the earlier set or this one).

        dir
            the output directory, created with its parents if missing.
        force
            replace the outputs of an earlier run there (``--force``); without
            it a directory that holds files is refused.
        report
            also write report.html (``--no-report`` where False).
        pictures
            "png", "svg" or "pdf" to draw all_assign and
            ordered_clusterset_means too (``--pictures``).
        """
        if self._run is None:
            raise _shiftsets.Error("a Result read from a directory has no run to write: copy the directory")
        self._run.write(os.fspath(dir), bool(force), bool(report), pictures or "")

    def __repr__(self) -> str:
        where = f" of {self._directory}" if self._run is None else ""
        return f"<shiftsets.Result{where}>"


def read(dir: PathLike) -> Result:
    """Loads a run directory (the named form's outputs) into a Result."""
    directory = Path(os.fspath(dir))
    if not (directory / "summary.json").is_file():
        raise _shiftsets.InputError(f"{directory} holds no summary.json: not a run's output directory")
    return Result(directory=directory)
