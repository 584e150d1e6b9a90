"""The results of a run, read by the recipes of docs/results.md."""

from __future__ import annotations

import csv
import json
import os
import tempfile
from pathlib import Path
from typing import Any, Dict, List, Optional, Union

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


class Result:
    """What a run found, as data frames, dicts and Newick strings.

    Attributes (each read when first used):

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
        self._scratch: Optional[tempfile.TemporaryDirectory] = None
        self._cache: Dict[str, Any] = {}

    def _files(self) -> Path:
        if self._directory is None:
            # The run's results for other tools, written once by the run's
            # own writers where the attributes read them.
            self._scratch = tempfile.TemporaryDirectory(prefix="shiftsets-")
            directory = Path(self._scratch.name) / "run"
            self._run.write(str(directory), False, True, "")
            self._directory = directory
        return self._directory

    def _get(self, name: str, make: Any) -> Any:
        if name not in self._cache:
            self._cache[name] = make(self._files())
        return self._cache[name]

    @property
    def clusters(self) -> pd.DataFrame:
        return self._get("clusters", lambda d: _table(d / "clusters.tsv", index="region"))

    @property
    def gene_sets(self) -> Dict[str, List[str]]:
        def read(d: Path) -> Dict[str, List[str]]:
            with open(d / "genesets.gmt", encoding="utf-8") as f:
                lines = [line.rstrip("\n").split("\t") for line in f if line.strip("\n")]
            return {name: regions for name, _description, *regions in lines}

        return self._get("gene_sets", read)

    @property
    def thresholds(self) -> pd.DataFrame:
        return self._get("thresholds", lambda d: _table(d / "thresholds.tsv"))

    @property
    def trees(self) -> Dict[int, str]:
        def read(d: Path) -> Dict[int, str]:
            trees: Dict[int, str] = {}
            for line in (d / "trees.nwk").read_text(encoding="utf-8").splitlines():
                if line:
                    label = line[line.rindex(")") + 1:-1]
                    trees[int(label)] = line
            return trees

        return self._get("trees", read)

    @property
    def gene_set_tree(self) -> str:
        return self._get("gene_set_tree", lambda d: (d / "genesets.nwk").read_text(encoding="utf-8"))

    @property
    def means(self) -> pd.DataFrame:
        return self._get("means", lambda d: _means(d / "ordered_clusterset_means.txt"))

    @property
    def tie_comparison(self) -> Dict[str, Any]:
        return self.summary.get("tie_comparison", {})

    @property
    def left_out(self) -> pd.DataFrame:
        return self._get("left_out", lambda d: _table(d / "left_out.tsv"))

    @property
    def summary(self) -> Dict[str, Any]:
        return self._get("summary", lambda d: json.loads((d / "summary.json").read_text(encoding="utf-8")))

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
