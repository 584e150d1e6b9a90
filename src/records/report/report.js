// The script of report.html, inlined into the page when the tool is built
// (CMakeLists.txt): it draws the run from the data embedded in the page
// (RunReport.h lists its keys). Its pure parts (the figures and texts, the
// sorting, the search for a row's cluster) are tested by themselves under
// Node (tests/report/report.test.js), which loads this file as a module.
"use strict";

// ---------------------------------------------------------------------------
// The pure parts.

const plural = (n, one, many) => n.toLocaleString("en") + " " + (n === 1 ? one : many);

// Three significant digits, as the renderer labels its scales; "NA" where
// there is no value.
function short(v) {
  if (v === null || v === undefined || !isFinite(v)) return "NA";
  if (v === 0) return "0";
  const a = Math.abs(v);
  if (a >= 1e-4 && a < 1e6) return String(Number(v.toPrecision(3)));
  return v.toExponential(2).replace(/\.?0+e/, "e");
}

// The share of a gene set's regions in its match under the other tie rule,
// as the gene-set table shows it: "100 %" only when none moves, else rounded
// down ("99 %" for one region of a thousand), "<1 %" below one; "–" when the
// run did not compare the tie rules (moving is null).
function keptPercent(size, moving) {
  if (moving === null || moving === undefined) return "–";
  if (moving === 0) return "100 %";
  const percent = Math.floor((100 * (size - moving)) / size);
  return (percent < 1 ? "<1" : String(percent)) + " %";
}

// The sort key of that column: the share kept, -1 where not compared.
const keptShare = (size, moving) => (moving === null || moving === undefined ? -1 : (size - moving) / size);

// The line of "The run" on the comparison with the other engine's tie rule.
function tieText(tc) {
  if (!tc) return null;
  if (!tc.made) return "not compared: " + tc.reason;
  const touched = Object.values(tc.kept).filter((share) => share < 1).length;
  return (tc.regions_moving === 0 ? "no region moves" : plural(tc.regions_moving, "region moves", "regions move")) +
    " to another cluster under the " + tc.other_tie_rule + " engine's tie rule (" +
    plural(touched, "gene set", "gene sets") + " concerned; adjusted Rand index " + short(tc.adjusted_rand_index) +
    ", " + plural(tc.other_cluster_count, "cluster", "clusters") + " there). A region moves when it is not in the " +
    "cluster there that holds most of its cluster's regions. One other valid tie order, not all of them.";
}

// What the page of a gene set says of its regions under the other tie rule.
function movingText(moving) {
  if (moving === null || moving === undefined) return "";
  if (moving === 0) return "; none of its regions moves to another cluster under the other tie rule";
  return "; " + plural(moving, "region moves", "regions move") + " to another cluster under the other tie rule";
}

// The gene sets of at least min regions, by key (descending unless up),
// equal keys by cluster number.
function sortedGeneSets(sets, key, up, min) {
  return sets.filter((g) => g.size >= min).sort((a, b) => (up ? key(a) - key(b) : key(b) - key(a)) || a.cluster - b.cluster);
}

// The cluster of row r, given the first row of every cluster (ascending):
// the last cluster that starts at or before r.
function clusterOfRow(starts, r) {
  let lo = 0, hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= r) lo = mid; else hi = mid - 1;
  }
  return lo;
}

// The first row of every cluster, from the clusters' sizes.
function clusterStarts(sizes) {
  const starts = [];
  let s = 0;
  for (const n of sizes) { starts.push(s); s += n; }
  return starts;
}

// The rows of "The run" on its inputs, for either way of giving them.
function inputRows(run) {
  const inputs = run.inputs;
  const source = run.source + (run.source_given ? "" : " (the first cell type: no --source given)");
  if (inputs.layout !== "tables") {
    return [["Results", inputs.results], ["Cell-type order", inputs.order], ["Orthogroups", inputs.orthogroups],
      ["Source cell type", source]];
  }
  const table = (t) => t.file + " (" + t.shape + " table)";
  return [["Assignments", table(inputs.assignments)],
    ["Marks", inputs.marks ? table(inputs.marks) : "none given: no mark columns"],
    ["Cell-type order", inputs.order || "none given: the columns of the assignments, as they stand"],
    ["Orthogroups", inputs.orthogroups || "none given: every cell type names its regions alike"],
    ["Source cell type", source]];
}

