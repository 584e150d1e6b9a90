"""shiftsets: the genomic regions whose cluster assignment shifts between cell types.

The run of the command line as a library call: ``run`` takes the tables as
pandas DataFrames (or paths) and returns a ``Result`` of DataFrames; its
``write`` writes the files of ``shiftsets ... -o DIR``. See docs/python.md.

    >>> import shiftsets
    >>> result = shiftsets.run(assignments, marks, threshold=0.2, min_size=5)
    >>> result.clusters.head()
    >>> result.write("out")
"""

from __future__ import annotations

import os
import re
import sys
from typing import Any, Callable, Dict, List, Optional, Union

import pandas as pd

from . import _frames, _shiftsets
from ._result import PathLike, Result, read

__all__ = ["run", "read", "Result", "InputError", "Error", "__version__"]
__version__: str = _shiftsets.version.split()[-1]

InputError = _shiftsets.InputError
InputError.__module__ = "shiftsets"
InputError.__doc__ = "Bad input (a ValueError), with the message the command line gives."
Error = _shiftsets.Error
Error.__module__ = "shiftsets"
Error.__doc__ = "A run that failed for another reason than its input or its memory."

Table = Union[pd.DataFrame, PathLike]
ProgressCallback = Callable[[str, int, int], Any]


def _tool_line() -> ProgressCallback:
    """The command line's own progress line, on standard error."""
    def show(phase: str, done: int, total: int) -> None:
        percent = 100 * done // total if total else 100
        end = "\n" if done >= total else ""
        sys.stderr.write(f"\r{phase}: {percent}%{end}")
        sys.stderr.flush()
    return show


def _bar() -> ProgressCallback:
    """A tqdm bar per phase where tqdm is installed, else the tool's own line."""
    try:
        from tqdm import tqdm
    except ImportError:
        return _tool_line()
    bars: Dict[str, Any] = {}

    def show(phase: str, done: int, total: int) -> None:
        bar = bars.get(phase)
        if bar is None:
            for other in bars.values():
                other.close()
            bar = bars[phase] = tqdm(total=total, desc=phase, file=sys.stderr, leave=False)
        bar.update(done - bar.n)
        if done >= total:
            bar.close()
    return show


def run(assignments: Table, marks: Optional[Table] = None, *, threshold: float, min_size: int,
        order: Optional[PathLike] = None, orthogroups: Optional[PathLike] = None, source: Optional[str] = None,
        fast: bool = False, threads: Optional[int] = None, compare_engines: bool = False,
        progress: Union[None, bool, ProgressCallback] = None) -> Result:
    """Runs shiftsets on the tables and returns its Result; nothing is written.

    assignments
        the cluster number of every region in each cell type: a DataFrame,
        wide (a column per cell type) or long (columns ``region``,
        ``cell_type``, ``cluster``), with the regions as its index or a
        ``region`` column; NaN or None for no assignment; integer or float
        columns of whole numbers, or categoricals of numbers. Or a path: a
        table file (as ``--assignments``) or the directory of every cell
        type's result files, or a pattern with ``#CELL#`` (as ``--results``).
    marks
        the mark values, a DataFrame wide (a column per ``<cell type>_<mark>``)
        or long (``region``, ``cell_type``, ``mark``, ``value``), or a path
        (``--marks``); None: no mark columns.
    threshold
        the clustering stop threshold, a mean relative difference per cell
        type, at least 0 (``--threshold``).
    min_size
        the number of regions a cluster needs to become a gene set (``--min-size``).
    order, orthogroups, source
        the cell-type order file, the orthogroup file and the cell type whose
        region names the outputs use (``--order``, ``--orthogroups``, ``--source``).
    fast
        cluster with the fast engine (``--fast``), for millions of regions.
    threads
        the threads the run may use (``--threads``); None: as the command line.
    compare_engines
        with fast, cluster with the exact engine too (``--compare-engines``).
    progress
        a callable ``progress(phase, done, total)`` told of the long phases,
        or True for a bar on standard error (tqdm where installed).

    Raises InputError (a ValueError) on bad input, MemoryError when the
    clustering would not fit in memory (with the estimate, and the hint of
    ``fast=True``), Error otherwise; Ctrl-C stops the run (KeyboardInterrupt).
    The log lines go to sys.stderr.
    """
    args: List[str] = []
    tables: List[Any] = []  # the tables in memory, open until the run has read them
    shown: Dict[str, str] = {}  # their paths, as messages name them

    def table(value: Table, option: str, what: str) -> None:
        if isinstance(value, (str, os.PathLike)):
            path = os.fspath(value)
            if option == "--assignments" and (os.path.isdir(path) or "#CELL#" in path):
                option = "--results"
            args.extend([option, path])
            return
        made, rows = _frames.columns(value)
        memory = _shiftsets.frame_table(made, rows, int(threads) if threads else min(os.cpu_count() or 1, 8))
        tables.append(memory)
        shown[memory.path] = f"the {what} DataFrame"
        args.extend([option, memory.path])

    table(assignments, "--assignments", "assignments")
    if marks is not None:
        table(marks, "--marks", "marks")
    for option, value in (("--order", order), ("--orthogroups", orthogroups)):
        if value is not None:
            args.extend([option, os.fspath(value)])
    if source is not None:
        args.extend(["--source", str(source)])
    if isinstance(threshold, bool) or not isinstance(threshold, (int, float)):
        raise TypeError(f"threshold must be a number, not {type(threshold).__name__}")
    args.extend(["--threshold", repr(float(threshold)), "--min-size", str(int(min_size))])
    if threads is not None:
        args.extend(["--threads", str(int(threads))])
    if fast:
        args.append("--fast")
    if compare_engines:
        args.append("--compare-engines")
    args.extend(["-o", "shiftsets-python-run", "--force"])
    callback = _bar() if progress is True else (progress or None)
    try:
        made_run = _shiftsets.Run(args, list(shown.items()))
        made_run.find(callback)
    except (InputError, Error, MemoryError) as error:
        message = str(error)
        for path, name in shown.items():
            message = message.replace(path, name)
        if isinstance(error, MemoryError):
            message = re.sub(r"--fast\b", "fast=True", message)
        raise type(error)(message) from None
    finally:
        tables.clear()
    return Result(run=made_run)
