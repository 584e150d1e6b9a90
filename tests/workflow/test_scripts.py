#!/usr/bin/env python3
"""The workflow's helpers on small hand-made inputs: the sample sheet's checks,
the memory asked for, and the gene-set correspondence and index page.

  test_scripts.py REPO
"""

import gzip
import json
import os
import sys
import tempfile
import unittest

REPO = os.path.abspath(sys.argv[1]) if __name__ == "__main__" else os.environ["REPO"]
sys.path.insert(0, os.path.join(REPO, "workflow", "scripts"))
import compare_runs  # noqa: E402
import sample_sheet  # noqa: E402

HEADER = "dataset\tresults\torder\torthogroups\tsources\tthresholds\tmin_size\tengine"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class SampleSheet(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        write(f"{self.dir}/order.txt", "liver\nheart\nkidney\r\nbrain\n")
        write(f"{self.dir}/og.txt", "OGID\tmembers\n")
        write(f"{self.dir}/wide.tsv", "region\tliver\theart\tbrain\ng1\t0\t1\t1\n")
        for celltype in ("liver", "heart", "brain"):
            write(f"{self.dir}/res/{celltype}/{celltype}_speciesspecnames_clusterassign.txt", "g1\t0\ng2\t1\ng3\t1\n")
        self.sheet = f"{self.dir}/samples.tsv"

    def tearDown(self):
        self.tmp.cleanup()

    def row(self, sources="all", thresholds="0.2,0.5", min_size="5", engine="exact", name="d1"):
        return f"{name}\t{self.dir}/res/#CELL#\t{self.dir}/order.txt\t{self.dir}/og.txt\t{sources}\t{thresholds}\t{min_size}\t{engine}"

    def test_sources_and_runs(self):
        cases = [
            ("all", ["liver", "heart", "brain"]),  # the order of the file; kidney has no assignment file
            ("brain, liver", ["brain", "liver"]),
            ("heart", ["heart"]),
        ]
        for sources, expected in cases:
            with self.subTest(sources=sources):
                write(self.sheet, f"{HEADER}\n{self.row(sources)}\n")
                (dataset,) = sample_sheet.read_sheet(self.sheet)
                self.assertEqual(dataset.sources, expected)
                self.assertEqual(sample_sheet.runs([dataset]),
                                 [sample_sheet.Run("d1", s, t) for s in expected for t in ("0.2", "0.5")])

    def test_faults_name_the_line(self):
        row = self.row()
        cases = [
            (HEADER.replace("\tengine", ""), row, "line 1: the header lacks the column(s) engine"),
            (HEADER + "\tcolour", row, "line 1: unknown column(s) colour"),
            (HEADER, self.row(sources="kidney"), "line 2: source cell type kidney does not take part in dataset d1: "
                                                 f"no assignment file {self.dir}/res/kidney/kidney_speciesspecnames_"
                                                 "clusterassign.txt; the cell types that do: liver, heart, brain"),
            (HEADER, self.row(sources="liver,liver"), "line 2: a source is listed twice"),
            (HEADER, self.row(thresholds="0.5,abc"), "line 2: threshold 'abc' is no decimal number of at least 0"),
            (HEADER, self.row(thresholds="-1"), "line 2: threshold '-1' is no decimal number of at least 0"),
            (HEADER, self.row(thresholds="0.5,0.5"), "line 2: a threshold is listed twice"),
            (HEADER, self.row(min_size="1e3"), "line 2: min_size '1e3' is no whole number"),
            (HEADER, self.row(engine="quick"), "line 2: engine 'quick' is neither exact nor fast"),
            (HEADER, self.row(name="a/b"), "line 2: dataset name 'a/b' may hold only"),
            (HEADER, row + "\t1\t2", "line 2: 10 fields, but the header has 8"),
            (HEADER, row + "\n" + row, "line 3: dataset d1 is named twice"),
            (HEADER, row.replace(f"{self.dir}/order.txt", f"{self.dir}/none.txt"), "line 2: cannot read the order file"),
            # A path that is not there is named as missing, before any source is looked for.
            (HEADER, self.row(sources="liver").replace("/res/", "/gone/"),
             f"line 2: results {self.dir}/gone/#CELL#: the directory {self.dir}/gone does not exist"),
            (HEADER, row.replace("/res/#CELL#", "/gone"), f"line 2: the results directory {self.dir}/gone does not exist"),
            (HEADER, row.replace("og.txt", "none.txt"), f"line 2: the orthogroup file {self.dir}/none.txt does not exist"),
            (HEADER.replace("results", "assignments"), row.replace("/res/#CELL#", "/none.tsv"),
             f"line 2: the assignments table {self.dir}/none.tsv does not exist"),
            (HEADER.replace("results", "assignments") + "\tmarks", row.replace("/res/#CELL#", "/wide.tsv") + "\tm.tsv",
             "line 2: the marks table m.tsv does not exist"),
            (HEADER + "\tassignments", row + f"\t{self.dir}/wide.tsv", "line 2: both results and assignments"),
            (HEADER.replace("\tresults", ""), row.replace(f"{self.dir}/res/#CELL#\t", ""),
             "line 1: the header lacks the column(s) results (or assignments)"),
            (HEADER.replace("\torthogroups", ""), row.replace(f"\t{self.dir}/og.txt", ""),
             "line 1: the header lacks the column(s) orthogroups"),
            # A decimal comma in the list of thresholds: 0.2,0,5 is not 0.2, 0 and 5.
            (HEADER, self.row(thresholds="0.2,0,5"),
             "line 2: thresholds '0.2,0,5' are ambiguous: 0,5 may be one threshold with a decimal comma (0.5) or "
             "two (0 and 5); write each threshold with a point and separate them by commas, such as 0.2,0.5 (a "
             "whole threshold as 5.0)"),
            (HEADER, self.row(thresholds="0,5"), "line 2: thresholds '0,5' are ambiguous"),
        ]
        for header, rows, message in cases:
            with self.subTest(header=header, rows=rows):
                write(self.sheet, f"{header}\n{rows}\n")
                with self.assertRaises(sample_sheet.SheetError) as e:
                    sample_sheet.read_sheet(self.sheet)
                self.assertIn(message, str(e.exception))

    def test_thresholds_that_are_not_ambiguous(self):
        for thresholds, expected in (("0.2,0.5", ["0.2", "0.5"]), ("0,0.5", ["0", "0.5"]), ("1.0,2", ["1.0", "2"]),
                                     ("0.5", ["0.5"]), ("3", ["3"])):
            with self.subTest(thresholds=thresholds):
                write(self.sheet, f"{HEADER}\n{self.row(thresholds=thresholds)}\n")
                (dataset,) = sample_sheet.read_sheet(self.sheet)
                self.assertEqual(dataset.thresholds, expected)

    def test_tables(self):
        # The cell types of a table as the tool takes them, the order file
        # choosing among them where given; the runs' options name the tables.
        tables = {
            "wide.tsv": "region\tliver\theart\tbrain\ng1\t0\t1\t1\n",
            "index.csv": ",region,liver,heart\n0,g1,0,1\n",  # pandas' index beside the region column
            "rnames.tsv": "liver\theart\ng1\t0\t1\n",  # R's row names: the header a field short
            "long.tsv": "cluster\tregion\tcell_type\n0\tg1\theart\n1\tg1\tliver\n1\tg2\theart\n",
        }
        for name, text in tables.items():
            write(f"{self.dir}/{name}", text)
        with gzip.open(f"{self.dir}/packed", "wt") as f:  # gzip whatever the name
            f.write(tables["wide.tsv"])
        header = "dataset\tassignments\tmarks\torder\torthogroups\tsources\tthresholds\tmin_size\tengine"
        cases = [
            ("wide.tsv", "", "", ["liver", "heart", "brain"]),
            ("index.csv", "", "", ["liver", "heart"]),
            ("rnames.tsv", "", "", ["liver", "heart"]),
            ("long.tsv", "", "", ["heart", "liver"]),
            ("packed", "", "", ["liver", "heart", "brain"]),
            ("wide.tsv", f"{self.dir}/order.txt", "", ["liver", "heart", "brain"]),
            ("long.tsv", f"{self.dir}/order.txt", f"{self.dir}/og.txt", ["liver", "heart"]),
        ]
        write(f"{self.dir}/marks.tsv", "region\tliver_m\n")
        for table, order, og, expected in cases:
            with self.subTest(table=table, order=order):
                write(self.sheet, f"{header}\nt\t{self.dir}/{table}\t{self.dir}/marks.tsv\t{order}\t{og}\t"
                                  "all\t0.2\t5\texact\n")
                (dataset,) = sample_sheet.read_sheet(self.sheet)
                self.assertEqual(dataset.sources, expected)
                args = ["--assignments", f"{self.dir}/{table}", "--marks", f"{self.dir}/marks.tsv"]
                args += ["--order", order] if order else []
                args += ["--orthogroups", og] if og else []
                self.assertEqual(dataset.input_args(), args)
                self.assertEqual(dataset.input_files(), args[1::2])
        write(self.sheet, f"{header}\nt\t{self.dir}/wide.tsv\t\t\t\tkidney\t0.2\t5\texact\n")
        with self.assertRaises(sample_sheet.SheetError) as e:
            sample_sheet.read_sheet(self.sheet)
        self.assertIn("line 2: source cell type kidney does not take part in dataset t; the cell types that do: "
                      "liver, heart, brain", str(e.exception))

    def test_memory_asked_for(self):
        # A run asks for request_bytes of its estimate, in MB rounded up; the
        # sheet's mem_mb as it stands, without an estimate; while the estimate
        # is still to be made, the figure is to be determined.
        write(self.sheet, f"{HEADER}\n{self.row()}\n")
        (dataset,) = sample_sheet.read_sheet(self.sheet)
        estimate = f"{self.dir}/estimate.json"
        for request, mb in ((74_236_072, 75), (5_000_000, 5), (5_000_001, 6)):
            with self.subTest(request=request):
                write(estimate, json.dumps({"engine": "exact", "request_bytes": request}) + "\n")
                self.assertEqual(sample_sheet.run_mem_mb(dataset, estimate), mb)
        self.assertNotIsInstance(sample_sheet.run_mem_mb(dataset, f"{self.dir}/missing.json"), int)
        write(self.sheet, f"{HEADER}\tmem_mb\n{self.row()}\t5000\n")
        (dataset,) = sample_sheet.read_sheet(self.sheet)
        self.assertEqual(sample_sheet.run_mem_mb(dataset, []), 5000)
        # Reading alone, for the estimate: the inputs held in memory, and the
        # process (the order file and three assignment files here).
        inputs = os.path.getsize(f"{self.dir}/order.txt") + 3 * 15
        self.assertEqual(sample_sheet.reading_mem_mb(dataset),
                         -(-(sample_sheet.INPUT_FACTOR * inputs + sample_sheet.BASE_BYTES) // 10**6))


def gene_sets_run(directory, source, threshold, sets):
    """A run's output directory holding only what the comparison reads."""
    os.makedirs(directory)
    write(f"{directory}/genesets.gmt", "".join(f"{n}\tx\t" + "\t".join(m) + "\n" for n, m in sets))
    sizes = [{"name": n, "cluster": int(n[10:]), "size": len(m)} for n, m in sets]
    write(f"{directory}/summary.json", json.dumps({
        "regions": {"transitioning": 9}, "clusters": {"count": 4, "engine": "exact"},
        "gene_sets": {"count": len(sets), "sets": sizes}, "time": {"total_seconds": 0.5},
        "peak_memory_bytes": 1000}))
    return compare_runs.RunOutput("d", source, threshold, directory)


class Comparison(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_best_match_by_jaccard(self):
        a = gene_sets_run(f"{self.dir}/a", "liver", "0.2",
                          [("clusterset1", ["r1", "r2", "r3", "r4"]), ("clusterset2", ["r5", "r6"]),
                           ("clusterset3", ["r7"])])
        b = gene_sets_run(f"{self.dir}/b", "liver", "0.5",
                          [("clusterset0", ["r1", "r2", "r5", "r6", "r8"]), ("clusterset4", ["r3", "r4"]),
                           ("clusterset5", ["r9"])])
        got = [(r["gene_set_a"], r["gene_set_b"], r["size_b"], r["shared"], r["jaccard"])
               for r in compare_runs.overlap_rows(a, b, None)]
        self.assertEqual(got, [
            ("clusterset1", "clusterset4", 2, 2, "0.5"),  # 2/4 beats clusterset0's 2/7
            ("clusterset2", "clusterset0", 5, 2, "0.4"),
            ("clusterset3", "", 0, 0, "0"),  # shares no region
        ])

    def test_tie_goes_to_the_first_in_cluster_order(self):
        a = gene_sets_run(f"{self.dir}/a", "liver", "0.2", [("clusterset1", ["r1", "r2"])])
        b = gene_sets_run(f"{self.dir}/b", "liver", "0.5", [("clusterset3", ["r1", "r9"]), ("clusterset7", ["r2", "r8"])])
        (row,) = compare_runs.overlap_rows(a, b, None)
        self.assertEqual((row["gene_set_b"], row["jaccard"]), ("clusterset3", "0.333333"))

    def test_other_source_through_orthogroups(self):
        write(f"{self.dir}/order.txt", "liver\nheart\n")
        # OG2 appears twice in a row (one group), OG5 lists h9 too and has the
        # larger number: h9 is OG5's; OG7 is replaced by the later OG7.
        write(f"{self.dir}/og.txt", "OGID\tmembers\nOG1_1\tl1,h1\nOG2_1\tl2,NONE\nOG2_2\tNONE,h2\r\n"
                                    "OG3_1\tl3,h9\nOG5_1\tl5,h9\nOG7_1\tl7,h7\nOG8_1\tl8,h8\nOG7_2\tl9,h7\n")
        og = compare_runs.Orthogroups(sample_sheet.read_order(f"{self.dir}/order.txt"), f"{self.dir}/og.txt")
        cases = [("h1", "l1"), ("h2", "l2"), ("h9", "l5"), ("h7", "l9"), ("h4", None)]
        for heart, liver in cases:
            with self.subTest(heart=heart):
                self.assertEqual(og.translate(heart, "heart", "liver"), liver)
        self.assertEqual(og.translate("anything", "liver", "liver"), "anything")

        a = gene_sets_run(f"{self.dir}/a", "liver", "0.2", [("clusterset1", ["l1", "l2", "l5"])])
        b = gene_sets_run(f"{self.dir}/b", "heart", "0.2", [("clusterset1", ["h1", "h2", "h9", "h4"])])
        (row,) = compare_runs.overlap_rows(a, b, og)
        self.assertEqual((row["gene_set_b"], row["shared"], row["jaccard"]), ("clusterset1", 3, "0.75"))

    def test_written_files_and_index(self):
        runs = [gene_sets_run(f"{self.dir}/runs/x", "liver", "0.2", [("clusterset1", ["a<b", "c"])]),
                gene_sets_run(f"{self.dir}/runs/y", "liver", "0.5", [])]
        write(f"{self.dir}/runs/x/report.html", "<html></html>")
        out = f"{self.dir}/out"
        os.makedirs(out)
        compare_runs.write_all(runs, {}, f"{out}/comparison.tsv", f"{out}/overlap.tsv", f"{out}/index.html")
        with open(f"{out}/comparison.tsv") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0].split("\t"), list(compare_runs.COMPARISON_COLUMNS))
        self.assertEqual(lines[1].split("\t")[:10], ["d", "liver", "0.2", "exact", "9", "4", "1", "2", "0.5", "1000"])
        self.assertEqual(lines[2].split("\t")[6:8], ["0", "0"])  # no gene set: none the largest
        with open(f"{out}/index.html") as f:
            page = f.read()
        self.assertIn('href="../runs/x/report.html"', page)
        self.assertNotIn('href="../runs/y/report.html"', page)  # y wrote none
        self.assertNotIn("<script", page)
        self.assertNotIn("http", page)  # nothing from outside
        self.assertEqual(os.listdir(out).count("index.html.tmp"), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
