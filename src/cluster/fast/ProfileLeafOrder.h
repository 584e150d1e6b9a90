#ifndef PROFILELEAFORDER_H
#define PROFILELEAFORDER_H

#include <cstddef>

#include "cluster/Distance.h"
#include "cluster/MemoryBudget.h"
#include "cluster/OptimalLeafOrder.h"
#include "model/HierarchicalClusterNode.h"

// The leaf order of a tree of the fast engine (FastCluster), in which the
// regions of one profile hang together in a chain at height 0: the tree is
// ordered as a tree of its distinct profiles, so that its tables grow with
// the profiles squared, not with the regions squared.
//
// The rule: every largest subtree whose regions all share one profile (a
// profile group's chain, or a single region) becomes one leaf, the profile
// leaf; that tree of profiles is put in optimal leaf order by
// OptimalLeafOrder under the leaf distances of the profiles (leafDistances,
// Distance::between); every profile leaf is then written as its regions in
// name order. The orderer knows a profile leaf by the rank of its first
// region's id among the tree's profile leaves, which orders the leaves as
// the ids of their first regions do, so its tie-breaks (the smallest first
// leaf, then the smallest last leaf, then at every node the smallest inner
// ends) read as "the profile whose first region name is smallest", region
// ids following name order. Within a profile neighbours are at distance 0,
// so the written order costs what the order of the profiles costs, and it
// keeps every subtree of the whole tree, a chain too, together.
//
// A tree of more profile leaves than the memory check counts for one search
// (MemoryBudget::kOptimalOrderLeaves, or the orderer's own limit where that
// is lower) gets the two-level order of the tree of profiles instead.
//
// Holds nothing; every call stands alone.
class ProfileLeafOrder {
public:
    // Appends the region records of the tree at root in that order; never
    // clears the list; says how the tree of profiles was ordered. Sets the
    // orderer's distances and root; its progress callback, where set, is told
    // the pairs of profile leaves. The tree and its profiles are only read,
    // and must outlive the call. (A benchmark sets optimalUpTo beyond the
    // memory check's figure, to compare the two ways on larger trees.)
    static OptimalLeafOrder::Way reorder(OptimalLeafOrder& orderer, Distance::Type type,
                                         const HierarchicalClusterNode& root, LeafOrder& ordering,
                                         std::size_t optimalUpTo = MemoryBudget::kOptimalOrderLeaves);
    // The profile leaves of the tree at root: what the orderer's tables grow
    // with.
    static std::size_t leafCount(const HierarchicalClusterNode& root);
};

#endif
