/*
 * Clusters on city-block distances through one member engine and orders the trees by profile, so
 * ordering memory is reckoned in profile leaves, not regions.
 */
#include "cluster/fast/FastEngine.h"

#include <utility>

#include "base/RunSettings.h"
#include "cluster/MemoryBudget.h"
#include "cluster/fast/ProfileLeafOrder.h"

std::string FastEngine::name() const { return RunSettings::engineName(true); }

// The inner nodes the roots lead to belong to the engine member, so the returned map must not be
// used once this object is gone.
std::map<int, HierarchicalClusterNode*> FastEngine::cluster(const NODEMAP& regions, double threshold,
                                                            ProgressFn progress) {
    std::map<int, HierarchicalClusterNode*> roots;
    engine.setDistanceType(Distance::CITYBLOCK);
    engine.setProgress(std::move(progress));
    engine.cluster(regions, threshold, roots);  // no name sets: the trees are what the run uses
    // The engine member outlives this call and would otherwise keep the callback and whatever it
    // captured.
    engine.setProgress(nullptr);
    return roots;
}

// Empty because ProfileLeafOrder::reorder gives the orderer its own distances, between profiles.
LeafDistanceFn FastEngine::leafDistances() const { return {}; }

OptimalLeafOrder::Way FastEngine::order(OptimalLeafOrder& orderer, HierarchicalClusterNode* root,
                                        LeafOrder& leaves) const {
    return ProfileLeafOrder::reorder(orderer, Distance::CITYBLOCK, *root, leaves);
}

// Counts the largest subtrees whose regions share one profile: ((r1-r2)-r3)-r4 with only r4
// different counts 2, not 4.
std::uint64_t FastEngine::orderingBytes(const HierarchicalClusterNode& root) const {
    return MemoryBudget::orderingBytes(ProfileLeafOrder::leafCount(root));
}

std::uint64_t FastEngine::orderingBudget() const {
    return MemoryBudget::orderingBytes(MemoryBudget::kOptimalOrderLeaves);
}
