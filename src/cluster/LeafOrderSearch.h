#ifndef LEAFORDERSEARCH_H
#define LEAFORDERSEARCH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cluster/Distance.h"
#include "cluster/InnerEnds.h"
#include "cluster/OptimalLeafOrder.h"
#include "model/HierarchicalClusterNode.h"
#include "model/ProgressCallback.h"

class Team;

// The search of optimal leaf ordering (Bar-Joseph, Gifford and Jaakkola,
// 2001) over one tree given as a table of nodes, children before parents and
// the root last, with the fixed tie-breaks of OptimalLeafOrder. A node may be
// a fixed pair: two leaves whose one sequence between them costs what the
// node says, not their distance (the two-level order's stand-in for a subtree
// ordered before, TwoLevelOrder).
//
// The node table's tables are what a search holds: the choice tables until
// the search ends, 4 bytes per pair of leaves (2 for the inner end in each
// child; 4 for a child of more than 65,536 leaves; none for a child that is a
// leaf); a node's costs, 16 bytes per pair, only until its parent is filled,
// and none for the root, whose ends are chosen as its pairs are settled.
// While a node is filled it also holds the distances across it, 8 bytes per
// pair (as one row per class of its right child when that child has leaves
// alike), and for each leaf of the right child the leaves that may follow it
// (16 bytes each). Each pair of leaves is read from the distance callback
// once. Nothing recurses along the tree, so any depth is fine. Holds links to
// the callback and the team, which outlive it.
class LeafOrderSearch {
public:
    // A table of a node's pairs. Made without setting its entries: the fill
    // writes every entry once, on the thread whose piece holds it, so that
    // the memory is first touched there and not all on one thread.
    template <class T>
    class Table {
    public:
        void make(std::size_t n) {
            values = std::make_unique_for_overwrite<T[]>(n);
            count = n;
        }
        void release() {
            values.reset();
            count = 0;
        }
        bool empty() const { return count == 0; }
        T* data() { return values.get(); }
        const T* data() const { return values.get(); }
        const T& operator[](std::size_t i) const { return values[i]; }

    private:
        std::unique_ptr<T[]> values;
        std::size_t count = 0;
    };

    // A table of ranks within one child: 16 bits each when the child has
    // at most narrowUpTo leaves (65,536 at the most), 32 bits otherwise.
    class RankTable {
    public:
        void make(std::size_t n, int childSize, int narrowUpTo) {
            if (childSize <= narrowUpTo)
                narrow.make(n);
            else
                wide.make(n);
        }
        bool empty() const { return narrow.empty() && wide.empty(); }
        std::uint16_t* narrowData() { return narrow.data(); }
        std::int32_t* wideData() { return wide.data(); }
        int operator[](std::size_t i) const { return narrow.empty() ? wide[i] : narrow[i]; }

    private:
        Table<std::uint16_t> narrow;
        Table<std::int32_t> wide;
    };

    // One node of the tree. A node's leaves are known by rank: their place
    // in ascending id order within that node. The shape (source to fixedCost)
    // is given; the rest is the search's.
    struct Node {
        const HierarchicalClusterNode* source = nullptr;  // a leaf's record; an inner node's, for messages
        int left = -1, right = -1;                        // indices in the node table; -1 for a leaf
        int size = 1;                                     // leaves below
        // A fixed pair: both children leaves, and the one sequence between
        // them costs fixedCost.
        bool fixed = false;
        double fixedCost = 0.0;
        // Ascending leaf ids: a leaf's own id, given; an inner node's, kept
        // until the parent is filled.
        std::vector<int> ids;
        // Inner nodes: for each rank within this node, which child the leaf is
        // in (0 left, 1 right) and its rank there.
        std::vector<std::uint8_t> side;
        std::vector<std::int32_t> sideRank;
        // Inner nodes: for left rank i and right rank j (index i * b + j), the
        // inner ends of the best sequence between those two leaves: the rank
        // within the left child of the left child's leaf next to the right
        // child (omitted when the left child is a leaf) and likewise for the
        // right child.
        RankTable innerLeft, innerRight;
        // Inner nodes, until the parent is filled: the cost of the best
        // sequence from left rank i to right rank j, row-major a x b, and the
        // same table transposed.
        Table<double> cost, costT;
    };
    using Nodes = std::vector<Node>;

    // How the fills are shared out (OptimalLeafOrder's setters): the team
    // (none: all on this thread), the fewest leaves a node needs for its fill
    // to be shared, the work of one piece, and the most leaves a child may
    // have for its ranks to be kept in 16 bits.
    struct Settings {
        Team* team = nullptr;
        std::size_t splitFrom = OptimalLeafOrder::kSplitFrom;
        std::size_t perPiece = 4096;
        int narrowRanksUpTo = OptimalLeafOrder::kNarrowRanksUpTo;
    };

    // Told the pairs of leaves settled so far out of all of the tree's.
    LeafOrderSearch(const LeafDistanceFn& dist, const Settings& settings, const ProgressFn& progress);

    // The leaves of the tree in optimal order (indices in nodes) and the
    // order's cost, as the search adds it up (the cap when nothing scores
    // below it: the leaves are then in left-to-right order). Fills the
    // tables of nodes, which the caller lets go. Throws FatalError("No key
    // ...") when a choice the ordering follows was never made (only possible
    // with negative distances).
    struct Result {
        std::vector<int> leaves;
        double cost = 0.0;
    };
    Result run(Nodes& nodes) const;

    // The leaves below node n in left-to-right order.
    static std::vector<int> leftToRight(const Nodes& nodes, int n);

private:
    InnerEnds::Ends fill(Nodes& nodes, int n) const;
    static InnerEnds::Ends fillFixed(Node& node, bool root);
    static void listLeavesById(Node& node, const Node& A, const Node& B);
    static int idAtRank(const Nodes& nodes, int n, int r);
    static void appendSequence(const Nodes& nodes, int n, int first, int last, std::vector<int>& leaves);

    const LeafDistanceFn& dist;
    Settings settings;
    const ProgressFn& progress;
};

#endif
