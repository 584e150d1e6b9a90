#!/usr/bin/env python3
"""Compares the tool with the reference implementation in this directory.

  compare.py fixtures TOOL CASES_DIR   the reference run on every end-to-end case
                                       must give exactly the golden files (the
                                       compatible form's cases; the tool's runs
                                       of every case are compared by the C++
                                       end-to-end test and fixture_runner)
  compare.py random TOOL COUNT [SEED] [--fresh N]
                                       the tool and the reference on COUNT random
                                       small inputs from seeds SEED (1) on, and on
                                       N (50) more from a seed drawn afresh on every
                                       call, which is printed (ties, several cell
                                       types, a cell type without results, lenient
                                       numbers) must agree on every byte and the
                                       status

Exits 1 when anything differs, naming for each case the first file and line
that differ, expected against actual text, and for a random case the command
that runs it again.
"""
import os
import random
import shlex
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


def show(line):
    return "(end of file)" if line is None else repr(line.decode("latin-1"))


def lines_of(text):
    """The lines of a text, without their line ends ('\\r' stays in a line)."""
    lines = text.split(b"\n")
    return lines[:-1] if lines[-1] == b"" else lines


def first_difference(expected, actual):
    """None when the two results are the same; otherwise where they first
    differ. A result is (status, stdout, stderr, {output file: bytes} or None)."""
    texts = [("status", str(expected[0]).encode() + b"\n", str(actual[0]).encode() + b"\n"),
             ("standard output", expected[1], actual[1]), ("standard error", expected[2], actual[2])]
    want, got = expected[3] or {}, actual[3] or {}
    if (expected[3] is None) != (actual[3] is None):
        return "the output directory: %s expected, %s" % (
            "none" if expected[3] is None else "one", "none made" if actual[3] is None else "one made")
    for name in sorted(set(want) | set(got)):
        if name not in got:
            return "output file %s: missing" % name
        if name not in want:
            return "output file %s: not expected" % name
        texts.append(("output file " + name, want[name], got[name]))
    for what, e, a in texts:
        if e == a:
            continue
        el, al = lines_of(e), lines_of(a)
        i = 0
        while i < len(el) and i < len(al) and el[i] == al[i]:
            i += 1
        if i == len(el) == len(al):
            return "%s: only the line ends differ" % what
        return "%s, line %d:\n    expected: %s\n    actual:   %s" % (
            what, i + 1, show(el[i] if i < len(el) else None), show(al[i] if i < len(al) else None))
    return None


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


def output_dir_of(args):
    """The output directory a case names: the sixth argument of the
    compatible form, the value of -o or --out in the named form."""
    if not (args and args[0].startswith("-")):
        return args[5] if len(args) >= 6 else None
    for i, arg in enumerate(args):
        if arg in ("-o", "--out") and i + 1 < len(args):
            return args[i + 1]
        if arg.startswith("--out="):
            return arg[len("--out="):]
    return None


def fixtures(cases_dir):
    faults = []
    for name in sorted(os.listdir(cases_dir)):
        case = os.path.join(cases_dir, name)
        if not os.path.exists(os.path.join(case, "args")):
            continue
        args = open(os.path.join(case, "args")).read().split("\n")[:-1]
        if args and args[0].startswith("-"):
            continue  # the reference knows the compatible form only
        with tempfile.TemporaryDirectory() as work:
            copy_case(case, work)
            status, out, err = run(ORACLE + args, work)
            expected = os.path.join(case, "expected")
            with open(os.path.join(expected, "status")) as f:
                want_status = int(f.read().strip())
            with open(os.path.join(expected, "stdout.txt"), "rb") as f:
                want_out = f.read()
            with open(os.path.join(expected, "stderr.txt"), "rb") as f:
                want_err = f.read()
            # Only the cases with an expected output directory compare files.
            out_dir = output_dir_of(args)
            has_out = out_dir is not None and os.path.isdir(os.path.join(expected, "out"))
            got_files = tree_files(os.path.join(work, out_dir)) if has_out else {}
            difference = first_difference(
                (want_status, want_out, want_err, tree_files(os.path.join(expected, "out")) if has_out else {}),
                (status, out, err, got_files))
            if difference:
                faults.append("%s: the run differs from the golden files at %s" % (name, difference))
            if not has_out and out_dir is not None and os.path.exists(os.path.join(work, out_dir)) \
                    and not os.path.exists(os.path.join(case, "input", out_dir)):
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


def replay(tool, count, seed):
    """The command that runs the random cases of count seeds from seed on again."""
    return " ".join(shlex.quote(word) for word in [sys.executable, os.path.abspath(__file__), "random", tool,
                                                   str(count), str(seed), "--fresh", "0"])


def random_runs(tool, seeds):
    """The reference is expected, the tool actual."""
    faults = []
    for s in seeds:
        with tempfile.TemporaryDirectory() as work:
            mine, theirs = os.path.join(work, "tool"), os.path.join(work, "oracle")
            args = random_case(random.Random(s), mine)
            shutil.copytree(mine, theirs)
            a, b = run([tool] + args, mine), run(ORACLE + args, theirs)
            difference = first_difference(b + (tree_files(os.path.join(theirs, "out")),),
                                          a + (tree_files(os.path.join(mine, "out")),))
            if difference:
                faults.append("seed %d (arguments %s): the tool differs from the reference at %s\n  replay: %s"
                              % (s, " ".join(args), difference, replay(tool, 1, s)))
        if len(faults) >= 5:
            break
    return faults


def random_command(argv):
    """compare.py random TOOL COUNT [SEED] [--fresh N]: the fixed seeds, then
    the fresh ones."""
    fresh = 50
    if "--fresh" in argv:
        at = argv.index("--fresh")
        fresh = int(argv[at + 1])
        argv = argv[:at] + argv[at + 2:]
    tool, count = os.path.abspath(argv[0]), int(argv[1])  # the runs happen in directories of their own
    first = int(argv[2]) if len(argv) > 2 else 1
    seeds = list(range(first, first + count))
    print("seeds %d to %d" % (first, first + count - 1))
    if fresh > 0:
        # Far from the fixed seeds, so that the fresh cases are new ones.
        base = random.SystemRandom().randrange(10 ** 6, 10 ** 9)
        seeds += range(base, base + fresh)
        print("fresh seeds %d to %d; to run them again: %s" % (base, base + fresh - 1, replay(tool, fresh, base)))
    sys.stdout.flush()
    return random_runs(tool, seeds)


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "fixtures":
        faults = fixtures(sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "random":
        faults = random_command(sys.argv[2:])
    else:
        print(__doc__)
        return 2
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
