#ifndef RESULTSWRITER_H
#define RESULTSWRITER_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cluster/ThresholdSweep.h"
#include "input/InputData.h"
#include "model/HierarchicalClusterNode.h"
#include "model/TieComparison.h"
#include "output/OutputDirectory.h"
#include "output/OutputFile.h"
#include "output/TableWriter.h"
#include "parallel/ThreadPool.h"

// The layout of the results written for the next tool in the named form, in
// formats that data-frame, gene-set and tree readers take as they are:
//   clusters.tsv  a header, then one row per transitioning region in the order
//                 of all_assign.txt: its cluster, the cluster's size, whether
//                 it is a gene set, its row number, whether it keeps its
//                 cluster under the other tie rule (where that was compared),
//                 its cluster number per cell type as read, and its
//                 expression values;
//   trees.nwk     the tree of every cluster of two regions or more, in Newick;
//   genesets.gmt  the gene sets, one line each, in GMT;
//   genesets.nwk  the correlation tree(s) of the gene sets, in Newick;
//   thresholds.tsv  the counts of every lower threshold (ThresholdSweep);
//   left_out.tsv  every region left out of the profiles, and why.
// Numbers are printed so that they read back to the same double. Reads the
// InputData and the trees it is given; owns only the file open at the time.
// Every file is opened through open(), which also records its name.
class ResultsWriter {
public:
    // One tree and its leaf records in optimal leaf order. The root is not owned.
    struct Tree {
        const HierarchicalClusterNode* root = nullptr;
        LeafOrder leaves;
        bool twoLevel = false;  // whether leaves are in the two-level order (a tree too large for one search)
    };

    // With more than one thread, the rows of clusters.tsv and the trees of
    // trees.nwk are formatted on that many, and written in order.
    ResultsWriter(const InputData& data, OutputDirectory& outdir, const ThreadPool& parallel);

    // clusters.tsv and trees.nwk; clusters[c] is cluster c, geneSets holds the
    // numbers of the clusters that are gene sets. With a comparison of the
    // tie rules (made), clusters.tsv has the columns same_under_other_tie_rule
    // and moves_under_other_tie_rule after rank.
    void writeClusters(const std::vector<Tree>& clusters, const GeneSets& geneSets,
                       const TieComparison* compared = nullptr);
    // thresholds.tsv: a header, then one line per row.
    void writeThresholds(const std::vector<ThresholdSweep::Row>& rows);
    // left_out.tsv: a header, then one line per region left out, with the
    // reason and the cell types concerned.
    void writeLeftOut(const std::vector<InputData::LeftOutRegion>& regions);
    // genesets.gmt, gene sets by number, with the sizes and most frequent
    // assignments of the summaries; genesets.nwk, one line per tree of the
    // gene sets' correlation clustering, in the order of
    // ordered_clusterset_means.txt.
    void writeGeneSets(const GeneSets& geneSets, const TableWriter::GeneSetSummaries& summaries,
                       const std::vector<Tree>& geneSetTrees);

    // The third field of a region's line in left_out.tsv: the cell types
    // that lack its assignment, by name, separated by commas.
    static std::string lackingCellTypes(const InputData& data, const InputData::LeftOutRegion& region);
    // The second field of a gene set's GMT line: its size and its most
    // frequent assignment per cell type ("12 regions, most frequent
    // assignments liver=3 heart=1").
    static std::string gmtDescription(const InputData& data, std::size_t size, const std::vector<long long>& frequent);

    // A double in its shortest form that reads back to the same bits
    // (std::to_chars), NaN as "NaN" and infinities as "Inf" and "-Inf", the
    // spellings both pandas and R read as those values.
    static void appendNumber(std::string& out, double value);
    // A Newick label: as it is, or in single quotes (a quote in it doubled)
    // when it holds a blank or one of ()[]':;, or is empty. Underscores stay
    // unquoted: the common readers keep them as underscores.
    static std::string newickLabel(const std::string& name);
    // One tree in Newick, without the closing ';': the children of every
    // inner node in the order of their first leaf in leaves (which must list
    // exactly the tree's leaves), branch lengths the differences of the merge
    // distances (twice a node's height; 0 at a leaf) and left out where that
    // is no finite number; rootLabel after the root. A tree of one leaf is
    // written as a root above it, "(leaf:0)", which every reader takes.
    // Walks the tree without recursion.
    static void appendNewick(std::string& out, const HierarchicalClusterNode& root, const LeafOrder& leaves,
                             const std::string& rootLabel);

private:
    // The one place the files are opened: by name, in the output directory.
    OutputFile open(const std::string& name);
    void appendRegionRow(std::string& out, const HierarchicalClusterNode& region, int c, std::size_t size, bool geneSet,
                         std::size_t rank, const TieComparison* compared) const;

    const InputData& data;
    OutputDirectory& outdir;
    const ThreadPool parallel;  // the run's pool
    // Each cell type's ID and expression columns, in column order; set by writeClusters.
    std::vector<std::pair<std::size_t, std::size_t>> markColumns;
};

#endif
