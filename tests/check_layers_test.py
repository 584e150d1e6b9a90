#!/usr/bin/env python3
"""The layer check must pass the tree as it is and report every forbidden edge.

  check_layers_test.py SRC_DIR

Runs scripts/check_layers.py on a copy of SRC_DIR, which must pass, and on
copies with one fault each, which must be reported by file and line.
"""
import os
import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import check_layers  # noqa: E402

SRC = pathlib.Path(sys.argv[1] if len(sys.argv) == 2 else "src")

# A file of the tree, the line put at its top, and what the report must say.
FAULTS = [
    ("cluster/exact/MergeQueue.cpp", '#include "input/InputData.h"',
     'src/cluster/exact/MergeQueue.cpp:1: cluster/exact may not include "input/InputData.h" (layer input)'),
    ("cluster/fast/GroupMerger.cpp", '#include "cluster/exact/MergeQueue.h"',
     'cluster/fast may not include "cluster/exact/MergeQueue.h" (layer cluster/exact)'),
    ("cluster/Distance.cpp", '#include "output/OutputFile.h"',
     'cluster may not include "output/OutputFile.h" (layer output)'),
    ("base/TextInput.cpp", '#include "cluster/Distance.h"', 'base may not include "cluster/Distance.h"'),
    ("parallel/Team.cpp", '#include "base/FatalError.h"', 'parallel may not include "base/FatalError.h"'),
    ("input/InputData.cpp", '#include "output/OutputNames.h"', 'input may not include "output/OutputNames.h"'),
    ("heatmap/HeatmapGrid.cpp", '#include "input/NameIndex.h"', 'heatmap may not include "input/NameIndex.h"'),
    ("output/TableWriter.cpp", '#include "app/Framework.h"', 'output may not include "app/Framework.h"'),
    ("records/report/ReportPage.cpp.in", '#include "app/CommandLine.h"', 'records may not include "app/CommandLine.h"'),
    ("input/InputData.cpp", '#include "cluster/Distance.h"',
     'input may not include "cluster/Distance.h" (layer cluster)'),
    ("model/HierarchicalClusterNode.cpp", '#include "cluster/Distance.h"',
     'model may not include "cluster/Distance.h"'),
    ("output/ResultsWriter.cpp", '#include "records/RunSummary.h"',
     'output may not include "records/RunSummary.h" (layer records)'),
    ("app/Framework.cpp", '#include "Distance.h"', '"Distance.h" names no file under src/'),
    ("cluster/exact/PageWarmer.cpp", "static std::jthread warmer;",
     "src/cluster/exact/PageWarmer.cpp:1: starts a thread (std::jthread); threads start only in the run's pool"),
    ("output/ResultsWriter.cpp", "static auto later = std::async([] {});", "starts a thread (std::async)"),
    ("parallel/Team.cpp", "static std::thread spare;", "starts a thread (std::thread)"),
]


class CheckLayers(unittest.TestCase):
    def copy(self):
        root = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, root)
        shutil.copytree(SRC, root / "src")
        return root / "src"

    def test_the_tree_keeps_to_the_rules(self):
        self.assertEqual(check_layers.faults(self.copy()), [])

    def test_every_forbidden_edge_is_reported(self):
        for name, line, expected in FAULTS:
            with self.subTest(name=name, line=line):
                src = self.copy()
                path = src / name
                path.write_text(line + "\n" + path.read_text())
                found = check_layers.faults(src)
                self.assertEqual(len(found), 1, found)
                self.assertIn(expected, found[0])

    def test_a_file_outside_every_layer_is_reported(self):
        src = self.copy()
        (src / "Loose.cpp").write_text('#include "base/FatalError.h"\n')
        self.assertEqual(check_layers.faults(src), ["src/Loose.cpp: in no layer (folders: "
                                                    + ", ".join(check_layers.ALLOWED) + ")"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
