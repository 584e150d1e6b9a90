#!/usr/bin/env python3
"""report.html in a real browser: Debian's headless Chromium, driven through
its DevTools protocol (devtools.py).

    check_report.py TOOL EXAMPLES_DIR WORK_DIR [--screenshot PNG] [--check-kept PNG]

Runs TOOL in the named form on the example data into WORK_DIR/out, opens its
report.html from file:// with the network blocked and checks that the page
makes no request beyond itself, logs no console error or exception, shows
every gene set of genesets.gmt with its size, finds a region's gene set by
its name, and shows a gene set's members and GMT line when its row is
clicked. The page's screenshot is written to --screenshot (WORK_DIR/report.png
by default) and must not be blank; --check-kept checks a kept screenshot
(docs/report.png) the same way. To renew the kept one, from the top of the
source tree: tests/browser/check_report.py build/shiftsets examples /tmp/r --screenshot docs/report.png
"""

import argparse
import base64
import io
import json
import os
import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

from PIL import Image  # noqa: E402  (Debian's python3-pil)


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def run_tool(tool, examples, out):
    args = [tool, "--results", str(examples / "results" / "#CELL#"), "--order", str(examples / "celltype_order.txt"),
            "--orthogroups", str(examples / "orthogroups.txt"), "--source", "liver", "--threshold", "0.2",
            "--min-size", "5", "-o", str(out), "--quiet"]
    done = subprocess.run(args, capture_output=True, text=True)
    check(done.returncode == 0, "the tool failed: " + done.stderr)


def gene_sets(out):
    """(cluster, size, members) of every line of genesets.gmt."""
    sets = []
    for line in (out / "genesets.gmt").read_text().splitlines():
        fields = line.split("\t")
        sets.append((int(fields[0][len("clusterset"):]), len(fields) - 2, fields[2:], line))
    return sets


def not_blank(png, what):
    image = Image.open(io.BytesIO(png) if isinstance(png, bytes) else png).convert("RGB")
    colours = image.getcolors(maxcolors=1 << 16)
    # A blank page has one colour; a drawn report has text, tables and heatmaps.
    check(colours is None or len(colours) > 50, what + " is blank or nearly so (%s colours)" % (
        "many" if colours is None else len(colours)))
    check(image.width >= 800 and image.height >= 600, what + " is too small: %dx%d" % image.size)


