#ifndef FASTENGINE_H
#define FASTENGINE_H

#include <cstdint>
#include <map>
#include <string>

#include "cluster/ClusterEngine.h"
#include "cluster/fast/FastCluster.h"

// The fast engine behind the run's seam (--fast): FastCluster on city-block
// distances, its trees ordered as trees of profiles by ProfileLeafOrder.
class FastEngine : public ClusterEngine {
public:
    // The engine of a run on its pool (ClusterEngine::cluster).
    explicit FastEngine(const ThreadPool& parallel) : engine(parallel) {}

    std::string name() const override;
    std::map<int, HierarchicalClusterNode*> cluster(const NODEMAP& regions, double threshold,
                                                    ProgressFn progress) override;
    OptimalLeafOrder::Way order(OptimalLeafOrder& orderer, HierarchicalClusterNode* root,
                                LeafOrder& leaves) const override;
    std::uint64_t orderingBytes(const HierarchicalClusterNode& root) const override;
    std::uint64_t orderingBudget() const override;

protected:
    LeafDistanceFn leafDistances() const override;

private:
    FastCluster engine;
};

#endif
