/*
 * Runs group-average clustering on city-block distances and orders the resulting trees; the inner
 * nodes belong to the engine member, so returned roots must not outlive this object.
 */
#include "cluster/exact/ExactEngine.h"

#include <utility>

#include "base/RunSettings.h"

std::string ExactEngine::name() const { return RunSettings::engineName(false); }

std::map<int, HierarchicalClusterNode*> ExactEngine::cluster(const NODEMAP& regions, double threshold,
                                                             ProgressFn progress) {
    HierarchicalCluster::MODULEMAP modules;  // released on return: the trees are what the run uses
    // Keyed by node id: three regions merged fully use ids 0 to 4, leaving only key 4.
    std::map<int, HierarchicalClusterNode*> roots;
    engine.setDistanceType(HierarchicalCluster::CITYBLOCK);
    engine.setProgress(std::move(progress));
    engine.cluster(modules, regions, threshold, roots);
    // Drops the callback, so nothing it captured stays held after the run.
    engine.setProgress(nullptr);
    return roots;
}

// Reads the profiles inside the regions given to cluster, which must outlive the returned
// function.
LeafDistanceFn ExactEngine::leafDistances() const { return engine.getDist(); }

OptimalLeafOrder::Way ExactEngine::order(OptimalLeafOrder& orderer, HierarchicalClusterNode* root,
                                         LeafOrder& leaves) const {
    orderer.setHierarchicalClusterNode(root);
    return orderer.reorder(leaves);
}