def check_page(browser, out):
    page = (out / "report.html").resolve()
    url = page.as_uri()
    browser.call("Network.enable")
    browser.call("Network.emulateNetworkConditions",
                 {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
    browser.call("Runtime.enable")
    browser.call("Log.enable")
    browser.call("Page.enable")
    browser.call("Page.navigate", {"url": url})
    browser.wait_for("Page.loadEventFired")
    check(browser.evaluate("document.body.dataset.ready") == "1", "the page's script did not finish")

    # The threshold plot of thresholds.tsv, with the run's threshold marked.
    plot = browser.evaluate("document.querySelector('#thresholds svg') ? document.querySelector('#thresholds svg').textContent : ''")
    check("chosen 0.2" in plot, "the threshold plot is missing or does not mark 0.2: %r" % plot)

    sets = gene_sets(out)
    shown = browser.evaluate(
        "[...document.querySelectorAll('#genesets tbody tr')].map(tr => "
        "[tr.cells[0].textContent, tr.querySelector('td.size').textContent])")
    check(sorted(shown) == sorted(["clusterset%d" % c, "{:,}".format(n)] for c, n, _, _ in sets),
          "the gene-set table shows %s, genesets.gmt has %s" % (shown, [(c, n) for c, n, _, _ in sets]))

    # A search for a member of every gene set shows that gene set.
    for c, n, members, _ in sets:
        region = members[len(members) // 2]
        text = browser.evaluate(
            "(() => { const s = document.getElementById('search'); s.value = %s;"
            " document.getElementById('search-form').requestSubmit();"
            " return document.getElementById('search-result').textContent; })()" % json.dumps(region))
        check("clusterset%d" % c in text and region in text,
              "a search for %s shows %r, not its gene set clusterset%d" % (region, text, c))
    text = browser.evaluate(
        "(() => { const s = document.getElementById('search'); s.value = 'no-such-region';"
        " document.getElementById('search-form').requestSubmit();"
        " return document.getElementById('search-result').textContent; })()")
    check("not a transitioning region" in text, "a search for an unknown name shows %r" % text)

    # Opening a gene set from its row shows its members and its GMT line.
    for c, n, members, line in sets:
        opened = browser.evaluate(
            "(() => { document.querySelector('#genesets tbody tr[data-cluster=\"%d\"]').click();"
            " return [document.getElementById('detail-title').textContent,"
            " document.getElementById('members').value, document.getElementById('gmt').value,"
            " document.querySelectorAll('#geneset-detail canvas').length]; })()" % c)
        check(opened[0] == "Gene set clusterset%d" % c, "clicking clusterset%d opened %r" % (c, opened[0]))
        check(opened[1].split("\n") == members, "clusterset%d shows the members %r" % (c, opened[1]))
        check(opened[2] == line, "clusterset%d shows the GMT line %r, genesets.gmt has %r" % (c, opened[2], line))
        check(opened[3] == 1, "clusterset%d has no heatmap" % c)

    # Sorting by size and the size filter.
    sizes = browser.evaluate(
        "(() => { const f = document.getElementById('size-filter'); f.value = '12';"
        " f.dispatchEvent(new Event('input'));"
        " return [...document.querySelectorAll('#genesets tbody tr')].map(tr => Number(tr.dataset.size)); })()")
    check(sizes == sorted((n for _, n, _, _ in sets if n >= 12), reverse=True),
          "gene sets of at least 12 regions, largest first: %s" % sizes)

    requests = [e["params"]["request"]["url"] for e in browser.events if e.get("method") == "Network.requestWillBeSent"]
    check(all(r == url or r.startswith("data:") for r in requests), "the page made requests: %s" % requests)
    errors = [e for e in browser.events
              if e.get("method") == "Runtime.exceptionThrown"
              or (e.get("method") == "Runtime.consoleAPICalled" and e["params"].get("type") in ("error", "assert"))
              or (e.get("method") == "Log.entryAdded" and e["params"]["entry"].get("level") == "error")]
    check(not errors, "the console shows errors: %s" % json.dumps(errors)[:2000])

    # The whole page with the largest gene set open, as a reader sees it after one click.
    browser.evaluate(
        "(() => { const f = document.getElementById('size-filter'); f.value = '0';"
        " f.dispatchEvent(new Event('input'));"
        " document.querySelector('#genesets tbody tr').click();"
        " const s = document.getElementById('search'); s.value = %s;"
        " document.getElementById('search-form').requestSubmit(); window.scrollTo(0, 0); })()"
        % json.dumps(max(sets, key=lambda s: s[1])[2][0]))
    size = browser.call("Page.getLayoutMetrics")["cssContentSize"]
    shot = browser.call("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": size["width"], "height": min(size["height"], 4000), "scale": 1}})
    return base64.b64decode(shot["data"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("examples", type=pathlib.Path)
    parser.add_argument("work", type=pathlib.Path)
    parser.add_argument("--screenshot", type=pathlib.Path)
    parser.add_argument("--check-kept", type=pathlib.Path)
    options = parser.parse_args()
    path = devtools.find_browser()
    if path is None:
        print(devtools.BROWSER_MISSING)
        return 1
    shutil.rmtree(options.work, ignore_errors=True)
    options.work.mkdir(parents=True)
    out = options.work / "out"
    browser = None
    try:
        run_tool(options.tool, options.examples, out)
        browser = devtools.Browser(path)
        png = check_page(browser, out)
        target = options.screenshot or options.work / "report.png"
        target.write_bytes(png)
        not_blank(png, "the screenshot of the report")
        if options.check_kept:
            check(options.check_kept.is_file(), "no kept screenshot " + str(options.check_kept))
            not_blank(str(options.check_kept), "the kept screenshot " + str(options.check_kept))
    except Failure as failure:
        print("report.html: " + str(failure))
        return 1
    finally:
        if browser is not None:
            browser.close()
    print("report.html: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
