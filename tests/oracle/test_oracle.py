"""Unit checks of the reference implementation: python3 -m unittest (in this directory)."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

import compare
import shiftsets_oracle as so

NAN = float("nan")
HERE = os.path.dirname(os.path.abspath(__file__))


def tree(shape, names):
    """Build a node tree from nested tuples of leaf ids; inner ids follow on."""
    counter = [max(names) + 1]

    def build(s):
        if isinstance(s, int):
            n = so.Node(names[s])
            n.id = s
            return n
        n = so.Node()
        n.left, n.right = build(s[0]), build(s[1])
        n.id = counter[0]
        counter[0] += 1
        return n
    return build(shape)


def matrix(size, pairs):
    d = [[-1000.0] * size for _ in range(size)]
    for (i, j), v in pairs.items():
        d[i][j] = d[j][i] = v
    return d


class Numbers(unittest.TestCase):
    def test_format(self):
        for x, text in [(3.0, "3"), (2.0 / 3.0, "0.666667"), (1e6, "1e+06"), (-0.5, "-0.5"),
                        (0.0, "0"), (1.0 / 3.0, "0.333333"), (1e-5, "1e-05"),
                        (math.inf, "inf"), (-math.inf, "-inf"), (NAN, "nan"),
                        (so.DEFAULT_NAN, "-nan"), (so.fdiv(0.0, 0.0), "-nan")]:
            self.assertEqual(so.fmt_g(x), text, x)

    def test_fadd_nan_sign(self):
        for a, b, text in [(NAN, -NAN, "nan"), (-NAN, NAN, "-nan"), (0.0, -NAN, "-nan"),
                           (1.0, NAN, "nan"), (math.inf, -math.inf, "-nan"), (1.5, 2.0, "3.5")]:
            self.assertEqual(so.fmt_g(so.fadd(a, b)), text, (a, b))

    def test_parse_double(self):
        for text, value in [("1.5", 1.5), ("  -2e3x", -2000.0), ("abc", 0.0), ("", 0.0),
                            ("+.5", 0.5), ("0x1.8p1", 3.0), ("0x", 0.0), ("1e", 1.0),
                            ("INFINITY", math.inf), ("-inf", -math.inf), ("3\r", 3.0)]:
            self.assertEqual(so.parse_double(text), value, text)
        self.assertTrue(math.isnan(so.parse_double("nan(12)")))
        self.assertEqual(so.fmt_g(so.parse_double("-nan")), "-nan")

    def test_parse_long(self):
        for text, result in [("12", (12, True)), (" -3x", (-3, True)), ("+7\r", (7, True)),
                             ("x1", (0, False)), ("-", (0, False)), ("", (0, False))]:
            self.assertEqual(so.parse_long(text), result, text)


class Distances(unittest.TestCase):
    def test_cases(self):
        cases = [
            (so.compute_cc, (1, 2, 3), (3, 2, 1), -1.0),
            (so.compute_cc, (1, 2, 3), (2, 3, 1), 0.5),
            (so.compute_cc, (1, 2, 3, 4), (1, 2, 3, 4), 1.0),
            (lambda a, b: so.profile_distance(so.CITYBLOCK, a, b), (1, 2), (2, 1), 0.5),
            (lambda a, b: so.profile_distance(so.CITYBLOCK, a, b), (1, 1), (2, 2), 0.5),
            (lambda a, b: so.profile_distance(so.CITYBLOCK, a, b), (1, 2, 3), (1, 3, 3), (1 / 3) / 3),
            (lambda a, b: so.profile_distance(so.PEARSON, a, b), (1, 2, 3), (2, 3, 1), 0.25),
        ]
        for f, a, b, want in cases:
            self.assertAlmostEqual(f([float(x) for x in a], [float(x) for x in b]), want, 15)
        self.assertTrue(math.isnan(so.compute_cc([2.0, 2.0], [1.0, 3.0])))
        self.assertTrue(math.isnan(so.compute_cc([2.0], [1.0])))


class Queue(unittest.TestCase):
    def drain(self, values):
        q = so.MergeQueue()
        for i, v in enumerate(values):
            q.push(so.Pair(i, i, v))
        out = []
        while not q.empty():
            out.append(q.top().node1)
            q.pop()
        return out

    def test_orders(self):
        for values, want in [([0.0] * 3, [0, 1, 2]), ([0.0] * 4, [0, 2, 1, 3]),
                             ([0.0] * 5, [0, 2, 4, 1, 3]),
                             ([0.5, 0.2, 0.2, 0.1, 0.2], [3, 2, 4, 1, 0])]:
            self.assertEqual(self.drain(values), want, values)


class FixedDistances(so.Clustering):
    def __init__(self, table):
        so.Clustering.__init__(self, so.CITYBLOCK)
        self.table = table

    def distance(self, a, b):
        return self.table[(int(a[0]), int(b[0]))]


class Merging(unittest.TestCase):
    def test_four_leaves(self):
        table = {(0, 1): 0.1, (0, 2): 0.6, (1, 2): 0.8, (0, 3): 0.9, (1, 3): 0.9, (2, 3): 0.95}
        leaves = {"g%d" % (i + 1): so.Node("g%d" % (i + 1), [i]) for i in range(4)}
        eng = FixedDistances(table)
        live, modules = eng.run(leaves, 0.5)
        self.assertEqual(sorted(live), [3, 5])
        top = live[5]
        self.assertEqual((top.nodeName, top.size, top.height), ("g3-g1-g2", 3, 0.35))
        self.assertEqual((top.right.nodeName, top.right.id, top.right.height), ("g1-g2", 4, 0.05))
        self.assertEqual(eng.dist[3][5], (1 * 0.95 + 2 * 0.9) / 3)
        self.assertEqual(modules, {0: ["g4"], 1: ["g1", "g2", "g3"]})
        self.assertEqual(sorted(eng.backup), ["g1", "g1-g2", "g2", "g3", "g4"])

    def test_two_leaves(self):
        for threshold, roots in [(0.5, [2]), (0.2, [0, 1]), (0.1, [0, 1])]:
            leaves = {"b": so.Node("b", [1]), "a": so.Node("a", [0])}
            live, _ = FixedDistances({(0, 1): 0.2}).run(leaves, threshold)
            self.assertEqual(sorted(live), roots, threshold)
            if roots == [2]:
                self.assertEqual((live[2].nodeName, live[2].height), ("a-b", 0.1))


class LeafOrder(unittest.TestCase):
    def test_cases(self):
        names = {i: "L%d" % i for i in range(6)}
        tri = (0, (1, 2))
        cases = [
            (5, {}, ["L5"]),
            ((5, 2), {(5, 2): 0.7}, ["L2", "L5"]),
            ((5, 2), {(5, 2): 1e8}, ["L5", "L2"]),
            (tri, {(0, 1): 1, (0, 2): 5, (1, 2): 2}, ["L0", "L1", "L2"]),
            (tri, {(0, 1): 5, (0, 2): 1, (1, 2): 2}, ["L0", "L2", "L1"]),
            (tri, {(0, 1): 1, (0, 2): 1, (1, 2): 1}, ["L0", "L2", "L1"]),
            (tri, {(0, 1): NAN, (0, 2): 5, (1, 2): 2}, ["L0", "L2", "L1"]),
            (tri, {(0, 1): 2e8, (0, 2): 2e8, (1, 2): 2}, ["L0", "L1", "L2"]),
        ]
        for shape, pairs, want in cases:
            root = tree(shape, names)
            d = matrix(8, pairs)
            self.assertEqual(so.optimal_leaf_order(root, d, []), want, (shape, pairs))
            self.assertEqual(so.optimal_leaf_order(root, d, ["x"]), ["x"] + want)

    def test_pair_key(self):
        self.assertEqual([so.pair_key(12, 3), so.pair_key(3, 12), so.pair_key(70, 7)],
                         ["3-12", "3-12", "7-70"])


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


FILES = {
    "order.txt": "A\n\nB\n",
    "og.txt": "header\nOG1_x\tra1,rb1\nOG2_x\tra2,rb2\nOG3_x\tra3,rb3\n",
    "R/A_clusterassign.txt": "",
    "R/B_clusterassign.txt": "",
    "R/A_speciesspecnames_clusterassign.txt": "ra1\t0\nra2\t0\nra3\t1\n",
    "R/B_speciesspecnames_clusterassign.txt": "rb1\t1\nrb2\t1\nrb3\t1",
    "R/A_exprtab.txt": "gene\tm1\nra1\t1\nra2\t2\nra3\t0\n",
    "R/B_exprtab.txt": "gene\tm1\tm2\nrb1\t3\t4\nrb2\t5\t6\nrb3\t0\t0\n",
}

ROW1 = ("ra1||6\tA||8\t1|1|1\nra1||6\tB||8\t2|1|2\n|- MyVspacer1|Spacer\n"
        "ra1||6\tA_m1||6\t1|2\n|- cellmarkerVspacer1|Spacer\n"
        "ra1||6\tB_m1||6\t3|2\nra1||6\tB_m2||6\t4|2\n")
ROW2 = ("ra2||6\tA||8\t1|1|1\nra2||6\tB||8\t2|1|2\n|- MyVspacer1|Spacer\n"
        "ra2||6\tA_m1||6\t2|2\nra2||6\tB_m1||6\t5|2\nra2||6\tB_m2||6\t6|2\n")

EXPECTED = {
    "all_clusterassign.txt": "Loci\tA\tB\nra1\t1\t2\nra2\t1\t2\n",
    "all_genesets.txt": "Cluster0\tra1#ra2\n",
    "all_assign.txt": ROW1 + ROW2 + "|Spacer||0 |-\n",
    "clusterset0.txt": ROW1.replace("4|2\n", "4|2\n|- cellmarkerVspacer2|Spacer\n") + ROW2,
    "ordered_clusterset_means.txt": (
        "clusterset0||8\tA_m1||8\t1.5|2\n|- cellmarkerVspacer1|Spacer\n"
        "clusterset0||8\tB_m1||8\t4|2\nclusterset0||8\tB_m2||8\t5|2\n"
        "|- cellmarkerVspacer2|Spacer\n"
        "clusterset0||8\tA||8\t1|1|1\nclusterset0||8\tB||8\t2|1|2\n"
        "|- genesetSizeVspacer|Spacer\nclusterset0||8\tSize||8\t2|3|2\n"),
}


class EndToEnd(unittest.TestCase):
    def run_case(self, changes=None, args=None):
        tmp = tempfile.mkdtemp()
        os.mkdir(os.path.join(tmp, "R"))
        files = dict(FILES)
        files.update(changes or {})
        for name, text in files.items():
            if text is not None:
                write(os.path.join(tmp, name), text)
        if args is None:
            args = ["R", "order.txt", "og.txt", "A", "0.5", "out", "2"]
        p = subprocess.run([sys.executable, os.path.join(HERE, "shiftsets_oracle.py")] + args,
                           cwd=tmp, capture_output=True, text=True)
        return tmp, p

    def test_good_run(self):
        tmp, p = self.run_case()
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertEqual(p.stdout, (
            "Looking in directory R for results for celltype A\n"
            "...Reading cluster assignments: R/A_speciesspecnames_clusterassign.txt\n"
            "Looking in directory R for results for celltype B\n"
            "...Reading cluster assignments: R/B_speciesspecnames_clusterassign.txt\n"
            "Found 2 loci that change cluster assignment of total 3\n"
            "...Reading expression: R/A_exprtab.txt\n"
            "...Reading expression: R/B_exprtab.txt\n"
            "Read 2 different datasets \n"))
        self.assertEqual(sorted(os.listdir(os.path.join(tmp, "out"))), sorted(EXPECTED))
        for name, text in EXPECTED.items():
            with open(os.path.join(tmp, "out", name)) as f:
                self.assertEqual(f.read(), text, name)

    def test_failures(self):
        A = "R/A_speciesspecnames_clusterassign.txt"
        cases = [
            ({A: "ra1\t0\nra2\n"}, "Bad cluster assignment at line 2 of R/%s: no second field"
             % A[2:]),
            ({A: "\nra1\tx\n"}, "Bad cluster assignment at line 2 of R/%s: the second field "
             "does not begin with an integer" % A[2:]),
            ({A: "ra1\t-3\n"}, "Bad cluster assignment at line 1 of R/%s: negative cluster "
             "number -3" % A[2:]),
            ({"R/B_speciesspecnames_clusterassign.txt": "rb1\t1\nrb1\t2\n"},
             "Region ra1 (named rb1 there) is listed twice in "
             "R/B_speciesspecnames_clusterassign.txt (again at line 2)"),
            ({A: None}, "Cannot open assignment file R/" + A[2:] + ": No such file or directory"),
            ({"R/B_exprtab.txt": None}, "Cannot open expression table R/B_exprtab.txt: No such file or directory"),
            ({"R/B_exprtab.txt": "g\tm1\nrb1\t1\n"},
             "Region ra2 (named rb2 there) has no row in the expression table of cell type B: "
             "R/B_exprtab.txt"),
            ({"R/A_exprtab.txt": "g\tm1\tm2\nra1\t1\t2\nra2\t1\n"},
             "Region ra2 has only 1 of the 2 values in the expression table of cell type A: "
             "R/A_exprtab.txt"),
            ({"og.txt": "h\nO_1\ta,b\n"}, "Bad OG name O_1 at line 2 of og.txt"),
            ({"og.txt": "h\nOG1_x\ta,b,c\n"}, "No species with id 2 at line 2 of og.txt"),
            ({A: "zz\t0\n"}, "No region with name zz in A! (line 1 of " + A + ")"),
            ({"R/A_clusterassign.txt": None, "R/B_clusterassign.txt": None},
             "Did not find any cell types in order file: order.txt"),
        ]
        for changes, last in cases:
            tmp, p = self.run_case(changes)
            self.assertEqual((p.returncode, p.stdout.splitlines()[-1]), (1, last), changes)
            self.assertFalse(os.path.exists(os.path.join(tmp, "out")))

    def test_left_out_and_no_gene_set(self):
        tmp, p = self.run_case({"R/B_speciesspecnames_clusterassign.txt": "rb1\t1\nrb3\t1\n"},
                               ["R", "order.txt", "og.txt", "A", "0.5", "out", "5"])
        self.assertEqual(p.returncode, 0)
        lines = p.stdout.splitlines()
        self.assertIn("Left out 1 region without a cluster assignment in every cell type, "
                      "such as ra2 (no line in B)", lines)
        self.assertEqual(lines[-1], "No nodes you fool!!")
        with open(os.path.join(tmp, "out", "ordered_clusterset_means.txt")) as f:
            self.assertEqual(f.read(), "")

    def test_arguments(self):
        for args, status, first in [(["-h"], 0, so.USAGE[0]), (["--version"], 0, so.VERSION),
                                    (["a"], 1, so.USAGE[0])]:
            _, p = self.run_case(args=args)
            self.assertEqual((p.returncode, p.stdout.splitlines()[0]), (status, first), args)


class Comparer(unittest.TestCase):
    def test_first_difference(self):
        """The comparer names the first place two runs differ, expected before actual."""
        want = (0, b"a\n", b"", {"f": b"x\ny\n", "g": b""})
        cases = [
            (want, None),
            ((1, b"a\n", b"", want[3]), "status, line 1:\n    expected: '0'\n    actual:   '1'"),
            ((0, b"a\nb\n", b"", want[3]),
             "standard output, line 2:\n    expected: (end of file)\n    actual:   'b'"),
            ((0, b"a\n", b"", {"f": b"x\nz\n", "g": b""}),
             "output file f, line 2:\n    expected: 'y'\n    actual:   'z'"),
            ((0, b"a\n", b"", {"f": b"x\ny", "g": b""}), "output file f: only the line ends differ"),
            ((0, b"a\n", b"", {"f": b"x\ny\n"}), "output file g: missing"),
            ((0, b"a\n", b"", dict(want[3], h=b"")), "output file h: not expected"),
            ((0, b"a\n", b"", None), "the output directory: one expected, none made"),
        ]
        for got, difference in cases:
            self.assertEqual(compare.first_difference(want, got), difference, got)


if __name__ == "__main__":
    unittest.main()
