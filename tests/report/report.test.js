// The pure parts of report.html's script (src/records/report/report.js),
// loaded as a module: the figures and texts it shows, the sorting of the
// gene-set table and the search for a row's cluster. Run with Node's own
// runner: node --test tests/report/report.test.js
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");

const report = require(path.join(__dirname, "..", "..", "src", "records", "report", "report.js"));

// No text the page shows may read as a value the script failed to give.
const STRAY = /\b(null|undefined|NaN)\b|\[object/;

test("short gives three significant digits, NA where there is no value", () => {
  const cases = [
    [null, "NA"], [undefined, "NA"], [NaN, "NA"], [Infinity, "NA"], [0, "0"], [2.5, "2.5"], [-2.5, "-2.5"],
    [1234.5, "1230"], [0.000123456, "0.000123"], [1e-5, "1e-5"], [1234567, "1.23e+6"], [1e6, "1e+6"],
    [-0.00001234, "-1.23e-5"], [1, "1"],
  ];
  for (const [value, text] of cases) assert.equal(report.short(value), text, String(value));
});

test("plural counts in English with thousands separated", () => {
  assert.equal(report.plural(1, "region", "regions"), "1 region");
  assert.equal(report.plural(0, "region", "regions"), "0 regions");
  assert.equal(report.plural(1234567, "region", "regions"), "1,234,567 regions");
});

test("the share kept shows 100 % only when no region moves, else rounded down", () => {
  const cases = [
    // size, moving, shown
    [10, null, "–"], [10, undefined, "–"], [10, 0, "100 %"], [1000, 1, "99 %"], [100, 2, "98 %"],
    [100, 71, "29 %"], [3, 1, "66 %"], [2000, 1999, "<1 %"], [100, 99, "1 %"], [1, 0, "100 %"],
  ];
  for (const [size, moving, shown] of cases) {
    assert.equal(report.keptPercent(size, moving), shown, size + " regions, " + moving + " moving");
  }
  assert.equal(report.keptShare(4, 1), 0.75);
  assert.equal(report.keptShare(4, null), -1);
  // Every share of every size up to 300 reads as its whole percent, rounded down.
  for (let size = 1; size <= 300; size++) {
    for (let moving = 1; moving <= size; moving++) {
      const shown = report.keptPercent(size, moving);
      const percent = Math.floor((100 * (size - moving)) / size);
      assert.equal(shown, (percent < 1 ? "<1" : String(percent)) + " %");
      assert.notEqual(shown, "100 %");
    }
  }
});

test("the tie comparison's texts say how many regions move, and nothing stray", () => {
  const made = { made: true, other_tie_rule: "fast", adjusted_rand_index: 0.99712, other_cluster_count: 12,
    regions_moving: 4, kept: { clusterset1: 1, clusterset3: 0.98, clusterset4: 0.5 } };
  const text = report.tieText(made);
  assert.match(text, /^4 regions move to another cluster under the fast engine's tie rule \(2 gene sets concerned; adjusted Rand index 0\.997, 12 clusters there\)/);
  assert.doesNotMatch(text, STRAY);
  assert.match(report.tieText({ ...made, regions_moving: 1, kept: { clusterset0: 0.5 } }), /^1 region moves .*\(1 gene set concerned/);
  assert.match(report.tieText({ ...made, regions_moving: 0, kept: { clusterset0: 1 } }), /^no region moves .*\(0 gene sets concerned/);
  assert.equal(report.tieText({ made: false, reason: "a --fast run without --compare-engines" }),
    "not compared: a --fast run without --compare-engines");
  assert.equal(report.tieText(null), null);

  assert.equal(report.movingText(null), "");
  assert.equal(report.movingText(0), "; none of its regions moves to another cluster under the other tie rule");
  assert.equal(report.movingText(1), "; 1 region moves to another cluster under the other tie rule");
  assert.equal(report.movingText(51), "; 51 regions move to another cluster under the other tie rule");
});

test("the gene-set table sorts by a column, equal keys by cluster, and filters by size", () => {
  const sets = [
    { cluster: 0, size: 5 }, { cluster: 1, size: 9 }, { cluster: 2, size: 5 }, { cluster: 3, size: 2 },
    { cluster: 4, size: 9 },
  ];
  const bySize = (g) => g.size;
  const clusters = (list) => list.map((g) => g.cluster);
  assert.deepEqual(clusters(report.sortedGeneSets(sets, bySize, false, 0)), [1, 4, 0, 2, 3]);
  assert.deepEqual(clusters(report.sortedGeneSets(sets, bySize, true, 0)), [3, 0, 2, 1, 4]);
  assert.deepEqual(clusters(report.sortedGeneSets(sets, bySize, false, 5)), [1, 4, 0, 2]);
  assert.deepEqual(clusters(report.sortedGeneSets(sets, bySize, false, 10)), []);
  assert.deepEqual(clusters(sets), [0, 1, 2, 3, 4], "the list itself stays as it is");
});

test("a row's cluster is found by binary search over the clusters' first rows", () => {
  assert.deepEqual(report.clusterStarts([3, 1, 5]), [0, 3, 4]);
  assert.deepEqual([0, 1, 2, 3, 4, 5, 8].map((r) => report.clusterOfRow([0, 3, 4], r)), [0, 0, 0, 1, 2, 2, 2]);
  assert.equal(report.clusterOfRow([0], 0), 0);
  // Against a walk through the rows, on clusters of sizes 1 to 7.
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  for (let k = 1; k <= 40; k++) {
    const sizes = Array.from({ length: k }, () => 1 + (next() % 7));
    const starts = report.clusterStarts(sizes);
    let row = 0;
    sizes.forEach((size, c) => {
      for (let i = 0; i < size; i++, row++) assert.equal(report.clusterOfRow(starts, row), c);
    });
  }
});

test("every row of the run's inputs is filled, for the tables and for the directories", () => {
  const tables = {
    inputs: { layout: "tables", assignments: { file: "a.tsv", shape: "wide" }, marks: null, order: null,
      orthogroups: null },
    source: "liver", source_given: false,
  };
  const rows = report.inputRows(tables);
  assert.deepEqual(rows.map(([k]) => k), ["Assignments", "Marks", "Cell-type order", "Orthogroups", "Source cell type"]);
  assert.equal(rows[0][1], "a.tsv (wide table)");
  assert.match(rows[4][1], /^liver \(the first cell type/);
  const named = report.inputRows({ ...tables, inputs: { ...tables.inputs, marks: { file: "m.csv", shape: "long" },
    order: "o.txt", orthogroups: "og.txt" }, source_given: true });
  assert.deepEqual(named.map(([, v]) => v), ["a.tsv (wide table)", "m.csv (long table)", "o.txt", "og.txt", "liver"]);
  const directories = report.inputRows({ inputs: { layout: "directories", results: "r/#CELL#", order: "o.txt",
    orthogroups: "og.txt" }, source: "heart", source_given: true });
  assert.deepEqual(directories, [["Results", "r/#CELL#"], ["Cell-type order", "o.txt"], ["Orthogroups", "og.txt"],
    ["Source cell type", "heart"]]);
  for (const [key, value] of rows.concat(named, directories)) {
    assert.ok(typeof value === "string" && value.length > 0, key);
    assert.doesNotMatch(value, STRAY, key);
  }
});

test("the threshold plot's note says how to see the thresholds above the run's", () => {
  const note = report.thresholdNote(0.2);
  assert.match(note, /up to this run's \(0\.2, dashed\)/);
  assert.match(note, /--threshold 1/);
});
