#ifndef CLUSTERENGINE_H
#define CLUSTERENGINE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cluster/Distance.h"
#include "cluster/OptimalLeafOrder.h"
#include "model/HierarchicalClusterNode.h"
#include "model/ProgressCallback.h"
#include "parallel/ThreadPool.h"

// The seam between the run and an engine: the exact one (ExactEngine, its
// trees ordered leaf by leaf) or the fast one (FastEngine, its trees ordered
// as trees of profiles), both on city-block distances. The run chooses one
// from --fast (EngineChoice); the tie comparison clusters with the other.
class ClusterEngine {
public:
    virtual ~ClusterEngine() = default;

    // "exact" or "fast", as the run's outputs name the engine.
    virtual std::string name() const = 0;
    // The roots of the trees of regions cut at threshold, by node id, on the
    // pool the engine was made with, reporting to progress where it is set. The engine
    // owns the trees' inner nodes and keeps them while it lives; the
    // regions' records become the leaves (their ids and parents are set).
    virtual std::map<int, HierarchicalClusterNode*> cluster(const NODEMAP& regions, double threshold,
                                                            ProgressFn progress) = 0;
    // Sets orderer up for the trees of the last clustering: the leaf
    // distances it needs (leafDistances).
    void setUp(OptimalLeafOrder& orderer) const { orderer.setDist(leafDistances()); }
    // Appends the region records of the tree of root in optimal leaf order
    // (or the two-level order, for a tree too large for one search: the fast
    // engine's above MemoryBudget::kOptimalOrderLeaves profile leaves), with
    // orderer (set up by setUp); says which.
    virtual OptimalLeafOrder::Way order(OptimalLeafOrder& orderer, HierarchicalClusterNode* root,
                                        LeafOrder& leaves) const = 0;
    // The most the ordering of the tree of root holds, and the most the
    // memory check counted for the orderings a run makes at once; trees whose
    // orderings could hold more beside each other are ordered one at a time.
    // The exact engine's check counts its matrix, more than all of them: its
    // budget has no bound, and the trees no figure.
    virtual std::uint64_t orderingBytes(const HierarchicalClusterNode& root) const = 0;
    virtual std::uint64_t orderingBudget() const = 0;

protected:
    // What an orderer of this engine's trees is to be given (setDist): the
    // leaf distances of the last clustering, or none where the engine
    // orders profiles.
    virtual LeafDistanceFn leafDistances() const = 0;
};

#endif
