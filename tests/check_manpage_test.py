#!/usr/bin/env python3
"""The manual-page check must notice a page that drifted from the binary.

  check_manpage_test.py BINARY MANPAGE VERSION

Runs check_manpage.check on MANPAGE, which must pass, and on copies of it with
one fault each, which must be reported. BINARY is shiftsets, whose -h prints
the compatible form's usage text and --help the named form's.
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_manpage  # noqa: E402

BINARY, MANPAGE, VERSION = sys.argv[1:4] if len(sys.argv) == 4 else (None, None, None)


class CheckManpage(unittest.TestCase):
    def faults(self, change=None):
        with open(MANPAGE) as f:
            page = f.read()
        if change is not None:
            old, new = change
            self.assertIn(old, page, "the page no longer holds the text this case changes")
            page = page.replace(old, new, 1)
        with tempfile.NamedTemporaryFile("w", suffix=".1", delete=False) as f:
            f.write(page)
        try:
            return check_manpage.check(BINARY, f.name, VERSION)
        finally:
            os.remove(f.name)

    def test_the_page_as_installed_passes(self):
        self.assertEqual(self.faults(), [])

    def test_a_tag_without_the_space_after_its_comma_passes(self):
        self.assertEqual(self.faults(('.BI "\\-o, \\-\\-out " DIR', '.BI "\\-o,\\-\\-out " DIR')), [])

    def test_each_drift_is_reported(self):
        cases = [
            ("the named form lacks an option", (".RB [ \\-\\-quiet ]\n", ""), "SYNOPSIS begins"),
            ("the compatible form's arguments in another order",
             (".I zelt_result_dir celltypeorder OGID_file srccelltype",
              ".I zelt_result_dir celltypeorder srccelltype OGID_file"),
             "the second SYNOPSIS form is"),
            ("no compatible form", (".I zelt_result_dir celltypeorder OGID_file srccelltype threshold "
                                    "outputdir maxgenesetsize\n.br\n", ""), "the second SYNOPSIS form is"),
            ("an option of --help without an entry", ('.TP\n.BI "\\-t, \\-\\-threads " N\n', ".PP\n"),
             "OPTIONS lacks '-t,--threads N'"),
            ("an entry the binary does not know", (".TP\n.B \\-\\-force\n", ".TP\n.B \\-\\-colour\nx\n.TP\n.B \\-\\-force\n"),
             "OPTIONS has '--colour'"),
            ("an argument without an entry", (".TP\n.I maxgenesetsize\n", ".PP\n"), "ARGUMENTS lists"),
            ("no ARGUMENTS section", (".SH ARGUMENTS\n", ".SH PARAMETERS\n"), "ARGUMENTS lists []"),
        ]
        for what, change, fault in cases:
            with self.subTest(what):
                faults = self.faults(change)
                self.assertTrue(any(f.startswith(fault) for f in faults), faults)


if __name__ == "__main__":
    if BINARY is None:
        print(__doc__)
        sys.exit(2)
    unittest.main(argv=sys.argv[:1])
