#!/usr/bin/env python3
"""The manual-page check must notice a page that drifted from the binary.

  check_manpage_test.py BINARY MANPAGE VERSION GUIDE

Runs check_manpage.check on MANPAGE and the user's guide GUIDE, which must
pass, and on copies of either with one fault each, which must be reported.
BINARY is shiftsets, whose -h prints the compatible form's usage text and
--help the named form's.
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_manpage  # noqa: E402

BINARY, MANPAGE, VERSION, GUIDE = sys.argv[1:5] if len(sys.argv) == 5 else (None, None, None, None)


def changed_copy(path, change, suffix):
    """A temporary copy of the file at path with change (old, new) made once;
    None for the file itself."""
    with open(path) as f:
        text = f.read()
    if change is not None:
        old, new = change
        if old not in text:
            raise AssertionError("%s no longer holds the text a case changes: %r" % (path, old))
        text = text.replace(old, new, 1)
    with tempfile.NamedTemporaryFile("w", suffix=suffix, delete=False) as f:
        f.write(text)
    return f.name


class CheckManpage(unittest.TestCase):
    def faults(self, change=None, guide_change=None):
        page = changed_copy(MANPAGE, change, ".1")
        guide = changed_copy(GUIDE, guide_change, ".md")
        try:
            return check_manpage.check(BINARY, page, VERSION, guide)
        finally:
            os.remove(page)
            os.remove(guide)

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

    def test_each_drift_of_the_guide_is_reported(self):
        cases = [
            ("the guide lacks an option", ("| `--force` |", "| force |"), "lacks '--force'"),
            ("the guide has an option the page lacks", ("| `--fast` |", "| `--fast`, `--faster` |"),
             "lists '--faster'"),
            ("the guide gives another value word", ("| `-t N`, `--threads N` |", "| `-t N`, `--threads COUNT` |"),
             "lists '--threads COUNT'"),
            ("no options table", ("| option |", "| setting |"), "has no options table"),
        ]
        for what, change, fault in cases:
            with self.subTest(what):
                faults = self.faults(guide_change=change)
                self.assertTrue(any(fault in f for f in faults), faults)


if __name__ == "__main__":
    if BINARY is None:
        print(__doc__)
        sys.exit(2)
    unittest.main(argv=sys.argv[:1])
