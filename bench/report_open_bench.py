#!/usr/bin/env python3
"""How long report.html takes to open in Debian's headless Chromium (never run
by the tests; the speed of the page is measured here only).

    bench/report_open_bench.py REPORT_HTML [RUNS]

For each run, in a new browser with an empty profile: the seconds from the
navigation to the end of the page's script (the gene-set table, the
overview and the threshold plot drawn), then to open the largest gene set
(its heatmap, dendrogram and member list) and to find one region by name; and
the file's size.
"""

import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "browser"))
import devtools  # noqa: E402


def once(path, url):
    browser = devtools.Browser(path, timeout=120)
    try:
        browser.call("Page.enable")
        start = time.monotonic()
        browser.call("Page.navigate", {"url": url})
        while browser.evaluate("document.body && document.body.dataset.ready") != "1":
            time.sleep(0.01)
        opened = time.monotonic() - start
        start = time.monotonic()
        browser.evaluate("document.querySelector('#genesets tbody tr').click()")
        geneset = time.monotonic() - start
        start = time.monotonic()
        browser.evaluate(
            "(() => { const s = document.getElementById('search');"
            " s.value = document.getElementById('members').value.split('\\n').pop();"
            " document.getElementById('search-form').requestSubmit(); })()")
        search = time.monotonic() - start
        return opened, geneset, search
    finally:
        browser.close()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    page = pathlib.Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    path = devtools.find_browser()
    if path is None:
        print(devtools.BROWSER_MISSING)
        return 1
    figures = [once(path, page.as_uri()) for _ in range(runs)]
    print("%s: %.1f MB" % (page, os.path.getsize(page) / 1e6))
    for name, values in zip(("open s", "largest gene set s", "first search s"), zip(*figures)):
        print("%-20s median %.2f (min %.2f, max %.2f, %d runs)" % (name, statistics.median(values), min(values),
                                                                   max(values), len(values)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
