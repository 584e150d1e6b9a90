#ifndef OPTIMALLEAFORDER_H
#define OPTIMALLEAFORDER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "cluster/Distance.h"
#include "model/HierarchicalClusterNode.h"
#include "model/ProgressCallback.h"
#include "parallel/ThreadPool.h"

class Team;

// Orders the leaves of one cluster tree so that every subtree stays contiguous
// and the sum of the distances between adjacent leaves is least (optimal leaf
// ordering, Bar-Joseph, Gifford and Jaakkola, 2001), with fixed tie-breaks:
// among sequences of least cost the smallest first leaf id, then the smallest
// last leaf id, and at every inner node the smallest inner end of the left
// child, then of the right child. A sequence costing 1e8 or more counts as
// impossible. The search (LeafOrderSearch) holds tables of about 8 bytes a
// leaf squared; a tree of more leaves than setOptimalUpTo allows gets the
// two-level order instead (TwoLevelOrder), whose searches stay within that
// size.
//
// Holds the distance callback and the root of the tree to order next; it owns
// neither the tree nor what the callback reads. Everything one reorder() call
// builds lives only inside that call.
class OptimalLeafOrder {
public:
    // Orders on parallel, the run's pool (its threads()). The tables of a node
    // with many pairs of leaves are filled by all of them, entry by entry as
    // one thread would: the order is the same for every count. With more than
    // one, the distance callback is called from several threads at once. The
    // team of threads is borrowed from the pool by the first reorder() that
    // needs it and kept while the orderer lives.
    explicit OptimalLeafOrder(const ThreadPool& parallel);
    ~OptimalLeafOrder();
    OptimalLeafOrder(const OptimalLeafOrder&) = delete;
    OptimalLeafOrder& operator=(const OptimalLeafOrder&) = delete;

    // The distance of two leaf ids of the clustering that built the tree,
    // called as d(m, k) with m below the left and k below the right child of
    // their lowest common node.
    void setDist(LeafDistanceFn d);
    // The root of the tree to order next; not owned, never changed.
    void setHierarchicalClusterNode(HierarchicalClusterNode* aPtr);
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
    // The most leaves a tree may have to be put in optimal leaf order in one
    // search (1 at least); a larger one gets the two-level order. No limit by
    // default. (Tests lower it to try the two-level order on small trees.)
    void setOptimalUpTo(std::size_t leaves) { optimalUpToLeaves = std::max<std::size_t>(leaves, 1); }
    std::size_t optimalUpTo() const { return optimalUpToLeaves; }
    static constexpr std::size_t kNoLimit = SIZE_MAX;
    // Told, while a tree is ordered, the pairs of leaves done so far out of all
    // the tree's pairs (each inner node settles the pairs across its children;
    // in the two-level order, those of each search).
    void setProgress(ProgressFn report) { progress = std::move(report); }

    // How a tree was ordered.
    enum class Way { OPTIMAL, TWO_LEVEL };
    // Appends the leaf records of the tree at the root in optimal order (in
    // the two-level order, for a tree of more leaves than setOptimalUpTo
    // allows); never clears the list. Both setters must have been called.
    // When no pair of ends scores below the cap, the leaves are appended in
    // left-to-right order. Throws FatalError("No key ...") when a choice the
    // ordering follows was never made (only possible with negative
    // distances).
    Way reorder(LeafOrder& ordering);

    // A sequence costing this much or more is impossible.
    static constexpr double kCap = 1e8;

private:
    std::size_t perPiece() const;

    LeafDistanceFn dist;
    ProgressFn progress;
    ThreadPool parallel;
    std::size_t splitFrom = kSplitFrom;
    int narrowRanksUpTo = kNarrowRanksUpTo;
    std::size_t optimalUpToLeaves = kNoLimit;
    std::unique_ptr<Team> team;  // parallel's threads, once borrowed
    HierarchicalClusterNode* hcRoot = nullptr;
};

#endif
