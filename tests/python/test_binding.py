"""The Python package against the command line: run(...).write(d) gives the
named form's files byte for byte (the run's time, paths and arguments in
summary.json and report.html aside), Result's tables equal the files as
pandas reads them, DataFrames in every accepted form read as their files do,
and failures raise the package's errors with the command line's messages.

    test_binding.py SHIFTSETS BUILD/python   (run with /usr/bin/python3)
"""

import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

import numpy as np
import pandas as pd

TOOL = Path(sys.argv.pop(1)).resolve()
sys.path.insert(0, str(Path(sys.argv.pop(1)).resolve()))
import shiftsets  # noqa: E402

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def cli(out, *args):
    subprocess.run([str(TOOL), *map(str, args), "-o", str(out), "--quiet"], check=True, capture_output=True)


def without_run_facts(name, text):
    """summary.json and report.html without the run's time, paths and arguments."""
    if name == "summary.json":
        data = json.loads(text)
        for key in ("arguments", "inputs", "time", "peak_memory_bytes"):
            data.pop(key, None)
        return json.dumps(data, sort_keys=True)
    if name == "report.html":
        at = re.search(r'(<script type="application/json" id="run-data">)(.*?)(</script>)', text, re.S)
        data = json.loads(at.group(2))
        for key in ("arguments", "inputs", "seconds", "output_dir"):
            data["run"].pop(key, None)
        return text[:at.start(2)] + json.dumps(data, sort_keys=True) + text[at.end(2):]
    return text


def generated(directory, regions=400, cell_types=("a", "b", "c", "d"), seed=7):
    """A wide assignments table with missing values and a marks table of short decimals."""
    rng = random.Random(seed)
    names = [f"r{i:04d}" for i in range(regions)]
    assign = pd.DataFrame({t: [rng.choice([0, 1, 2, 3, None]) if rng.random() < 0.97 else None for _ in names]
                           for t in cell_types}, index=pd.Index(names, name="region"))
    marks = pd.DataFrame({f"{t}_{m}": [round(rng.uniform(0, 9), 3) for _ in names]
                          for t in cell_types for m in ("k4", "k27")}, index=pd.Index(names, name="region"))
    assign.to_csv(directory / "gen_assign.tsv", sep="\t")
    marks.to_csv(directory / "gen_marks.tsv", sep="\t")
    return directory / "gen_assign.tsv", directory / "gen_marks.tsv"


def large(directory, regions=20000):
    """A wide assignments table of regions regions in 8 cell types, every one assigned."""
    path = directory / "large.tsv"
    table = pd.DataFrame(np.random.default_rng(3).integers(0, 4, size=(regions, 8)), columns=list("abcdefgh"),
                         index=pd.Index([f"r{i}" for i in range(regions)], name="region"))
    table.to_csv(path, sep="\t")
    return path


