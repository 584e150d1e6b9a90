#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, made from the end-to-end fixtures.

usage: make_seeds.py CASES_DIR OUT_DIR

Writes OUT_DIR/<target>/<case>[_<file>] for every fixture: each order file,
orthogroup file, assignment file and expression table to its reader's target,
every whole fixture, cut into the pieces WholeRunFuzz reads, to that one, and
the two tables of a fixture that gives them to TableFileFuzz.
"""
import os
import re
import sys

MAX_INPUT = 1 << 14  # fuzzfiles::maxInput
MAX_TABLE_INPUT = 1 << 20  # fuzzfiles::maxTableInput
PLAIN = re.compile(r"^[A-Za-z0-9_]{1,16}$")


def case_files(case_dir, cases_dir):
    """Relative path -> bytes of the case's input, its base applied first."""
    files = {}
    base = os.path.join(case_dir, "base")
    if os.path.exists(base):
        with open(base) as f:
            files.update(case_files(os.path.join(cases_dir, f.read().strip()), cases_dir))
    input_dir = os.path.join(case_dir, "input")
    for root, _, names in os.walk(input_dir):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, input_dir)] = f.read()
    remove = os.path.join(case_dir, "remove")
    if os.path.exists(remove):
        with open(remove) as f:
            for gone in f.read().split():
                files = {p: c for p, c in files.items() if p != gone and not p.startswith(gone + "/")}
    return files


def write(out_dir, target, name, content):
    if len(content) > (MAX_TABLE_INPUT if target == "TableFileFuzz" else MAX_INPUT):
        return
    os.makedirs(os.path.join(out_dir, target), exist_ok=True)
    with open(os.path.join(out_dir, target, name), "wb") as f:
        f.write(content)


def wide_seeds(out_dir):
    """TableFileFuzz seeds of 100,000 columns: an assignments table turned
    over (a row per cell type), and a marks table of that many marks."""
    columns = 100_000
    names = [format(c, "x") for c in range(columns)]
    transposed = "region\t" + "\t".join(names) + "\n"
    for row in range(2):
        transposed += f"c{row}\t" + "\t".join(str((c + row) % 3) for c in range(columns)) + "\n"
    write(out_dir, "TableFileFuzz", "wide_transposed", b"\0" + transposed.encode())
    assignments = "region\ta\tb\ng1\t0\t1\ng2\t1\t1\n"
    marks = "region\t" + "\t".join(f"a_{n}" for n in names) + "\n"
    marks += "g1\t" + "\t".join("1" for _ in names) + "\n"
    write(out_dir, "TableFileFuzz", "wide_marks", b"\0" + assignments.encode() + b"\0" + marks.encode())


def main(cases_dir, out_dir):
    wide_seeds(out_dir)
    for case in sorted(os.listdir(cases_dir)):
        case_dir = os.path.join(cases_dir, case)
        args_path = os.path.join(case_dir, "args")
        if not os.path.exists(args_path):
            continue
        with open(args_path) as f:
            args = f.read().split("\n")
        files = case_files(case_dir, cases_dir)
        if "--assignments" in args:
            # TableFileFuzz: the separator byte (odd for a .csv), the
            # assignments table, and a NUL and the marks table when given.
            table = args[args.index("--assignments") + 1]
            seed = (b"\1" if table.endswith(".csv") else b"\0") + files.get(table, b"")
            if "--marks" in args:
                seed += b"\0" + files.get(args[args.index("--marks") + 1], b"")
            write(out_dir, "TableFileFuzz", case, seed)
            continue
        if len(args) < 7 or not files:
            continue
        result_dir, order, groups, source, threshold, _, min_size = args[:7]
        order_text = files.get(order, b"")
        write(out_dir, "OrderFileFuzz", case, order_text)
        write(out_dir, "OrthogroupFileFuzz", case, files.get(groups, b""))
        pieces = [b"", order_text, files.get(groups, b""), source.encode(), threshold.encode(), min_size.encode()]
        names = []
        for line in order_text.decode(errors="replace").splitlines():
            name = line.split("\t")[0] if line.strip("\t") else ""
            where = result_dir.replace("#CELL#", name, 1)
            if PLAIN.match(name) and os.path.normpath(f"{where}/{name}_clusterassign.txt") in files:
                names.append(name)
        # The whole-run input can only leave out trailing files: after the
        # first missing one, later cell types are dropped.
        names = names[:4]
        for i, name in enumerate(names):
            where = result_dir.replace("#CELL#", name, 1)
            missing = False
            for kind, target in (("speciesspecnames_clusterassign", "AssignmentFileFuzz"), ("exprtab", "ExpressionTableFuzz")):
                content = files.get(os.path.normpath(f"{where}/{name}_{kind}.txt"))
                if content is None:
                    missing = True
                    break
                write(out_dir, target, f"{case}_{name}", content)
                pieces.append(content)
            if missing:
                names = names[: i + 1]
                break
        if names:
            pieces[0] = "\n".join(names).encode()
            write(out_dir, "WholeRunFuzz", case, b"\0".join(pieces))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
