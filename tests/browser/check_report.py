#!/usr/bin/env python3
"""report.html in a real browser: Debian's headless Chromium, driven through
its DevTools protocol (devtools.py).

    check_report.py TOOL EXAMPLES_DIR WORK_DIR [--screenshot PNG] [--check-kept PNG]

Runs TOOL in the named form on the example data into WORK_DIR/out, opens its
report.html from file:// with the network blocked and checks that the page
makes no request beyond itself, logs no console error or exception, fills
every row of "The run", shows every gene set of genesets.gmt with its size
and the share of its regions kept under the other tie rule (summary.json),
finds a region's gene set by its name, and shows a gene set's members, GMT
line and regions that move when its row is clicked; that no text of the page,
nor of any gene set opened, reads null, undefined, NaN or [object ...]; and
that the threshold plot marks the run's threshold and says how to see higher
ones. The example's two tables are run too (into WORK_DIR/tables), whose page
must name them and fill every row as well. The page's screenshot is written to --screenshot (WORK_DIR/report.png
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


def run_tool(tool, examples, out, tables=False):
    if tables:
        inputs = ["--assignments", str(examples / "assignments.tsv"), "--marks", str(examples / "marks.tsv")]
    else:
        inputs = ["--results", str(examples / "results" / "#CELL#"), "--order", str(examples / "celltype_order.txt"),
                  "--orthogroups", str(examples / "orthogroups.txt"), "--source", "liver"]
    args = [tool] + inputs + ["--threshold", "0.2", "--min-size", "5", "-o", str(out), "--quiet"]
    done = subprocess.run(args, capture_output=True, text=True)
    check(done.returncode == 0, "the tool failed: " + done.stderr)


# Every text node of the page's body (its scripts and styles aside) that
# reads as a value the script failed to give: the words null, undefined and
# NaN, and a stringified object.
STRAY_TEXT = r"""(() => {
  const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const bad = /\b(null|undefined|NaN)\b|\[object/;
  const found = [];
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    const parent = n.parentElement ? n.parentElement.tagName : "";
    if (parent !== "SCRIPT" && parent !== "STYLE" && bad.test(n.textContent))
      found.push(parent + ": " + n.textContent.slice(0, 200));
  }
  for (const area of document.querySelectorAll("textarea"))
    if (bad.test(area.value)) found.push("textarea " + area.id + ": " + area.value.slice(0, 200));
  return found;
})()"""


def check_no_stray_text(browser, where):
    found = browser.evaluate(STRAY_TEXT)
    check(not found, "stray text %s: %s" % (where, found))


def load(browser, out):
    """Opens out/report.html afresh; its URL."""
    url = (out / "report.html").resolve().as_uri()
    browser.events.clear()
    browser.call("Page.navigate", {"url": url})
    browser.wait_for("Page.loadEventFired")
    check(browser.evaluate("document.body.dataset.ready") == "1", "the page's script did not finish")
    return url


def check_run_facts(browser, out, named):
    """Every row of "The run" holds text, and the rows of named hold those
    texts."""
    rows = dict(browser.evaluate("[...document.querySelectorAll('#run tr')].map(tr => "
                                 "[tr.cells[0].textContent, tr.cells[1].textContent])"))
    empty = [k for k, v in rows.items() if not v.strip()]
    check(not empty, "%s: the rows %s of The run are empty" % (out, empty))
    for key, text in named.items():
        check(text in rows.get(key, ""), "%s: The run's row %r reads %r, not %r" % (out, key, rows.get(key), text))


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


def check_quiet(browser, url):
    """The page made no request beyond itself and logged no error."""
    requests = [e["params"]["request"]["url"] for e in browser.events if e.get("method") == "Network.requestWillBeSent"]
    check(all(r == url or r.startswith("data:") for r in requests), "the page made requests: %s" % requests)
    errors = [e for e in browser.events
              if e.get("method") == "Runtime.exceptionThrown"
              or (e.get("method") == "Runtime.consoleAPICalled" and e["params"].get("type") in ("error", "assert"))
              or (e.get("method") == "Log.entryAdded" and e["params"]["entry"].get("level") == "error")]
    check(not errors, "the console shows errors: %s" % json.dumps(errors)[:2000])


def check_tables_page(browser, out, examples):
    """The page of a run on the two tables names them, fills every row of
    The run and has no stray text, with every gene set opened too."""
    url = load(browser, out)
    check_run_facts(browser, out, {"Assignments": str(examples / "assignments.tsv") + " (wide table)",
                                   "Marks": str(examples / "marks.tsv"), "Source cell type": "liver"})
    check_no_stray_text(browser, "on the tables' page")
    for c, _, _, _ in gene_sets(out):
        browser.evaluate("document.querySelector('#genesets tbody tr[data-cluster=\"%d\"]').click()" % c)
        check_no_stray_text(browser, "on the tables' page with clusterset%d open" % c)
    check_quiet(browser, url)


def kept_percent(size, share):
    """The share kept of a gene set of size regions, as the gene-set table
    shows it: rounded down, 100 only when every region is kept."""
    kept = size - round(size * (1 - share))
    percent = 100 * kept // size
    return ("<1" if percent < 1 else str(percent)) + " %"


def check_page(browser, out):
    url = load(browser, out)
    check_no_stray_text(browser, "on the page")

    # The threshold plot of thresholds.tsv, with the run's threshold marked,
    # and how to see the thresholds above it.
    plot = browser.evaluate("document.querySelector('#thresholds svg') ? document.querySelector('#thresholds svg').textContent : ''")
    check("this run: 0.2" in plot, "the threshold plot is missing or does not mark 0.2: %r" % plot)
    note = browser.evaluate("document.getElementById('threshold-note').textContent")
    check("--threshold 1" in note, "the threshold plot does not say how to see higher thresholds: %r" % note)

    summary = json.loads((out / "summary.json").read_text())
    kept = summary["tie_comparison"]["kept"]
    sets = gene_sets(out)
    shown = browser.evaluate(
        "[...document.querySelectorAll('#genesets tbody tr')].map(tr => "
        "[tr.cells[0].textContent, tr.querySelector('td.size').textContent, tr.querySelector('td.kept').textContent])")
    check(sorted(shown) == sorted(["clusterset%d" % c, "{:,}".format(n), kept_percent(n, kept["clusterset%d" % c])]
                                  for c, n, _, _ in sets),
          "the gene-set table shows %s, genesets.gmt and summary.json have %s"
          % (shown, [(c, n, kept["clusterset%d" % c]) for c, n, _, _ in sets]))
    check_run_facts(browser, out, {"Results": "results", "Source cell type": "liver",
                                   "Under the other tie rule": "to another cluster under the fast engine's tie rule"})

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

    # Opening a gene set from its row shows its members, its GMT line and
    # how many of its regions move under the other tie rule.
    for c, n, members, line in sets:
        opened = browser.evaluate(
            "(() => { document.querySelector('#genesets tbody tr[data-cluster=\"%d\"]').click();"
            " return [document.getElementById('detail-title').textContent,"
            " document.getElementById('members').value, document.getElementById('gmt').value,"
            " document.querySelectorAll('#geneset-detail canvas').length,"
            " document.querySelector('#geneset-detail p').textContent]; })()" % c)
        check(opened[0] == "Gene set clusterset%d" % c, "clicking clusterset%d opened %r" % (c, opened[0]))
        check(opened[1].split("\n") == members, "clusterset%d shows the members %r" % (c, opened[1]))
        check(opened[2] == line, "clusterset%d shows the GMT line %r, genesets.gmt has %r" % (c, opened[2], line))
        check(opened[3] == 1, "clusterset%d has no heatmap" % c)
        moving = round(n * (1 - kept["clusterset%d" % c]))
        want = ("none of its regions moves" if moving == 0 else
                "%d region%s to another cluster" % (moving, " moves" if moving == 1 else "s move"))
        check(want in opened[4], "clusterset%d says %r, not %r" % (c, opened[4], want))
        check_no_stray_text(browser, "with clusterset%d open" % c)

    # Sorting by size and the size filter.
    sizes = browser.evaluate(
        "(() => { const f = document.getElementById('size-filter'); f.value = '12';"
        " f.dispatchEvent(new Event('input'));"
        " return [...document.querySelectorAll('#genesets tbody tr')].map(tr => Number(tr.dataset.size)); })()")
    check(sizes == sorted((n for _, n, _, _ in sets if n >= 12), reverse=True),
          "gene sets of at least 12 regions, largest first: %s" % sizes)

    check_quiet(browser, url)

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
        run_tool(options.tool, options.examples, options.work / "tables", tables=True)
        browser = devtools.Browser(path)
        for method in ("Network.enable", "Runtime.enable", "Log.enable", "Page.enable"):
            browser.call(method)
        browser.call("Network.emulateNetworkConditions",
                     {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        check_tables_page(browser, options.work / "tables", options.examples)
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
