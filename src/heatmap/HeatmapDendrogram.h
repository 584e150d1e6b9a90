#ifndef HEATMAPDENDROGRAM_H
#define HEATMAPDENDROGRAM_H

#include <cstddef>
#include <string>
#include <vector>

#include "heatmap/HeatmapGrid.h"
#include "heatmap/NewickReader.h"

// The trees drawn beside a grid's rows, each matched to the rows its leaves
// label: leaf i from the left labels row firstRow + i.
//
// Holds the trees and their heights by value; it keeps no reference to the
// grid. Invariants: a tree's leaves are consecutive rows of one block of the
// grid (no row spacer between them), in the tree's order; no row is a leaf of
// two trees.
class HeatmapDendrogram {
public:
    struct Tree {
        NewickTree tree;
        std::vector<double> heights;  // by node, as NewickTree::heights() gives them
        std::size_t firstRow = 0;
        std::size_t leafCount = 0;
    };

    // The trees of one file, for matching and messages.
    struct Source {
        std::string path;
        std::vector<NewickTree> trees;
    };

    HeatmapDendrogram() = default;  // no trees

    // Matches every tree of the sources to the grid's rows. Throws FatalError
    // (for standard error) naming the tree, the table and the first mismatch:
    // a leaf that is no row label, leaves that are not the next rows in order
    // or that a row spacer parts, a row that is a leaf of an earlier tree.
    HeatmapDendrogram(const HeatmapGrid& grid, const std::string& table, const std::vector<Source>& sources);

    const std::vector<Tree>& trees() const { return trees_; }
    bool empty() const { return trees_.empty(); }
    // The greatest height of any tree; 0 without trees.
    double height() const { return height_; }

private:
    std::vector<Tree> trees_;
    double height_ = 0.0;
};

#endif