// The note under the threshold plot.
function thresholdNote(threshold) {
  return "Counts (log scale) a run at each threshold up to this run's (" + threshold + ", dashed) would give, from " +
    "this run's one clustering (thresholds.tsv). For higher thresholds, run again with --threshold 1: it merges " +
    "every region into one tree, and its thresholds.tsv covers every threshold.";
}

// ---------------------------------------------------------------------------
// The page. P holds the run's data and what is worked out from it once.

let P = null;
const $ = (id) => document.getElementById(id);

// Appends the children that are there (null and undefined are left out, not
// written as text).
function add(parent, ...children) {
  for (const c of children) if (c !== null && c !== undefined) parent.append(c instanceof Node ? c : String(c));
  return parent;
}

// Elements are made with text nodes only: names from the run are never markup.
function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === "class") e.className = v; else if (k === "style") e.style.cssText = v;
    else if (k.startsWith("on")) e.addEventListener(k.slice(2), v); else e.setAttribute(k, v);
  }
  return add(e, ...children);
}

// Colours: the renderer's palette by assignment value, its ramp for expression.
const hex = (c) => "#" + c.map((x) => Math.round(x * 255).toString(16).padStart(2, "0")).join("");
const rgbOf = (h) => [parseInt(h.slice(1, 3), 16), parseInt(h.slice(3, 5), 16), parseInt(h.slice(5, 7), 16)];
function assignmentRgb(v) {
  if (v === null || !isFinite(v)) return P.unfilledRgb;
  const n = P.paletteRgb.length;
  return P.paletteRgb[(((Math.floor(v) - 1) % n) + n) % n];
}
function rampRgb(t) {
  if (!isFinite(t)) t = 0;
  t = Math.min(1, Math.max(0, t));
  const stops = P.R.ramp, at = t * (stops.length - 1), i = Math.min(Math.floor(at), stops.length - 2), f = at - i;
  return stops[i].map((a, k) => Math.round((a + (stops[i + 1][k] - a) * f) * 255));
}
const css = (rgb) => "rgb(" + rgb.join(",") + ")";
const textOn = (rgb) => (0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] > 140 ? "#111" : "#fff");
// The renderer's mark scales: columns grouped by the label's last "_" part.
const markOf = (label) => { const u = label.lastIndexOf("_"); return u < 0 ? label : label.slice(u + 1); };
function scalesOf(valueAt, rows) {
  const ranges = new Map();
  for (let m = 0; m < P.M; m++) {
    const key = markOf(P.marks[m]);
    let r = ranges.get(key);
    if (!r) { r = { name: key, low: Infinity, high: -Infinity }; ranges.set(key, r); }
    for (let i = 0; i < rows; i++) {
      const v = valueAt(i, m);
      if (v !== null && isFinite(v)) { if (v < r.low) r.low = v; if (v > r.high) r.high = v; }
    }
  }
  return { byMark: P.marks.map((l) => ranges.get(markOf(l))), list: [...ranges.values()] };
}
function markRgb(v, scale) {
  if (v === null || !isFinite(v) || !isFinite(scale.low)) return P.unfilledRgb;
  const span = scale.high - scale.low;
  return rampRgb(span > 0 ? (v - scale.low) / span : 0.5);
}
function legend(target, values, scales) {
  target.replaceChildren();
  if (values.length) {
    target.append("Assignments:");
    for (const v of values) target.append(el("span", { class: "swatch", style: "background:" + css(assignmentRgb(v)) }), String(v));
  }
  for (const s of scales) {
    if (!isFinite(s.low)) continue;
    const stops = P.R.ramp.map((c, i) => hex(c) + " " + (100 * i / (P.R.ramp.length - 1)) + "%").join(",");
    target.append(el("br"), s.name + ": " + short(s.low), el("span", { class: "bar", style: "background:linear-gradient(to right," + stops + ")" }), short(s.high));
  }
}

