#ifndef CLUSTERENGINE_H
#define CLUSTERENGINE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/ProgressCallback.h"
#include "cluster/Distance.h"
#include "cluster/HierarchicalClusterNode.h"
#include "cluster/OptimalLeafOrder.h"
#include "parallel/ParallelFor.h"

// The engine of a run, chosen once from --fast: the exact engine
// (HierarchicalCluster, its trees ordered leaf by leaf) or the fast one
// (FastCluster, its trees ordered as trees of profiles by ProfileLeafOrder),
// both on city-block distances. The tie comparison clusters with the other.
class ClusterEngine {
public:
    virtual ~ClusterEngine() = default;
    static std::unique_ptr<ClusterEngine> make(bool fast);

    // "exact" or "fast", as the run's outputs name the engine.
    virtual std::string name() const = 0;
    // The roots of the trees of regions cut at threshold, by node id, on up
    // to parallel.threads(), reporting to progress where it is set. The engine
    // owns the trees' inner nodes and keeps them while it lives; the
    // regions' records become the leaves (their ids and parents are set).
    virtual std::map<int, HierarchicalClusterNode*> cluster(const NODEMAP& regions, double threshold,
                                                            const ParallelFor& parallel, ProgressFn progress) = 0;
    // What an orderer of this engine's trees is to be given (setDist): the
    // leaf distances of the last clustering, or none where the engine
    // orders profiles.
    virtual LeafDistanceFn leafDistances() const = 0;
    // Appends the region records of the tree of root in optimal leaf order,
    // with orderer (which has leafDistances()).
    virtual void order(OptimalLeafOrder& orderer, HierarchicalClusterNode* root, LeafOrder& leaves) const = 0;
};

#endif
