#!/usr/bin/env python3
"""The Snakemake workflow on the example data: two sources, two thresholds.

  test_workflow.py TOOL REPO

TOOL is a built shiftsets, REPO the source tree (its workflow/ and examples/);
snakemake is $SNAKEMAKE, else the one on PATH.
Checks that every run's outputs are those of a direct run of the tool with the
same arguments, that comparison.tsv says what the runs' summary.json files
say, that a rerun with nothing changed does nothing, that changing one
threshold reruns only its runs and the comparison, and that the SLURM profile
runs every job through the stand-in sbatch and sacct beside this file (which
run each job script locally, as a scheduler would on a node).
"""

import csv
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = REPO = None
SOURCES = ("liver", "heart")
THRESHOLDS = ("0.2", "0.5")
STANDIN = os.path.dirname(os.path.abspath(__file__))
# Values of summary.json that differ between two runs of the same input.
VARYING = ("time", "peak_memory_bytes", "arguments")
REPORT_VARYING = ("arguments", "seconds", "output_dir")  # of the run record in report.html


def write_setup(work, thresholds=THRESHOLDS):
    """A working directory as a user lays it out: config/ with a sample sheet
    of the example data."""
    os.makedirs(os.path.join(work, "config"), exist_ok=True)
    ex = os.path.join(REPO, "examples")
    with open(os.path.join(work, "config", "samples.tsv"), "w") as f:
        f.write("dataset\tresults\torder\torthogroups\tsources\tthresholds\tmin_size\tengine\n")
        f.write(f"example\t{ex}/results/#CELL#\t{ex}/celltype_order.txt\t{ex}/orthogroups.txt\t"
                f"{','.join(SOURCES)}\t{','.join(thresholds)}\t5\texact\n")
    with open(os.path.join(work, "config", "config.yaml"), "w") as f:
        f.write(f"samples: config/samples.tsv\nresults: results\nshiftsets: {TOOL}\nthreads: 2\n")


def snakemake(work, *args, env=None):
    run = subprocess.run([os.environ.get("SNAKEMAKE", "snakemake"), "-s", os.path.join(REPO, "workflow", "Snakefile"), "--directory", work,
                          *args], capture_output=True, text=True, env=env)
    if run.returncode != 0:
        raise AssertionError(f"snakemake {' '.join(args)} failed ({run.returncode}):\n{run.stdout}{run.stderr}")
    return run.stdout + run.stderr


def run_dir(work, source, threshold):
    return os.path.join(work, "results", "runs", "example", source, f"threshold_{threshold}")


def jobs_run(log):
    """The rules with outputs that snakemake ran, from its log, and those outputs."""
    return re.findall(r"^(?:local)?rule (\w+):\n(?:    .*\n)*?    output: (.*)$", log, re.M)


def estimate_path(work, source):
    return os.path.join(work, "results", "estimates", "example", f"{source}.json")


def asked_mem_mb(work, source):
    """The mem_mb a run of source asks for: request_bytes of its estimate, in MB rounded up."""
    with open(estimate_path(work, source)) as f:
        return -(-json.load(f)["request_bytes"] // 10**6)


def files_of(directory):
    """The files of a run's output directory, less the marker snakemake adds to
    every directory it makes as an output."""
    return sorted(f for f in os.listdir(directory) if f != ".snakemake_timestamp")


def mtimes(directory):
    found = {}
    for root, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, directory)] = os.stat(path).st_mtime_ns
    return found


def summary(directory):
    with open(os.path.join(directory, "summary.json")) as f:
        return json.load(f)


def read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links, self.rows = [], 0

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.links.append(dict(attrs)["href"])
        if tag == "tr":
            self.rows += 1


def report_parts(path):
    """report.html without what it records of the process: its page around the data, and the data."""
    with open(path, encoding="utf-8") as f:
        page = f.read()
    found = re.search(r'(<script type="application/json" id="run-data">)(.*?)(</script>)', page, re.S)
    data = json.loads(found.group(2))
    for key in REPORT_VARYING:
        data["run"].pop(key, None)
    return page[: found.start(2)] + page[found.end(2) :], data