// The run: its facts, warnings and files.
function runFacts() {
  const R = P.R, run = R.run;
  $("title").textContent = "shiftsets run: " + run.output_dir;
  $("subtitle").textContent = "shiftsets " + R.version + ", " + run.arguments.join(" ");
  const left = run.cell_types.left_out;
  const rows = inputRows(run).concat([
    ["Cell types taking part", P.celltypes.join(", ")],
    ["Cell types not taking part", left.length ? left.map((c) => c.name + " (" + c.reason + " " + c.missing_file + ")").join("; ") : "none"],
    ["Regions read", run.regions.read.toLocaleString("en")],
    ["Regions left out", run.regions.left_out.toLocaleString("en") + (run.regions.left_out ? " (no assignment in some cell type; listed in left_out.tsv, and found by the search below)" : "")],
    ["Transitioning regions", run.regions.transitioning.toLocaleString("en")],
    ["Threshold", String(run.threshold)], ["Clusters", R.clusters.length.toLocaleString("en")],
    ["Gene sets", plural(R.geneSets.length, "gene set", "gene sets") + " of at least " + plural(run.min_size, "region", "regions")],
    ["Engine", run.engine === "fast" ? "fast (distinct profiles, its own tie rule)" : "exact (the established tie order)"],
    ["Threads", String(run.threads)], ["Time", run.seconds.toFixed(1) + " s"], ["Version", R.version]]);
  const ties = tieText(R.tieComparison);
  if (ties) rows.push(["Under the other tie rule", ties]);
  const body = $("run").tBodies[0];
  for (const [k, v] of rows) body.append(el("tr", {}, el("th", {}, k), el("td", {}, v)));
  const warnings = run.warnings.slice();
  for (const t of run.ties) {
    warnings.push("Tie between the most frequent assignments " + t.values.join(" and ") + " of " + t.gene_set + " in " + t.cell_type + ": took " + t.taken);
  }
  if (!warnings.length) $("warnings").append(el("li", { class: "note" }, "none"));
  for (const w of warnings) $("warnings").append(el("li", { class: "warn" }, w));
  for (const f of run.files) $("files").append(el("li", {}, el("a", { href: encodeURIComponent(f) }, f)));
}

// The threshold plot of thresholds.tsv, the run's own threshold marked.
function thresholdPlot() {
  const box = $("thresholds"), run = P.R.run, rows = P.R.thresholds;
  if (!rows || !rows.length) {
    box.append(el("p", { class: "note" }, "This run has no threshold table (thresholds.tsv): chosen threshold " + run.threshold + "."));
    return;
  }
  const NS = "http://www.w3.org/2000/svg", W = 720, H = 300, L = 60, B = 40, Tp = 16, Rt = 140;
  const svg = document.createElementNS(NS, "svg");
  svg.setAttribute("width", W); svg.setAttribute("height", H); svg.setAttribute("role", "img");
  const draw = (tag, a, text) => { const e = document.createElementNS(NS, tag); for (const k in a) e.setAttribute(k, a[k]); if (text !== undefined) e.textContent = text; svg.append(e); return e; };
  const xmax = Math.max(run.threshold, ...rows.map((r) => r.threshold)) || 1;
  const ymax = Math.max(1, ...rows.map((r) => r.clusters));
  const x = (t) => L + (W - L - Rt) * t / xmax, y = (n) => H - B - (H - B - Tp) * Math.log10(1 + n) / Math.log10(1 + ymax);
  draw("line", { x1: L, y1: H - B, x2: W - Rt, y2: H - B, stroke: "#333" });
  draw("line", { x1: L, y1: Tp, x2: L, y2: H - B, stroke: "#333" });
  for (let k = 0; k <= 4; k++) { const t = xmax * k / 4; draw("text", { x: x(t), y: H - B + 16, "text-anchor": "middle", "font-size": 11 }, short(t)); }
  for (let p = 1; p <= ymax; p *= 10) draw("text", { x: L - 6, y: y(p) + 4, "text-anchor": "end", "font-size": 11 }, p.toLocaleString("en"));
  draw("text", { x: (L + W - Rt) / 2, y: H - 6, "text-anchor": "middle", "font-size": 12 }, "threshold");
  const sorted = rows.slice().sort((a, b) => a.threshold - b.threshold);
  const line = (key, colour, label, k) => {
    // A row's counts hold above the previous row's threshold and up to its own.
    let d = "";
    sorted.forEach((r, i) => { const from = i ? sorted[i - 1].threshold : 0; d += (i ? "L" : "M") + x(from) + "," + y(r[key]) + "L" + x(r.threshold) + "," + y(r[key]); });
    draw("path", { d, fill: "none", stroke: colour, "stroke-width": 2 });
    draw("text", { x: W - Rt + 10, y: Tp + 14 + 16 * k, fill: colour, "font-size": 12 }, label);
  };
  line("clusters", "#0072B2", "clusters", 0);
  line("gene_sets", "#D55E00", "gene sets", 1);
  draw("line", { x1: x(run.threshold), y1: Tp, x2: x(run.threshold), y2: H - B, stroke: "#000", "stroke-dasharray": "4 3" });
  draw("text", { x: x(run.threshold), y: Tp - 4, "text-anchor": "middle", "font-size": 11 }, "this run: " + run.threshold);
  box.append(svg, el("p", { class: "note", id: "threshold-note" }, thresholdNote(run.threshold)));
}

