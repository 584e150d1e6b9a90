#ifndef EXACTENGINE_H
#define EXACTENGINE_H

#include <cstdint>
#include <map>
#include <string>

#include "cluster/ClusterEngine.h"
#include "cluster/exact/HierarchicalCluster.h"

// The exact engine behind the run's seam: HierarchicalCluster on city-block
// distances, its trees ordered leaf by leaf under the leaf distances of its
// last clustering.
class ExactEngine : public ClusterEngine {
public:
    // The engine of a run on its pool (ClusterEngine::cluster).
    explicit ExactEngine(const ThreadPool& parallel) : engine(parallel) {}

    std::string name() const override;
    std::map<int, HierarchicalClusterNode*> cluster(const NODEMAP& regions, double threshold,
                                                    ProgressFn progress) override;
    OptimalLeafOrder::Way order(OptimalLeafOrder& orderer, HierarchicalClusterNode* root,
                                LeafOrder& leaves) const override;
    std::uint64_t orderingBytes(const HierarchicalClusterNode&) const override { return 0; }
    std::uint64_t orderingBudget() const override { return UINT64_MAX; }

protected:
    LeafDistanceFn leafDistances() const override;

private:
    HierarchicalCluster engine;
};

#endif
