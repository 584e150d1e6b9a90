#ifndef RUNREPORT_H
#define RUNREPORT_H

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/HierarchicalClusterNode.h"
#include "output/OutputDirectory.h"
#include "records/RunRecords.h"

// What report.html shows of a run of the named form, and the page itself: one
// self-contained HTML file (styles and script inline, no request to anything)
// that draws the run from data embedded in it as JSON. Reads what the run
// found from its records; owns only the figures and lists it is given. The
// records are written in the forms summary.json has them (RunRecordsJson.h).
//
// The embedded data ("run-data"), keys in this order:
//   version, run          the inputs (as summary.json's "inputs"), the source
//                         cell type and whether it was given, the arguments,
//                         threshold, min_size, engine, threads, seconds,
//                         output_dir, cell_types and regions (as in
//                         summary.json), warnings, ties among the most
//                         frequent assignments, the files written;
//   celltypes, marks      column labels: cell types in ID order, marks in ID
//                         order ("celltype_column");
//   palette, ramp,        the renderer's colours (Palette.h);
//   unfilled
//   clusters              every cluster's size, by cluster number;
//   geneSets              by cluster number: cluster, size, the most frequent
//                         assignment per cell type, the mean of every mark
//                         (null where no value is), its regions that move
//                         under the other tie rule (null when the run did
//                         not compare), the GMT description;
//   geneSetOrder,         the gene sets in the order of
//   geneSetGaps           ordered_clusterset_means.txt and the merge distance
//                         between neighbours there (null between trees);
//   regions               every transitioning region in the order of
//                         all_assign.txt (cluster by cluster, each in leaf
//                         order): names (one string, "\n" between names),
//                         profiles (the distinct profiles, values as in all_assign.txt) and
//                         profile (each region's index into them), gaps (the
//                         merge distance between a region and the next one
//                         of its gene set: the dendrogram; 0 elsewhere), and
//                         marks (every region's expression values, marks in
//                         ID order) or null when the run is too large for
//                         them (then the page points to clusters.tsv);
//   thresholds            the rows of thresholds.tsv, or null;
//   tieComparison         summary.json's tie_comparison without the names of
//                         the regions (those are marked below);
//   sameUnderOtherTieRule per region in the order above, "1" or "0", or
//   movesUnderOtherTieRule null when the run did not compare;
//   leftOut               every region left out of the profiles, with why.
// Any "<" in the data is written as \u003c, so that no name can end the
// script element; text that is no UTF-8 has its bad bytes replaced by
// U+FFFD. The page puts every name into the document as text, never as markup.
struct RunReport {
    const RunRecords& records;
    const std::vector<std::string>& warnings;  // every warning line of the run
    unsigned threads = 1;
    double seconds = 0.0;
    std::vector<std::string> files;  // every file written, relative to the output directory

    // The most expression values embedded region by region; a larger run
    // shows its marks per gene set, and a region's in clusters.tsv.
    static constexpr std::size_t MAX_REGION_MARKS = 1500000;

    // The embedded data, as JSON text.
    std::string json() const;
    // Writes report.html through the output directory.
    void write(OutputDirectory& outdir) const;
    // The page around the data: the text before it and after it.
    static const std::string& pageHead();
    static const std::string& pageTail();

    // The merge distance (twice the height) of the lowest node above each
    // pair of neighbours in leaves, which lists the leaves of the tree at
    // root in an order that keeps every subtree together: leaves.size() - 1
    // values (none for one leaf). They give back the tree as it is drawn.
    static std::vector<double> neighbourDistances(const HierarchicalClusterNode& root, const LeafOrder& leaves);

private:
    using Json = nlohmann::ordered_json;
    // The parts of the embedded data, each under its key.
    Json runJson() const;
    std::vector<std::string> markNames() const;  // in ID order
    Json geneSetsJson() const;
    void addGeneSetOrder(Json& page) const;  // geneSetOrder and geneSetGaps
    Json regionsJson() const;
    Json marksJson() const;                   // or null for a run too large
    void addTieComparison(Json& page) const;  // tieComparison and the two per-region flags
    Json leftOutJson() const;
};

#endif