// The gene-set table: its columns, sorted by a click on a heading.
function geneSetColumns() {
  const columns = [
    { title: "Gene set", key: (g) => g.cluster, cell: (g) => el("td", { class: "label" }, "clusterset" + g.cluster) },
    { title: "Size", key: (g) => g.size, cell: (g) => el("td", { class: "num size" }, g.size.toLocaleString("en")) },
    { title: "Kept under ties", tip: "the share of the gene set's regions in the cluster that holds most of them under the other tie rule",
      key: (g) => keptShare(g.size, g.moving), cell: (g) => el("td", { class: "num kept" }, keptPercent(g.size, g.moving)) }];
  P.celltypes.forEach((c, t) => columns.push({ title: c, tip: "most frequent assignment in " + c, key: (g) => g.frequent[t], cell: (g) => { const rgb = assignmentRgb(g.frequent[t]); return el("td", { class: "cell", style: "background:" + css(rgb) + ";color:" + textOn(rgb) }, g.frequent[t]); } }));
  P.marks.forEach((mk, m) => columns.push({ title: mk, tip: "mean of " + mk, key: (g) => (g.means[m] === null ? -Infinity : g.means[m]), cell: (g) => { const rgb = markRgb(g.means[m], P.meanScales.byMark[m]); return el("td", { class: "cell", style: "background:" + css(rgb) + ";color:" + textOn(rgb) }, short(g.means[m])); } }));
  return columns;
}
function geneSetTable() {
  const R = P.R, table = $("genesets"), columns = geneSetColumns(), headRow = el("tr");
  let sortBy = 1, sortUp = false;
  const fill = () => {
    const shown = sortedGeneSets(R.geneSets, columns[sortBy].key, sortUp, Number($("size-filter").value) || 0);
    table.tBodies[0].replaceChildren(...shown.map((g) => { const tr = el("tr", { "data-cluster": g.cluster, "data-size": g.size, onclick: () => openGeneSet(g.cluster) }); for (const c of columns) tr.append(c.cell(g)); return tr; }));
    [...headRow.children].forEach((th, i) => { th.classList.toggle("sorted", i === sortBy); th.classList.toggle("up", i === sortBy && sortUp); });
    $("shown-count").textContent = shown.length + " of " + plural(R.geneSets.length, "gene set", "gene sets") + " shown";
  };
  columns.forEach((c, i) => headRow.append(el("th", { title: c.tip || c.title, onclick: () => { sortUp = sortBy === i ? !sortUp : i === 0; sortBy = i; fill(); } }, c.title)));
  table.tHead.append(headRow);
  $("size-filter").addEventListener("input", fill);
  fill();
  legend($("table-legend"), [...new Set(R.geneSets.flatMap((g) => g.frequent))].sort((a, b) => a - b), P.meanScales.list);
}

