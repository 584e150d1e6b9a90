#ifndef RUNSETTINGS_H
#define RUNSETTINGS_H

#include <string>
#include <vector>

// What a run reads: the result directory (or a pattern in which the first
// "#CELL#" stands for the cell-type name), the cell-type order file, the
// orthogroup file, and the cell type whose region names every output uses.
// The named form may give two tables instead of the result directory: the
// assignments (regions x cell types) and, optionally, the marks; the order
// file, the orthogroup file and the source cell type are then optional
// (empty when not given).
struct RunInputs {
    std::string resultDir;
    std::string orderFile;
    std::string orthogroupFile;
    std::string sourceCelltype;
    std::string assignmentsTable{};  // --assignments: read the tables, not the result directory
    std::string marksTable{};        // --marks, with --assignments only
    // The named form's reading: "\r\n" ends a line too, expression values are
    // numbers or marked missing, a region has one row per table, and a cell
    // type takes part when its assignment file exists.
    bool strict = false;
    // The named form's --require-all: every cell type of the order file takes part.
    bool requireAll = false;
};

// Everything a run is given: its inputs, the clustering stop threshold, the
// output directory and the number of regions a cluster needs to become a gene
// set (zero or less lets every cluster through).
struct RunSettings {
    RunInputs inputs;
    double threshold = 0.0;
    std::string outputDir;
    int minGeneSetSize = 0;

    // The named form only: logs on standard error in plain words and a final
    // summary line; an output directory that holds files is refused unless
    // force is set.
    bool named = false;
    bool force = false;              // replace an earlier run's outputs
    bool quiet = false;              // only errors, warnings and the final line
    unsigned threads = 0;            // 0: as many as the process may use
    std::vector<std::string> given;  // the arguments as given
    // The named form unless --no-extra: the results for other tools
    // (clusters.tsv, genesets.gmt, trees.nwk, genesets.nwk, thresholds.tsv,
    // left_out.tsv, summary.json) are written too. Never set by the compatible form.
    bool extraOutputs = false;
    // The named form unless --no-report or --no-extra: report.html, the run
    // in one page for a browser, is written with the other outputs.
    bool report = false;
    // The named form's --pictures: "png", "svg" or "pdf" to draw all_assign
    // and ordered_clusterset_means (with their trees) in that format, which
    // the renderer does (Framework::setPictureDrawer); empty: no pictures.
    std::string pictures;
    // The named form's --fast: cluster with the distinct-profile engine
    // (FastCluster) and order each cluster's tree of profiles. Never set by
    // the compatible form, which always runs the exact engine.
    bool fast = false;
    // How the outputs name the engine: "fast" with --fast, "exact" without.
    static std::string engineName(bool fastEngine) { return fastEngine ? "fast" : "exact"; }
    std::string engine() const { return engineName(fast); }
    // The named form's --compare-engines: a --fast run clusters with the
    // exact engine too and compares the two tie rules' clusters (an exact
    // run of the named form always compares with the fast engine's rule).
    bool compareEngines = false;
    // The named form's --estimate: read and check the inputs, print the
    // figures of the memory check on standard output, and stop there; the
    // threshold, the minimum size and the output directory may be missing.
    bool estimate = false;
};

#endif
