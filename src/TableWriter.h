#ifndef TABLEWRITER_H
#define TABLEWRITER_H

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HierarchicalClusterNode.h"
#include "InputData.h"
#include "OutputDirectory.h"
#include "OutputFile.h"

// The layout of every output table: which lines each file holds and in which
// order. The first output stage writes all_assign.txt, all_clusterassign.txt,
// all_genesets.txt and clusterset<c>.txt, one cluster at a time; the second
// writes ordered_clusterset_means.txt. The line forms themselves are
// HeatmapTable's. Reads the InputData it is given (region names, profiles,
// expression rows, cell types and marks), writes through the OutputDirectory
// it is given, and owns only its open files.
class TableWriter {
public:
    // The row and column label style codes of the heatmap line format; the
    // viewer decides how each looks. A region's row and its expression
    // columns take the first; cell-type columns and every label of the
    // gene-set summary the second.
    static constexpr char REGION_STYLE = '6';
    static constexpr char SUMMARY_STYLE = '8';

    // The summary of every gene set, by gene-set name ("clusterset<c>").
    struct GeneSetSummaries {
        NODEMAP means;                                           // mean profile, marks in ID order
        std::map<std::string, std::vector<long long>> frequent;  // most frequent value per cell type
        std::map<std::string, std::size_t> sizes;                // number of regions
    };

    TableWriter(const InputData& data, OutputDirectory& outdir);

    // The files every run writes, whatever its clusters: all_assign.txt,
    // all_genesets.txt, all_clusterassign.txt, ordered_clusterset_means.txt.
    static const std::vector<std::string>& fixedFiles();

    // Creates all_assign.txt, all_genesets.txt and all_clusterassign.txt
    // (with its header line).
    void beginClusters();
    // One cluster's regions in leaf order: their rows in all_assign.txt and
    // all_clusterassign.txt, and for a gene set its line in all_genesets.txt
    // and its own clusterset<c>.txt.
    void writeCluster(int c, const std::vector<std::string>& ordering, bool geneSet);
    // Writes what is left of the three files and closes them.
    void endClusters();

    // ordered_clusterset_means.txt: the gene sets named in ordering, in that
    // order; an empty file when there are none.
    void writeClusterMeans(const std::vector<std::string>& ordering, const GeneSetSummaries& summaries) const;

private:
    void appendProfileRow(std::string& out, const HierarchicalClusterNode& p) const;
    void appendAssignmentCells(std::string& out, const HierarchicalClusterNode& p) const;
    void appendExpressionCells(std::string& out, const InputData::Region& region, bool spacers,
                               bool lastSpacer) const;
    void writeGeneSetFile(int c, const std::vector<std::string>& ordering) const;

    const InputData& data;
    OutputDirectory& outdir;
    std::optional<OutputFile> assignFile, genesetFile, matrixFile;  // open from beginClusters to endClusters
};

#endif