// The dendrogram of a heatmap, rebuilt from the distances between
// neighbours: a boundary joins the subtrees on either side at its distance,
// lower ones first.
function dendrogram(g, rows, gapAt, treeW, top, rh) {
  let hmax = 0;
  for (let i = 0; i + 1 < rows; i++) { const d = gapAt(i); if (d !== null && isFinite(d) && d > hmax) hmax = d; }
  if (hmax <= 0) return;
  const xOf = (h) => treeW - 6 - (treeW - 12) * ((h === null || !isFinite(h)) ? 1 : h / hmax);
  g.strokeStyle = "#333"; g.lineWidth = 1; g.beginPath();
  const join = (a, b, h) => {
    const x = xOf(h);
    // Joins within one pixel row cannot be seen: a large tree draws only the others.
    if (b.y - a.y >= 1 || (rh >= 1 && (x < a.x - 0.5 || x < b.x - 0.5))) {
      g.moveTo(a.x, a.y); g.lineTo(x, a.y); g.lineTo(x, b.y); g.lineTo(b.x, b.y);
    }
    return { x, y: (a.y + b.y) / 2 };
  };
  const leaf = (i) => ({ x: treeW - 6, y: top + (i + 0.5) * rh });
  const stack = [];
  let cur = leaf(0);
  const close = (upTo) => { while (stack.length && stack[stack.length - 1].gap <= upTo) { const t = stack.pop(); cur = join(t.node, cur, t.gap); } };
  for (let i = 0; i + 1 < rows; i++) {
    let d = gapAt(i);
    if (d === null) { close(Infinity); cur = leaf(i + 1); stack.length = 0; continue; }
    if (!isFinite(d)) d = hmax;
    close(d);
    stack.push({ node: cur, gap: d });
    cur = leaf(i + 1);
  }
  close(Infinity);
  g.stroke();
}

// A heatmap with its dendrogram on a canvas. rows: the number of rows;
// cell(i, col) gives a colour; gapAt(i) the merge distance between row i and
// i + 1 (null: no link); labels of rows where they fit; onRow(i) on a click.
function heatmap(target, rows, columnLabels, cell, gapAt, rowLabel, onRow, rowHeight) {
  const cw = 22, treeW = 170, top = 110, labelW = 200;
  const gridH = rowHeight ? rows * rowHeight : Math.min(640, rows * 14);
  const rh = gridH / rows;
  const cols = columnLabels.length, W = treeW + cols * cw + labelW, H = top + gridH + 8;
  const canvas = el("canvas", { width: W, height: Math.ceil(H) });
  const g = canvas.getContext("2d");
  g.fillStyle = "#fff"; g.fillRect(0, 0, W, H);
  // Cells: each pixel row shows the row at its middle.
  const img = g.createImageData(cols * cw, Math.max(1, Math.round(gridH)));
  for (let py = 0; py < img.height; py++) {
    const i = Math.min(rows - 1, Math.floor((py + 0.5) / rh));
    for (let c = 0; c < cols; c++) {
      const rgb = cell(i, c);
      for (let px = c * cw; px < (c + 1) * cw - 1; px++) { const o = 4 * (py * img.width + px); img.data[o] = rgb[0]; img.data[o + 1] = rgb[1]; img.data[o + 2] = rgb[2]; img.data[o + 3] = 255; }
    }
  }
  g.putImageData(img, treeW, top);
  g.fillStyle = "#111"; g.font = "11px system-ui, sans-serif";
  columnLabels.forEach((l, c) => { g.save(); g.translate(treeW + c * cw + cw / 2 + 4, top - 4); g.rotate(-Math.PI / 2); g.fillText(l.length > 18 ? l.slice(0, 17) + "…" : l, 0, 0); g.restore(); });
  if (rh >= 10) for (let i = 0; i < rows; i++) g.fillText(rowLabel(i), treeW + cols * cw + 4, top + (i + 0.5) * rh + 4);
  dendrogram(g, rows, gapAt, treeW, top, rh);
  if (onRow) {
    canvas.addEventListener("click", (e) => {
      const r = canvas.getBoundingClientRect(), y = (e.clientY - r.top) * canvas.height / r.height - top;
      if (y >= 0 && y < gridH) onRow(Math.min(rows - 1, Math.floor(y / rh)));
    });
  }
  target.append(canvas);
  return canvas;
}

