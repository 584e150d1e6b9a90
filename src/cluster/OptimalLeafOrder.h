#ifndef OPTIMALLEAFORDER_H
#define OPTIMALLEAFORDER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ProgressCallback.h"
#include "cluster/Distance.h"
#include "cluster/HierarchicalClusterNode.h"
#include "parallel/ParallelFor.h"

class WorkerPool;

// Orders the leaves of one cluster tree so that every subtree stays contiguous
// and the sum of the distances between adjacent leaves is least (optimal leaf
// ordering, Bar-Joseph, Gifford and Jaakkola, 2001), with fixed tie-breaks:
// among sequences of least cost the smallest first leaf id, then the smallest
// last leaf id, and at every inner node the smallest inner end of the left
// child, then of the right child. A sequence costing 1e8 or more counts as
// impossible.
//
// Holds the distance callback and the root of the tree to order next; it owns
// neither the tree nor what the callback reads. Everything one reorder() call
// builds (the node table, cost and choice tables) lives only inside that call:
// the choice tables until the call ends, 4 bytes per pair of leaves (2 for
// the inner end in each child; 4 for a child of more than 65,536 leaves;
// none for a child that is a leaf); a node's costs, 16 bytes per pair, only
// until its parent is filled, and none for the root, whose ends are chosen
// as its pairs are settled. While a node is filled it also holds the
// distances across it, 8 bytes per pair (as one row per class of its right
// child when that child has leaves alike), and for each leaf of the right
// child the leaves that may follow it (16 bytes each). Each pair of leaves
// is read from the callback once. Nothing recurses along the tree, so any
// depth is fine.
class OptimalLeafOrder {
public:
    OptimalLeafOrder();
    ~OptimalLeafOrder();
    OptimalLeafOrder(const OptimalLeafOrder&) = delete;
    OptimalLeafOrder& operator=(const OptimalLeafOrder&) = delete;

    // The distance of two leaf ids of the clustering that built the tree,
    // called as d(m, k) with m below the left and k below the right child of
    // their lowest common node.
    void setDist(LeafDistanceFn d);
    // The root of the tree to order next; not owned, never changed.
    void setHierarchicalClusterNode(HierarchicalClusterNode* aPtr);
    // The pool reorder() may use (its threads(); one thread by default). The
    // tables of a node with many pairs of leaves are filled by all of them,
    // entry by entry as one thread would: the order is the same for every
    // count. With more than one, the distance callback is called from several
    // threads at once. The team of threads is borrowed from the pool by the
    // first reorder() that needs it and kept until the pool is set again or
    // the orderer is gone.
    void setParallel(const ParallelFor& pool);
    // The fewest leaves a node needs for its fill to be shared out; smaller
    // nodes are filled by one thread, which is quicker for them. (The work of
    // a node grows with the square of its leaves, even with one leaf on one
    // side: its pairs, the followers of B, the inner ends of A.) Below the
    // default, the fills are also cut into smaller pieces.
    void setSplitFrom(std::size_t leaves) { splitFrom = leaves; }
    static constexpr std::size_t kSplitFrom = 256;
    // The most leaves a child may have for the inner ends chosen in it to be
    // kept in 16 bits (2 bytes per pair of leaves, not 4); at most, and by
    // default, kNarrowRanksUpTo. Lower only to try the 32-bit tables on small
    // trees: the order is the same either way.
    void setNarrowRanksUpTo(int leaves) { narrowRanksUpTo = std::min(leaves, kNarrowRanksUpTo); }
    static constexpr int kNarrowRanksUpTo = 65536;
    // Told, while a tree is ordered, the pairs of leaves done so far out of all
    // the tree's pairs (each inner node settles the pairs across its children).
    void setProgress(ProgressFn report) { progress = std::move(report); }
    // Appends the leaf records of the tree at the root in optimal order; never
    // clears the list. Both setters must have been called. When no pair of ends scores below the cap, the leaves
    // are appended in left-to-right order. Throws FatalError("No key ...")
    // when a choice the ordering follows was never made (only possible with
    // negative distances).
    void reorder(LeafOrder& ordering);

    // A sequence costing this much or more is impossible.
    static constexpr double kCap = 1e8;

private:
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

    // One node of the tree being ordered, in a table where children precede
    // their parent. A node's leaves are known by rank: their place in
    // ascending id order within that node.
    struct Node {
        const HierarchicalClusterNode* source = nullptr;
        int left = -1, right = -1;  // indices in the node table; -1 for a leaf
        int size = 1;               // leaves below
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
        // Ascending leaf ids; kept until the parent is filled.
        std::vector<int> ids;
    };

    void buildNodes();
    std::pair<int, int> fill(int n, WorkerPool* workers);
    std::size_t perPiece() const;
    static void listLeavesById(Node& node, const Node& A, const Node& B);
    int idAtRank(int n, int r) const;
    void appendSequence(int n, int first, int last, LeafOrder& ordering) const;

    LeafDistanceFn dist;
    ProgressFn progress;
    ParallelFor parallel;
    std::size_t splitFrom = kSplitFrom;
    int narrowRanksUpTo = kNarrowRanksUpTo;
    std::unique_ptr<WorkerPool> team;  // parallel's threads, once borrowed
    HierarchicalClusterNode* hcRoot = nullptr;
    std::vector<Node> nodes;  // children before parents; the root is last
};

#endif
