#ifndef TWOLEVELORDER_H
#define TWOLEVELORDER_H

#include <cstddef>
#include <vector>

#include "cluster/Distance.h"
#include "cluster/LeafOrderSearch.h"
#include "model/ProgressCallback.h"

// The leaf order of a tree of more leaves than one search may order at once
// (mostLeaves; its tables grow with the leaves squared). The tree is cut
// below its top into the largest subtrees of at most mostLeaves leaves, and
// each is put in optimal leaf order on its own (LeafOrderSearch). The top,
// the nodes above them, is then ordered by the same search with every
// subtree of two leaves or more standing as a fixed pair of its end leaves,
// the one sequence between them costing what the subtree's order costs: the
// result is the best order among those that keep every subtree's order,
// read either way, and the subtrees' flips are all it chooses. Where the top
// itself has more than mostLeaves leaves (the two ends of each subtree, the
// leaves that hang from the top alone), it is ordered so in turn; it always
// has fewer leaves than the tree when mostLeaves is 4 or more. (Below that,
// a top that does not shrink is searched whole.)
//
// One search at a time: what it holds is at most a search over mostLeaves
// leaves, and the subtrees' orders (4 bytes a leaf). Holds links to the
// distance callback and the progress callback, which outlive it.
class TwoLevelOrder {
public:
    // Progress is told the pairs of leaves settled out of those of every
    // search.
    TwoLevelOrder(const LeafDistanceFn& dist, const LeafOrderSearch::Settings& settings, const ProgressFn& progress,
                  std::size_t mostLeaves);

    // The leaves of the tree (indices in tree, whose root has more than
    // mostLeaves leaves) in that order. tree is only read.
    std::vector<int> run(const LeafOrderSearch::Nodes& tree) const;

private:
    // One subtree below the cut: its root in the tree, its leaves (in the
    // tree) in its own order and the cost of that order.
    struct Piece {
        int root;
        std::vector<int> leaves;
        double cost;
    };
    // The top of a tree as a tree of its own, and where each of its leaves
    // comes from: a leaf of the tree, or an end of a piece.
    struct Top {
        LeafOrderSearch::Nodes nodes;
        std::vector<int> leafOf;   // top node -> the tree's leaf it stands for; -1 for inner nodes
        std::vector<int> pieceOf;  // top node -> the piece whose end it is; -1 for none
    };

    std::vector<int> orderAt(const LeafOrderSearch::Nodes& tree, const ProgressFn& report) const;
    static std::vector<int> cutRoots(const LeafOrderSearch::Nodes& tree, std::size_t mostLeaves);
    static Top topOf(const LeafOrderSearch::Nodes& tree, const std::vector<Piece>& pieces);
    static std::vector<int> expand(const Top& top, const std::vector<int>& topOrder, const std::vector<Piece>& pieces);

    const LeafDistanceFn& dist;
    LeafOrderSearch::Settings settings;
    const ProgressFn& progress;
    std::size_t mostLeaves;
};

#endif