const profileOf = (r) => P.R.regions.profiles[P.R.regions.profile[r]];
const markAt = (r, m) => (P.R.regions.marks ? P.R.regions.marks[r * P.M + m] : null);

// The overview: the gene sets' tree beside their mean profiles, one band per gene set.
function overview() {
  const box = $("overview"), R = P.R, T = P.celltypes.length;
  if (!R.geneSetOrder.length) { box.append(el("p", { class: "note" }, "No gene sets.")); return; }
  const sets = R.geneSetOrder.map((c) => P.setByCluster.get(c));
  heatmap(box, sets.length, P.celltypes.concat(P.marks),
    (i, c) => (c < T ? assignmentRgb(sets[i].frequent[c]) : markRgb(sets[i].means[c - T], P.meanScales.byMark[c - T])),
    (i) => R.geneSetGaps[i], (i) => "clusterset" + sets[i].cluster + " (" + sets[i].size.toLocaleString("en") + ")",
    (i) => openGeneSet(sets[i].cluster), sets.length * 14 <= 900 ? 14 : 0);
}

// A box of a gene set's members or GMT line to copy from: a large gene set
// shows its first members only (a browser lays out hundreds of thousands of
// lines slowly); Copy copies them all.
const SHOWN = 5000;
function copyBox(box, title, id, rows, shown, whole, n) {
  const area = el("textarea", { id, rows, readonly: "" });
  area.value = shown;
  const copy = el("button", { type: "button", onclick: () => {
    if (navigator.clipboard) navigator.clipboard.writeText(whole).catch(() => { area.select(); document.execCommand("copy"); });
    else { area.select(); document.execCommand("copy"); } } }, n > SHOWN ? "Copy all " + n.toLocaleString("en") : "Copy");
  const cut = n > SHOWN ? el("p", { class: "note" }, "The first " + SHOWN.toLocaleString("en") + " of " + plural(n, "member", "members") + " are shown; Copy copies them all.") : null;
  add(box, el("h3", {}, title), area, cut, el("br"), copy);
}

// A gene set opened: its heatmap and dendrogram, legend, members and GMT line.
function openGeneSet(c) {
  const set = P.setByCluster.get(c), T = P.celltypes.length;
  if (!set) return;
  for (const tr of $("genesets").tBodies[0].rows) tr.classList.toggle("open", Number(tr.dataset.cluster) === c);
  const box = $("geneset-detail");
  box.replaceChildren();
  $("detail-title").textContent = "Gene set clusterset" + c;
  const first = P.starts[c], n = set.size;
  const members = P.names.slice(first, first + n);
  box.append(el("p", {}, plural(n, "region", "regions") + "; most frequent assignments " + P.celltypes.map((t, i) => t + "=" + set.frequent[i]).join(" ") + movingText(set.moving)));
  const withMarks = P.R.regions.marks !== null;
  const scales = withMarks ? scalesOf((i, m) => markAt(first + i, m), n) : { byMark: [], list: [] };
  const side = el("div", { class: "side" });
  box.append(side);
  heatmap(side, n, P.celltypes.concat(withMarks ? P.marks : []),
    (i, col) => (col < T ? assignmentRgb(profileOf(first + i)[col]) : markRgb(markAt(first + i, col - T), scales.byMark[col - T])),
    (i) => P.R.regions.gaps[first + i], (i) => members[i], (i) => showRegion(first + i), 0);
  const values = new Set();
  for (let i = 0; i < n; i++) for (const v of profileOf(first + i)) values.add(v);
  const lg = el("p", { class: "legend" });
  legend(lg, [...values].sort((a, b) => a - b), scales.list);
  box.append(lg);
  if (!withMarks) box.append(el("p", { class: "note" }, "This run is too large to hold every region's marks here: they are in clusters.tsv."));
  const shown = n > SHOWN ? members.slice(0, SHOWN) : members;
  copyBox(box, "Members, in leaf order", "members", 8, shown.join("\n"), members.join("\n"), n);
  const head = ["clusterset" + c, set.gmt];
  copyBox(box, "GMT line (genesets.gmt)", "gmt", 3, head.concat(shown).join("\t"), head.concat(members).join("\t"), n);
  $("detail-title").scrollIntoView({ block: "start" });
}

