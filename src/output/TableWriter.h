#ifndef TABLEWRITER_H
#define TABLEWRITER_H

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/InputData.h"
#include "model/HierarchicalClusterNode.h"
#include "output/OutputDirectory.h"
#include "output/OutputFile.h"
#include "output/RowPieces.h"
#include "parallel/ThreadPool.h"

// The layout of every output table: which lines each file holds and in which
// order. The first output stage writes all_assign.txt, all_clusterassign.txt,
// all_genesets.txt and clusterset<c>.txt, one cluster at a time; the second
// writes ordered_clusterset_means.txt. The line forms themselves are
// HeatmapTable's. Reads the InputData it is given (region names, profiles,
// expression rows, cell types and marks), writes through the OutputDirectory
// it is given, and owns only its open files and the column labels.
//
// With more than one thread, the rows of the first stage's clusters are
// formatted in pieces on that many threads, a window of pieces at a time, and
// written in order while the next window is formatted, the gene sets' own
// files by a thread beside the one writing the other three: the files are
// the same, byte for byte, whatever the count.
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

    TableWriter(const InputData& data, OutputDirectory& outdir, const ThreadPool& parallel);

    // Creates all_assign.txt, all_genesets.txt and all_clusterassign.txt
    // (with its header line).
    void beginClusters();
    // A cluster's number (from 0, in the order written) and its region
    // records (of the data's nodeSet) in leaf order; the list must stay in
    // place while it is written.
    struct Cluster {
        int number = 0;
        std::span<const HierarchicalClusterNode* const> regions;
        bool geneSet = false;
    };
    // Clusters, in the order of their numbers, following those written
    // before: their regions' rows in all_assign.txt and all_clusterassign.txt,
    // and for a gene set its line in all_genesets.txt and its own
    // clusterset<c>.txt.
    void writeClusters(std::span<const Cluster> clusters);
    // The pieces' rows, at most, and a window's (512 and 16384 unless set:
    // tests set small ones so that small tables span pieces and windows).
    void setPieceSizes(std::size_t pieceRows, std::size_t windowRows) {
        rowsPerPiece = pieceRows;
        rowsPerWindow = windowRows;
    }
    // Writes what is left of the three files and closes them.
    void endClusters();

    // ordered_clusterset_means.txt: the gene sets whose mean profiles (records
    // of summaries.means) ordering lists, in that order; an empty file when
    // there are none.
    void writeClusterMeans(const LeafOrder& ordering, const GeneSetSummaries& summaries) const;

private:
    // The text of rows [begin, end) of a cluster (an index into the clusters
    // being written), for each file that holds them.
    struct Piece : RowPiece {
        std::string matrix, assign, geneSet;  // all_clusterassign.txt, all_assign.txt, clusterset<c>.txt
    };
    void formatPiece(const Cluster& cluster, Piece& piece) const;
    void writePiece(Piece& piece);
    void writeGeneSetPiece(const Cluster& cluster, Piece& piece, std::optional<OutputFile>& geneSetFile);
    void endCluster(const Cluster& cluster);
    void appendProfileRow(std::string& out, const HierarchicalClusterNode& p) const;
    void appendAssignmentCells(std::string& out, const HierarchicalClusterNode& p) const;

    const InputData& data;
    OutputDirectory& outdir;
    const ThreadPool parallel;  // the run's pool
    // A bound on the text held at once: pieces of at most rowsPerPiece rows,
    // formatted a window of at most rowsPerWindow rows at a time.
    std::size_t rowsPerPiece = 512, rowsPerWindow = 16384;
    std::vector<std::vector<std::string>> markLabels;               // by cell-type ID: "<cell type>_<mark>" per column
    std::optional<OutputFile> assignFile, genesetFile, matrixFile;  // open from beginClusters to endClusters
};

#endif
