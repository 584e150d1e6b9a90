#!/usr/bin/env python3
"""Fails when a source file of src/ includes across a forbidden edge.

Every folder of src/ is a layer with a library of its own (CMakeLists.txt);
a layer may include its own headers and those of the layers listed for it
below, nothing else. A project header is named by its layer
(#include "cluster/exact/MergeQueue.h"); a quoted include that names no file
under src/ fails too, so that a bare name cannot slip past the rules.

Threads start in one place, the run's pool (src/parallel/ThreadPool.cpp),
which holds the handled signals back in them and reports a thread that
cannot start: a thread started anywhere else fails the check too.

Usage: check_layers.py SRC_DIR
Prints one line per forbidden include and exits 1; prints nothing and exits 0
when every include keeps to the rules.
"""

import pathlib
import re
import sys

# Each folder of src/ and the folders whose headers it may include (its own
# always). The libraries in CMakeLists.txt link along the same edges.
ALLOWED = {
    "parallel": [],
    "base": ["parallel"],
    "model": ["base", "parallel"],
    "cluster": ["model", "base", "parallel"],
    "cluster/exact": ["cluster", "model", "base", "parallel"],
    "cluster/fast": ["cluster", "model", "base", "parallel"],
    "input": ["model", "base", "parallel"],
    "output": ["input", "cluster", "model", "base", "parallel"],
    "records": ["output", "input", "cluster", "model", "base", "parallel"],
    "heatmap": ["base", "parallel"],
    "app": ["records", "output", "input", "cluster/exact", "cluster/fast",
            "cluster", "heatmap", "model", "base", "parallel"],
}

SOURCE_SUFFIXES = {".h", ".cpp", ".in"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# A thread made (std::thread::id and hardware_concurrency name none), and the
# one file that may make one.
THREAD_START = re.compile(r"\bstd::(?:thread|jthread)\b(?!::)|\bstd::async\b|\bpthread_create\b")
THREAD_STARTER = "parallel/ThreadPool.cpp"


def layer_of(relative):
    """The layer of a path under src/: its folder, one under records/report
    counting as records (the report's page)."""
    folder = relative.parent.as_posix()
    while folder not in ALLOWED and "/" in folder:
        folder = folder.rsplit("/", 1)[0]
    return folder if folder in ALLOWED else None


def faults(src):
    found = []
    for path in sorted(src.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(src)
        layer = layer_of(relative)
        if layer is None:
            found.append(f"src/{relative}: in no layer (folders: {', '.join(ALLOWED)})")
            continue
        allowed = [layer] + ALLOWED[layer]
        text = path.read_text(encoding="utf-8")
        if relative.as_posix() != THREAD_STARTER:
            for match in THREAD_START.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                found.append(f"src/{relative}:{line}: starts a thread ({match.group(0)}); threads start only in "
                             f"the run's pool, src/{THREAD_STARTER} (ThreadPool::lend)")
        for match in INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            included = pathlib.PurePosixPath(match.group(1))
            if not (src / included).is_file():
                found.append(f'src/{relative}:{line}: "{included}" names no file under src/')
                continue
            target = layer_of(included)
            if target not in allowed:
                found.append(f'src/{relative}:{line}: {layer} may not include "{included}" '
                             f"(layer {target}); it may include {', '.join(allowed)}")
    return found


def main(argv):
    if len(argv) != 2:
        print("usage: check_layers.py SRC_DIR", file=sys.stderr)
        return 2
    found = faults(pathlib.Path(argv[1]))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