// What the other tie rule does to a region (row r).
function regionTieText(r) {
  const moves = P.R.movesUnderOtherTieRule, same = P.R.sameUnderOtherTieRule;
  if (!moves) return null;
  return (moves[r] === "1" ? "it moves: most of its cluster's regions are in another cluster there" : "it stays with most of its cluster's regions") +
    (same[r] === "1" ? "; its cluster holds the very same regions there" : "; its cluster there does not hold the very same regions");
}

// A region found: its cluster, gene set, profile, marks.
function showRegion(r) {
  const R = P.R, box = $("search-result");
  const c = clusterOfRow(P.starts, r), set = P.setByCluster.get(c), profile = profileOf(r);
  const rows = [["Region", P.names[r]], ["Cluster", c + " (" + plural(R.clusters[c], "region", "regions") + "; row " + r + " of clusters.tsv)"]];
  const setCell = set ? el("a", { href: "#detail-title", onclick: (e) => { e.preventDefault(); openGeneSet(c); } }, "clusterset" + c) : "none: its cluster has fewer than " + plural(R.run.min_size, "region", "regions");
  rows.push(["Gene set", setCell]);
  rows.push(["Profile", P.celltypes.map((t, i) => t + "=" + profile[i]).join(" ") + " (assignment values as in all_assign.txt)"]);
  if (R.regions.marks) rows.push(["Marks", P.marks.map((m, k) => m + "=" + short(markAt(r, k))).join(", ")]);
  else rows.push(["Marks", "in clusters.tsv, row " + r]);
  const ties = regionTieText(r);
  if (ties) rows.push(["Under the other tie rule", ties]);
  box.replaceChildren(el("table", {}, el("tbody", {}, ...rows.map(([k, v]) => el("tr", {}, el("td", {}, k), el("td", {}, v))))));
}

// Search by the region's name in the source cell type.
function search(e) {
  e.preventDefault();
  const q = $("search").value.trim();
  const box = $("search-result");
  if (!q) { box.replaceChildren(); return; }
  if (!P.rowByName) { P.rowByName = new Map(); P.names.forEach((nm, i) => P.rowByName.set(nm, i)); }
  const r = P.rowByName.get(q);
  if (r !== undefined) { showRegion(r); return; }
  const left = P.R.leftOut.find((x) => x[0] === q);
  if (left) { box.replaceChildren(el("p", {}, q + " was left out: " + left[1])); return; }
  const near = [];
  for (const nm of P.names) { if (nm.startsWith(q)) { near.push(nm); if (near.length === 10) break; } }
  box.replaceChildren(el("p", {}, q + " is not a transitioning region of this run: its assignment is the same in every cell type, or the run did not read it."));
  if (near.length) box.append(el("p", {}, "Regions that begin so: ", ...near.flatMap((nm, i) => [i ? ", " : "", el("a", { href: "#search", onclick: (ev) => { ev.preventDefault(); showRegion(P.rowByName.get(nm)); } }, nm)])));
}

function drawReport() {
  const R = JSON.parse($("run-data").textContent);
  P = { R, celltypes: R.celltypes, marks: R.marks, M: R.marks.length,
    names: R.regions.names === "" ? [] : R.regions.names.split("\n"), starts: clusterStarts(R.clusters),
    setByCluster: new Map(R.geneSets.map((g) => [g.cluster, g])), paletteRgb: R.palette.map(rgbOf),
    unfilledRgb: R.unfilled.map((x) => Math.round(x * 255)), rowByName: null };
  P.meanScales = scalesOf((i, m) => R.geneSets[i].means[m], R.geneSets.length);
  runFacts();
  thresholdPlot();
  geneSetTable();
  overview();
  $("search-form").addEventListener("submit", search);
  document.body.dataset.ready = "1";
}

if (typeof module === "object" && module.exports) {
  module.exports = { plural, short, keptPercent, keptShare, tieText, movingText, sortedGeneSets, clusterOfRow,
    clusterStarts, inputRows, thresholdNote };
} else {
  drawReport();
}
