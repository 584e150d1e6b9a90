#!/usr/bin/env python3
"""Compares the tool with the reference implementation in this directory.

  compare.py fixtures TOOL CASES_DIR   the reference run on every end-to-end case
                                       must give exactly the golden files
  compare.py tool-fixtures TOOL CASES_DIR
                                       the same for TOOL, any build of the tool
                                       (where the C++ end-to-end test is not built)
  compare.py random TOOL COUNT [SEED]  the tool and the reference on COUNT random
                                       small inputs (ties, several cell types, a
                                       cell type without results, lenient numbers)
                                       must agree on every byte and the status

Exits 1 with the first differences when anything differs.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ORACLE = [sys.executable, os.path.join(HERE, "shiftsets_oracle.py")]


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True)
    return p.returncode, p.stdout, p.stderr


def tree_files(root):
    """Relative path -> bytes of every file below root, placeholders skipped."""
    files = {}
    if not os.path.isdir(root):
        return None
    for base, _, names in os.walk(root):
        for name in names:
            if name != ".keep":
                path = os.path.join(base, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, root)] = f.read()
    return files


def copy_case(case, work):
    base = os.path.join(case, "base")
    if os.path.exists(base):
        copy_case(os.path.join(os.path.dirname(case), open(base).read().strip()), work)
    if os.path.isdir(os.path.join(case, "input")):
        shutil.copytree(os.path.join(case, "input"), work, dirs_exist_ok=True)
    remove = os.path.join(case, "remove")
    if os.path.exists(remove):
        for path in open(remove).read().split("\n"):
            if path:
                target = os.path.join(work, path)
                shutil.rmtree(target) if os.path.isdir(target) else os.remove(target)


def fixtures(command, cases_dir):
    faults = []
    for name in sorted(os.listdir(cases_dir)):
        case = os.path.join(cases_dir, name)
        if not os.path.exists(os.path.join(case, "args")):
            continue
        with tempfile.TemporaryDirectory() as work:
            copy_case(case, work)
            args = open(os.path.join(case, "args")).read().split("\n")[:-1]
            status, out, err = run(command + args, work)
            expected = os.path.join(case, "expected")
            if str(status) != open(os.path.join(expected, "status")).read().strip():
                faults.append("%s: status %d" % (name, status))
            if out != open(os.path.join(expected, "stdout.txt"), "rb").read():
                faults.append("%s: standard output differs" % name)
            if err != open(os.path.join(expected, "stderr.txt"), "rb").read():
                faults.append("%s: standard error differs" % name)
            if len(args) >= 6 and os.path.isdir(os.path.join(expected, "out")):
                if tree_files(os.path.join(work, args[5])) != tree_files(os.path.join(expected, "out")):
                    faults.append("%s: output files differ" % name)
            elif len(args) >= 6 and os.path.exists(os.path.join(work, args[5])) \
                    and not os.path.exists(os.path.join(case, "input", args[5])):
                faults.append("%s: the output directory was created, and must not be" % name)
    return faults


def random_case(rng, d):
    """A small run: up to 4 cell types with results plus maybe one without,
    few clusters so that profiles and distances tie, random marks and values."""
    with_results = rng.randint(1, 4)
    celltypes = ["c%d" % i for i in range(with_results + rng.randint(0, 1))]
    results = celltypes[:with_results]
    rng.shuffle(celltypes)
    regions = rng.randint(0, 40)
    clusters = rng.randint(1, 4)
    os.makedirs(os.path.join(d, "r"))
    with open(os.path.join(d, "order.txt"), "w") as f:
        f.write("\n".join(celltypes) + "\n")
    with open(os.path.join(d, "og.txt"), "w") as f:
        f.write("OGID\tmembers\n")
        for i in range(regions):
            f.write("OG%d_x\t%s\n" % (i + 1, ",".join("%s_g%d" % (c, i) for c in celltypes)))
    usual = [rng.randrange(clusters) for _ in range(regions)]
    for c in results:
        marks = rng.randint(0, 3)
        order = list(range(regions))
        rng.shuffle(order)
        with open(os.path.join(d, "r", c + "_clusterassign.txt"), "w") as f:
            f.write("probe\n")
        with open(os.path.join(d, "r", c + "_speciesspecnames_clusterassign.txt"), "w") as f:
            for i in order:
                a = usual[i] if rng.random() < 0.6 else rng.randrange(clusters)
                f.write("%s_g%d\t%d\n" % (c, i, a))
        with open(os.path.join(d, "r", c + "_exprtab.txt"), "w") as f:
            f.write("g" + "".join("\tm%d" % m for m in range(marks)) + "\n")
            for i in order:
                values = [rng.choice([0, 1, 2, 0.5, -1, rng.random() * 10]) for _ in range(marks)]
                f.write("%s_g%d" % (c, i) + "".join("\t%r" % v for v in values) + "\n")
    threshold = rng.choice(["0", "0.05", "0.1", "0.2", "0.3", "0.5", "1", "1.5", "abc"])
    minimum = rng.choice(["0", "1", "2", "3", "-1", "5"])
    return ["r", "order.txt", "og.txt", rng.choice(celltypes), threshold, "out", minimum]


def random_runs(tool, count, seed):
    faults = []
    for s in range(seed, seed + count):
        with tempfile.TemporaryDirectory() as work:
            mine, theirs = os.path.join(work, "tool"), os.path.join(work, "oracle")
            args = random_case(random.Random(s), mine)
            shutil.copytree(mine, theirs)
            a, b = run([tool] + args, mine), run(ORACLE + args, theirs)
            if a != b or tree_files(os.path.join(mine, "out")) != tree_files(os.path.join(theirs, "out")):
                faults.append("seed %d (%s): the tool and the reference differ" % (s, " ".join(args)))
        if len(faults) >= 5:
            break
    return faults


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "fixtures":
        faults = fixtures(ORACLE, sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "tool-fixtures":
        faults = fixtures([os.path.abspath(sys.argv[2])], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "random":
        faults = random_runs(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    else:
        print(__doc__)
        return 2
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