class SameFilesAsTheCommandLine(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = Path(self.scratch.name)

    def tearDown(self):
        self.scratch.cleanup()

    def assertSameRun(self, want, got):
        names = sorted(p.name for p in want.iterdir())
        self.assertEqual(names, sorted(p.name for p in got.iterdir()))
        for name in names:
            expected, actual = (want / name).read_bytes(), (got / name).read_bytes()
            if name in ("summary.json", "report.html"):
                expected = without_run_facts(name, expected.decode()).encode()
                actual = without_run_facts(name, actual.decode()).encode()
            self.assertEqual(expected, actual, name)

    def assertTablesAsFiles(self, result, d):
        pd.testing.assert_frame_equal(result.clusters,
                                      pd.read_csv(d / "clusters.tsv", sep="\t").set_index("region"), check_exact=True)
        # Thresholds have 17 digits, which pandas' default reader reads one unit off.
        pd.testing.assert_frame_equal(result.thresholds, pd.read_csv(d / "thresholds.tsv", sep="\t",
                                                                     float_precision="round_trip"), check_exact=True)
        self.assertEqual(result.summary["gene_sets"], json.loads((d / "summary.json").read_text())["gene_sets"])
        lines = [line.split("\t") for line in (d / "genesets.gmt").read_text().splitlines()]
        self.assertEqual(result.gene_sets, {name: regions for name, _, *regions in lines})
        self.assertEqual(sorted(result.means.index), sorted(result.gene_sets))
        self.assertEqual(result.gene_set_tree, (d / "genesets.nwk").read_text())
        self.assertEqual("\n".join(result.trees.values()), (d / "trees.nwk").read_text().rstrip("\n"))

    def assertSameResult(self, want, got):
        """Every field of got (a run's Result, made from its records) equal to
        want's (read from the command line's files)."""
        for name in ("clusters", "thresholds", "means", "left_out"):
            pd.testing.assert_frame_equal(getattr(want, name), getattr(got, name), check_exact=True, obj=name)
        for name in ("gene_sets", "trees", "gene_set_tree", "tie_comparison"):
            self.assertEqual(getattr(want, name), getattr(got, name), name)
        self.assertEqual(list(want.trees), list(got.trees))
        self.assertEqual(list(want.gene_sets), list(got.gene_sets))
        run_facts = ("arguments", "inputs", "time", "peak_memory_bytes")
        self.assertEqual({k: v for k, v in want.summary.items() if k not in run_facts},
                         {k: v for k, v in got.summary.items() if k not in run_facts})
        self.assertEqual(list(want.summary), list(got.summary))

    def test_paths_and_frames_give_the_command_lines_files(self):
        gen_assign, gen_marks = generated(self.dir)
        cases = {
            "examples": (EXAMPLES / "assignments.tsv", EXAMPLES / "marks.tsv", 0.2, 5, {}),
            "generated": (gen_assign, gen_marks, 0.3, 3, {}),
            "no-gene-sets": (gen_assign, gen_marks, 0.3, 100000, {}),
            "layout": (EXAMPLES / "results" / "#CELL#", None, 0.2, 5,
                       {"order": EXAMPLES / "celltype_order.txt", "orthogroups": EXAMPLES / "orthogroups.txt",
                        "source": "liver"}),
        }
        for name, (assign, marks, threshold, min_size, extra) in cases.items():
            for fast in (False, True):
                with self.subTest(case=name, fast=fast):
                    want = self.dir / f"{name}-{fast}-cli"
                    args = ["--results" if "#CELL#" in str(assign) else "--assignments", assign]
                    args += ["--marks", marks] if marks else []
                    for option, value in extra.items():
                        args += [f"--{option}", value]
                    cli(want, *args, "--threshold", threshold, "--min-size", min_size, *(["--fast"] if fast else []))
                    result = shiftsets.run(assign, marks, threshold=threshold, min_size=min_size, fast=fast,
                                           **extra)
                    got = self.dir / f"{name}-{fast}-py"
                    result.write(got)
                    self.assertSameRun(want, got)
                    self.assertTablesAsFiles(result, got)
                    if marks is not None:
                        frames = shiftsets.run(pd.read_csv(assign, sep="\t", index_col=0),
                                               pd.read_csv(marks, sep="\t", index_col=0), threshold=threshold,
                                               min_size=min_size, fast=fast)
                        frames.write(self.dir / f"{name}-{fast}-frames")
                        self.assertSameRun(want, self.dir / f"{name}-{fast}-frames")
                    read = shiftsets.read(got)
                    self.assertEqual(read.summary, json.loads((got / "summary.json").read_text()))
                    self.assertSameResult(shiftsets.read(want), result)

    def test_every_form_of_a_frame_reads_as_its_file(self):
        wide = pd.read_csv(EXAMPLES / "assignments.tsv", sep="\t", index_col=0)
        want = self.dir / "cli"
        cli(want, "--assignments", EXAMPLES / "assignments.tsv", "--threshold", 0.2, "--min-size", 5)
        missing = wide.astype(float)
        long = wide.reset_index().melt(id_vars="region", var_name="cell_type", value_name="cluster")
        forms = {
            "index": wide,
            "region column": wide.reset_index(),
            "floats": missing,
            "objects": wide.astype(object),
            "nullable": wide.astype("Int64"),
            "categorical": wide.astype("category"),
            "long": long,
            "long categorical": long.astype({"cell_type": "category", "cluster": "category"}),
        }
        for name, frame in forms.items():
            with self.subTest(form=name):
                got = self.dir / name.replace(" ", "-")
                shiftsets.run(frame, threshold=0.2, min_size=5).write(got)
                self.assertSameRun(want, got)

    def test_marks_wide_and_long_read_as_their_file(self):
        assign = pd.read_csv(EXAMPLES / "assignments.tsv", sep="\t", index_col=0)
        wide = pd.read_csv(EXAMPLES / "marks.tsv", sep="\t", index_col=0)
        want = self.dir / "cli"
        cli(want, "--assignments", EXAMPLES / "assignments.tsv", "--marks", EXAMPLES / "marks.tsv",
            "--threshold", 0.2, "--min-size", 5)
        long = wide.reset_index().melt(id_vars="region", var_name="column", value_name="value")
        long[["cell_type", "mark"]] = long["column"].str.split("_", n=1, expand=True)
        long = long[["region", "cell_type", "mark", "value"]]
        for name, marks in (("wide", wide), ("long", long)):
            with self.subTest(marks=name):
                got = self.dir / name
                shiftsets.run(assign, marks, threshold=0.2, min_size=5).write(got)
                self.assertSameRun(want, got)

    def test_missing_assignments_as_none_and_nan(self):
        wide = pd.read_csv(EXAMPLES / "assignments.tsv", sep="\t", index_col=0).astype(object)
        wide.iloc[0, 0], wide.iloc[1, 1] = None, np.nan
        path = self.dir / "missing.tsv"
        wide.to_csv(path, sep="\t")
        want = self.dir / "cli"
        cli(want, "--assignments", path, "--threshold", 0.2, "--min-size", 5)
        for frame in (wide, wide.astype(float)):
            got = self.dir / f"py-{frame.dtypes.iloc[0]}"
            shiftsets.run(frame, threshold=0.2, min_size=5).write(got)
            self.assertSameRun(want, got)

    def test_failures_raise_with_the_command_lines_messages(self):
        bad = pd.read_csv(EXAMPLES / "assignments.tsv", sep="\t", index_col=0).astype(float)
        bad.iloc[3, 1] = 2.5
        path = self.dir / "bad.tsv"
        bad.to_csv(path, sep="\t")
        told = subprocess.run([str(TOOL), "--assignments", str(path), "--threshold", "0.2", "--min-size", "5", "-o",
                               str(self.dir / "o")], capture_output=True, text=True).stderr.splitlines()[-1]
        for given, name in ((bad, "the assignments DataFrame"), (path, str(path))):
            with self.assertRaises(shiftsets.InputError) as raised:
                shiftsets.run(given, threshold=0.2, min_size=5)
            self.assertIsInstance(raised.exception, ValueError)
            self.assertEqual(str(raised.exception), told.replace(str(path), name))
        with self.assertRaisesRegex(shiftsets.InputError, '^Bad --threshold "-1.0"'):
            shiftsets.run(bad, threshold=-1, min_size=5)
        result = shiftsets.run(EXAMPLES / "assignments.tsv", threshold=0.2, min_size=5)
        result.write(self.dir / "once")
        with self.assertRaises(shiftsets.Error):
            result.write(self.dir / "once")  # a directory that holds files, without force
        result.write(self.dir / "once", force=True)

    def test_progress_is_told_of_the_long_phases(self):
        told = []
        shiftsets.run(generated(self.dir, regions=3000)[0], threshold=0.3, min_size=3,
                      progress=lambda phase, done, total: told.append((phase, done, total)))
        self.assertTrue(any(phase.startswith("Clustering") for phase, _, _ in told), told[:5])

    def test_the_run_lets_other_threads_run(self):
        # A run that held the GIL would keep this thread still until it ended.
        path = large(self.dir, regions=4000)
        done = []
        worker = threading.Thread(target=lambda: done.append(shiftsets.run(path, threshold=0.5, min_size=3)))
        worker.start()
        turns = 0
        while worker.is_alive():
            turns += 1
            time.sleep(0.001)
        self.assertEqual(len(done), 1)
        self.assertGreater(turns, 10)

    def test_memory_refusal_names_the_estimate_and_the_fast_engine(self):
        gen_assign = large(self.dir)
        script = (f"import resource, sys; sys.path.insert(0, {str(Path(shiftsets.__file__).parents[1])!r})\n"
                  "import shiftsets\n"
                  # Room for reading the table beyond what the interpreter and
                  # its libraries have mapped (which differs from machine to
                  # machine), far less than clustering it needs.
                  "vm = next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmSize'))\n"
                  "room = vm * 1024 + (768 << 20)\n"
                  "resource.setrlimit(resource.RLIMIT_AS, (room, room))\n"
                  f"try: shiftsets.run({str(gen_assign)!r}, threshold=0.3, min_size=3, threads=1)\n"
                  "except MemoryError as e: print('MemoryError', e)\n")
        self.check_memory(script)

    def check_memory(self, script):
        ran = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
        out = ran.stdout + ran.stderr
        if "MemoryError" not in out:
            self.skipTest("the case fits in the address space given here: " + out[-300:])
        self.assertIn("Not enough memory to cluster", out)
        self.assertIn("fast=True", out)

    def test_ctrl_c_stops_the_run_with_nothing_written(self):
        gen_assign = large(self.dir)
        script = (f"import sys; sys.path.insert(0, {str(Path(shiftsets.__file__).parents[1])!r})\n"
                  "import shiftsets\n"
                  "print('started', flush=True)\n"
                  "try: shiftsets.run(sys.argv[1], threshold=0.5, min_size=3, threads=2)\n"
                  "except KeyboardInterrupt: print('interrupted', flush=True)\n")
        child = subprocess.Popen([sys.executable, "-c", script, str(gen_assign)], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, cwd=self.dir)
        self.assertEqual(child.stdout.readline(), "started\n")
        time.sleep(1.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=20)
        self.assertEqual(out, "interrupted\n")
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["large.tsv"])


if __name__ == "__main__":
    unittest.main()