class Workflow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="shiftsets-workflow-")
        cls.work = os.path.join(cls.tmp.name, "local")
        write_setup(cls.work)
        cls.log = snakemake(cls.work, "--cores", "2")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def assert_same_outputs(self, got, expected):
        """Byte for byte, but for what summary.json records of the process."""
        self.assertEqual(files_of(got), files_of(expected))
        for name in files_of(expected):
            with self.subTest(file=name):
                if name == "summary.json":
                    a, b = summary(got), summary(expected)
                    for key in VARYING:
                        a.pop(key), b.pop(key)
                    self.assertEqual(a, b)
                elif name == "report.html":
                    # The page holds the same run record: the same outside its data, the same
                    # data but for what it records of the process.
                    a, b = report_parts(os.path.join(got, name)), report_parts(os.path.join(expected, name))
                    self.assertEqual(a, b)
                else:
                    with open(os.path.join(got, name), "rb") as f, open(os.path.join(expected, name), "rb") as g:
                        self.assertEqual(f.read(), g.read())

    def test_every_run_writes_what_a_direct_run_writes(self):
        ex = os.path.join(REPO, "examples")
        for source in SOURCES:
            for threshold in THRESHOLDS:
                with self.subTest(source=source, threshold=threshold):
                    got = run_dir(self.work, source, threshold)
                    direct = os.path.join(self.tmp.name, "direct", source, threshold)
                    args = ["--results", f"{ex}/results/#CELL#", "--order", f"{ex}/celltype_order.txt",
                            "--orthogroups", f"{ex}/orthogroups.txt", "--source", source, "--threshold", threshold,
                            "--min-size", "5", "--threads", "2"]
                    run = subprocess.run([TOOL, *args, "-o", direct], capture_output=True, text=True)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assert_same_outputs(got, direct)
                    self.assertEqual(summary(got)["arguments"][:-2], args)
                    # The log is the run's standard error; its last line names
                    # the output directory and the time.
                    log = os.path.join(self.work, "results", "logs", "example", source, f"threshold_{threshold}.log")
                    with open(log) as f:
                        logged = f.read().splitlines()
                    expected = run.stderr.splitlines()
                    self.assertEqual(logged[:-1], expected[:-1])
                    mask = lambda line: re.sub(r"outputs in .*", "", line)
                    self.assertEqual(mask(logged[-1]), mask(expected[-1]))

    def test_memory_comes_from_the_tools_estimate(self):
        # One estimate per source, whatever the thresholds, each the tool's
        # own line for the run's inputs; every run asks for its request.
        self.assertEqual(sorted(jobs_run(self.log)),
                         sorted([("compare", "results/comparison.tsv, results/gene_set_overlap.tsv, "
                                  "results/index.html")] +
                                [("estimate", f"results/estimates/example/{s}.json") for s in SOURCES] +
                                [("shiftsets", f"results/runs/example/{s}/threshold_{t}")
                                 for s in SOURCES for t in THRESHOLDS]))
        ex = os.path.join(REPO, "examples")
        for source in SOURCES:
            with self.subTest(source=source):
                direct = subprocess.run([TOOL, "--results", f"{ex}/results/#CELL#", "--order",
                                         f"{ex}/celltype_order.txt", "--orthogroups", f"{ex}/orthogroups.txt",
                                         "--source", source, "--estimate"], capture_output=True, text=True)
                self.assertEqual(direct.returncode, 0, direct.stderr)
                with open(estimate_path(self.work, source)) as f:
                    got = json.load(f)
                expected = json.loads(direct.stdout)
                for key in ("available_bytes", "reading_peak_bytes", "request_bytes"):  # of the moment
                    got.pop(key), expected.pop(key)
                self.assertEqual(got, expected)
                for threshold in THRESHOLDS:
                    self.assertRegex(self.log, rf"output: results/runs/example/{source}/threshold_{threshold}\n"
                                     rf"(?:    .*\n)*?    resources: .*mem_mb={asked_mem_mb(self.work, source)}\b")

    def test_comparison_rows_are_the_summaries(self):
        rows = read_tsv(os.path.join(self.work, "results", "comparison.tsv"))
        self.assertEqual([(r["source"], r["threshold"]) for r in rows],
                         [(s, t) for s in SOURCES for t in THRESHOLDS])
        for row in rows:
            with self.subTest(source=row["source"], threshold=row["threshold"]):
                s = summary(os.path.join(self.work, row["run"]))
                sizes = [g["size"] for g in s["gene_sets"]["sets"]]
                self.assertEqual(row, {
                    "dataset": "example", "source": row["source"], "threshold": row["threshold"],
                    "engine": "exact", "transitioning_regions": str(s["regions"]["transitioning"]),
                    "clusters": str(s["clusters"]["count"]), "gene_sets": str(s["gene_sets"]["count"]),
                    "largest_gene_set": str(max(sizes, default=0)),
                    "time_seconds": repr(s["time"]["total_seconds"]),
                    "peak_memory_bytes": str(s["peak_memory_bytes"]),
                    "run": os.path.relpath(run_dir(self.work, row["source"], row["threshold"]), self.work)})
                self.assertEqual(float(row["threshold"]), s["clusters"]["threshold"])

    def test_gene_set_overlap(self):
        rows = read_tsv(os.path.join(self.work, "results", "gene_set_overlap.tsv"))
        runs = [(s, t) for s in SOURCES for t in THRESHOLDS]
        pairs = {((r["source_a"], r["threshold_a"]), (r["source_b"], r["threshold_b"])) for r in rows}
        self.assertEqual(pairs, {(a, b) for a in runs for b in runs if a != b})
        for row in rows:
            if row["threshold_a"] == row["threshold_b"]:
                # The example's cell types share their assignments under
                # other names: through the orthogroups each gene set is the
                # one of the same number.
                self.assertEqual((row["gene_set_b"], row["jaccard"]), (row["gene_set_a"], "1"), row)
            shared, a, b = int(row["shared"]), int(row["size_a"]), int(row["size_b"])
            self.assertAlmostEqual(float(row["jaccard"]), shared / (a + b - shared), places=5)

    def test_index_links_every_run(self):
        page = os.path.join(self.work, "results", "index.html")
        links = Links()
        with open(page) as f:
            links.feed(f.read())
        self.assertEqual(links.rows, 1 + len(SOURCES) * len(THRESHOLDS))
        for href in links.links:
            self.assertTrue(os.path.exists(os.path.join(os.path.dirname(page), href)), href)
        for source in SOURCES:
            for threshold in THRESHOLDS:
                self.assertIn(os.path.relpath(run_dir(self.work, source, threshold), os.path.dirname(page)),
                              links.links)

    def test_reruns(self):
        work = os.path.join(self.tmp.name, "rerun")
        shutil.copytree(self.work, work, symlinks=True)
        before = mtimes(os.path.join(work, "results"))
        self.assertIn("Nothing to be done", snakemake(work, "--cores", "2", "-n"))
        snakemake(work, "--cores", "2")
        self.assertEqual(mtimes(os.path.join(work, "results")), before)

        write_setup(work, thresholds=("0.2", "0.3"))
        log = snakemake(work, "--cores", "2")
        ran = sorted(jobs_run(log))
        self.assertEqual(ran, sorted([("compare", "results/comparison.tsv, results/gene_set_overlap.tsv, "
                                      "results/index.html")] +
                                     [("shiftsets", f"results/runs/example/{s}/threshold_0.3") for s in SOURCES]),
                         log)
        after = mtimes(os.path.join(work, "results"))
        for path, mtime in before.items():
            if "threshold_0.2" in path or path.startswith("estimates"):
                self.assertEqual(after[path], mtime, path)
        rows = read_tsv(os.path.join(work, "results", "comparison.tsv"))
        self.assertEqual([(r["source"], r["threshold"]) for r in rows],
                         [(s, t) for s in SOURCES for t in ("0.2", "0.3")])

    def test_cluster_profile_through_a_standin_scheduler(self):
        work = os.path.join(self.tmp.name, "cluster")
        write_setup(work)
        slurm = os.path.join(self.tmp.name, "slurm")
        # CI=true makes snakemake poll its jobs every second rather than ten.
        env = dict(os.environ, PATH=STANDIN + os.pathsep + os.environ["PATH"], STANDIN_SLURM_DIR=slurm, CI="true")
        log = snakemake(work, "--profile", os.path.join(REPO, "workflow", "profiles", "slurm"), env=env)
        submitted = sorted(f for f in os.listdir(slurm) if f.endswith(".options"))
        jobs = []
        for name in submitted:
            with open(os.path.join(slurm, name)) as f:
                options = f.read().split()
            self.assertIn("--cpus-per-task=2", options)
            self.assertTrue(any(re.fullmatch(r"--mem=[1-9][0-9]*M", o) for o in options), options)
            jobs.append(next(o for o in options if o.startswith("--job-name=")))
            with open(os.path.join(slurm, name.replace(".options", ".status"))) as f:
                self.assertEqual(f.read().strip(), "0")
        self.assertEqual(sorted(jobs), ["--job-name=shiftsets-estimate"] * len(SOURCES) +
                         ["--job-name=shiftsets-shiftsets"] * (len(SOURCES) * len(THRESHOLDS)), log)
        for source in SOURCES:
            for threshold in THRESHOLDS:
                with self.subTest(source=source, threshold=threshold):
                    self.assert_same_outputs(run_dir(work, source, threshold), run_dir(self.work, source, threshold))
        local = read_tsv(os.path.join(self.work, "results", "comparison.tsv"))
        remote = read_tsv(os.path.join(work, "results", "comparison.tsv"))
        strip = lambda rows: [{k: v for k, v in r.items() if k not in ("time_seconds", "peak_memory_bytes")} for r in rows]
        self.assertEqual(strip(remote), strip(local))


