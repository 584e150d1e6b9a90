/*
 * Adapts two clustering engines to one interface, so that the code ordering the trees need not
 * know which of them built them. A run calls cluster first, then order on each root it returned.
 * Both adapters cluster on city-block distances; they differ in what ordering needs: one hands out
 * its leaf distances and sets no memory limit, the other works from the profiles and reports what
 * each tree's ordering would hold.
 */
#include "cluster/ClusterEngine.h"

#include "base/RunSettings.h"
#include "cluster/MemoryBudget.h"
#include "cluster/exact/HierarchicalCluster.h"
#include "cluster/fast/FastCluster.h"
#include "cluster/fast/ProfileLeafOrder.h"

namespace {

class ExactEngine : public ClusterEngine {
public:
    std::string name() const override { return RunSettings::engineName(false); }
    std::map<int, HierarchicalClusterNode*> cluster(const NODEMAP& regions, double threshold,
                                                    const ThreadPool& parallel, ProgressFn progress) override {
        HierarchicalCluster::MODULEMAP modules;  // released on return: the trees are what the run uses
        std::map<int, HierarchicalClusterNode*> roots;
        engine.setDistanceType(HierarchicalCluster::CITYBLOCK);
        engine.setParallel(parallel);
        engine.setProgress(std::move(progress));
        engine.cluster(modules, regions, threshold, roots);
        // The engine member outlives this call, so the callback is dropped here, before anything
        // it captured can go away.
        engine.setProgress(nullptr);
        return roots;
    }
    LeafDistanceFn leafDistances() const override { return engine.getDist(); }
    OptimalLeafOrder::Way order(OptimalLeafOrder& orderer, HierarchicalClusterNode* root,
                                LeafOrder& leaves) const override {
        // reorder takes only the output list, so the tree has to be set on the orderer first.
        orderer.setHierarchicalClusterNode(root);
        return orderer.reorder(leaves);
    }
    std::uint64_t orderingBytes(const HierarchicalClusterNode&) const override { return 0; }
    // ClusterOrdering::all takes UINT64_MAX as no limit and then skips orderingBytes, so the 0
    // above is not weighed against a budget.
    std::uint64_t orderingBudget() const override { return UINT64_MAX; }

private:
    HierarchicalCluster engine;
};

class FastEngine : public ClusterEngine {
public:
    std::string name() const override { return RunSettings::engineName(true); }
    std::map<int, HierarchicalClusterNode*> cluster(const NODEMAP& regions, double threshold,
                                                    const ThreadPool& parallel, ProgressFn progress) override {
        std::map<int, HierarchicalClusterNode*> roots;
        engine.setDistanceType(Distance::CITYBLOCK);
        engine.setParallel(parallel);
        engine.setProgress(std::move(progress));
        engine.cluster(regions, threshold, roots);  // no name sets: the trees are what the run uses
        engine.setProgress(nullptr);
        return roots;
    }
    LeafDistanceFn leafDistances() const override { return {}; }
    OptimalLeafOrder::Way order(OptimalLeafOrder& orderer, HierarchicalClusterNode* root,
                                LeafOrder& leaves) const override {
        // The metric has to stay the one set in cluster, or the leaves would be ordered by other
        // distances than those that built the tree.
        return ProfileLeafOrder::reorder(orderer, Distance::CITYBLOCK, *root, leaves);
    }
    std::uint64_t orderingBytes(const HierarchicalClusterNode& root) const override {
        return MemoryBudget::orderingBytes(ProfileLeafOrder::leafCount(root));
    }
    // The same for every tree, and divided by the thread count in ClusterOrdering::all: with 4
    // threads, a tree needing more than a quarter of it is ordered alone.
    std::uint64_t orderingBudget() const override {
        return MemoryBudget::orderingBytes(MemoryBudget::kOptimalOrderLeaves);
    }

private:
    FastCluster engine;
};

}  // namespace

std::unique_ptr<ClusterEngine> ClusterEngine::make(bool fast) {
    if (fast) return std::make_unique<FastEngine>();
    return std::make_unique<ExactEngine>();
}
