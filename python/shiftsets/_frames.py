"""Data frames as the columns the table reader takes: numpy arrays, one per column."""

from __future__ import annotations

from typing import Any, List, Tuple

import numpy as np
import pandas as pd

Column = Tuple[str, str, np.ndarray]


def _values(values: Any) -> Tuple[str, np.ndarray]:
    """One column's values as ("f", float64), ("i", int64) or ("O", objects)."""
    dtype = getattr(values, "dtype", None)
    if isinstance(dtype, pd.CategoricalDtype):
        codes = np.asarray(values.cat.codes if isinstance(values, pd.Series) else values.codes)
        kind, categories = _values(pd.Index(dtype.categories))
        if kind == "f" or kind == "i":
            taken = categories.astype(np.float64)[codes]
            taken[codes < 0] = np.nan
            return "f", taken
        taken = categories[codes]
        taken[codes < 0] = None
        return "O", taken
    if dtype is not None and pd.api.types.is_bool_dtype(dtype) and not pd.api.types.is_extension_array_dtype(dtype):
        return "i", np.asarray(values, dtype=np.int64)
    if dtype is not None and pd.api.types.is_extension_array_dtype(dtype) and pd.api.types.is_numeric_dtype(dtype):
        # pandas' nullable Int64 and Float64: missing values as NaN.
        return "f", np.ascontiguousarray(pd.array(values).to_numpy(dtype=np.float64, na_value=np.nan))
    if dtype is not None and pd.api.types.is_integer_dtype(dtype):
        return "i", np.ascontiguousarray(values, dtype=np.int64)
    if dtype is not None and pd.api.types.is_float_dtype(dtype):
        return "f", np.ascontiguousarray(values, dtype=np.float64)
    if dtype is not None and pd.api.types.is_extension_array_dtype(dtype):
        return "O", np.ascontiguousarray(pd.array(values).to_numpy(dtype=object, na_value=None))
    return "O", np.ascontiguousarray(np.asarray(values, dtype=object))


def columns(frame: pd.DataFrame) -> Tuple[List[Column], int]:
    """The columns of frame as the table file of frame.to_csv(sep="\\t") would
    give them: the index first unless it is pandas' default (a RangeIndex),
    named "region" where unnamed and no column is named so."""
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"expected a pandas DataFrame or a path, not {type(frame).__name__}")
    if isinstance(frame.columns, pd.MultiIndex) or isinstance(frame.index, pd.MultiIndex):
        raise TypeError("a DataFrame with a MultiIndex: reset_index() or flatten the columns first")
    names = [str(name) for name in frame.columns]
    made: List[Column] = []
    if not isinstance(frame.index, pd.RangeIndex):
        name = frame.index.name
        if name is None:
            name = "" if "region" in names else "region"
        made.append((str(name), *_values(frame.index)))
    for name, (_, series) in zip(names, frame.items()):
        made.append((name, *_values(series)))
    return made, len(frame)