class TablesWorkflow(unittest.TestCase):
    """A dataset given as the two tables, as the tool takes them: each run is
    the direct run of the tool on the tables."""

    def test_runs_on_the_tables(self):
        ex = os.path.join(REPO, "examples")
        with tempfile.TemporaryDirectory(prefix="shiftsets-workflow-tables-") as tmp:
            work = os.path.join(tmp, "tables")
            write_setup(work)
            with open(os.path.join(work, "config", "samples.tsv"), "w") as f:
                f.write("dataset\tassignments\tmarks\tsources\tthresholds\tmin_size\tengine\n")
                f.write(f"example\t{ex}/assignments.tsv\t{ex}/marks.tsv\tall\t0.2\t5\tfast\n")
            snakemake(work, "--cores", "2")
            rows = read_tsv(os.path.join(work, "results", "comparison.tsv"))
            self.assertEqual([r["source"] for r in rows], ["liver", "heart", "brain"])
            for source in ("liver", "heart", "brain"):
                with self.subTest(source=source):
                    direct = os.path.join(tmp, "direct", source)
                    args = ["--assignments", f"{ex}/assignments.tsv", "--marks", f"{ex}/marks.tsv", "--source", source,
                            "--threshold", "0.2", "--min-size", "5", "--fast", "--threads", "2"]
                    run = subprocess.run([TOOL, *args, "-o", direct], capture_output=True, text=True)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    got = run_dir(work, source, "0.2")
                    Workflow.assert_same_outputs(self, got, direct)
                    self.assertEqual(summary(got)["arguments"][:-2], args)
            # Without an orthogroup file every cell type names its regions
            # alike: each gene set is the one of the same number.
            for row in read_tsv(os.path.join(work, "results", "gene_set_overlap.tsv")):
                self.assertEqual((row["gene_set_b"], row["jaccard"]), (row["gene_set_a"], "1"), row)


if __name__ == "__main__":
    TOOL, REPO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
