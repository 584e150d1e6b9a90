#include "app/TieCheck.h"

#include <memory>

#include "app/EngineChoice.h"
#include "base/Messages.h"
#include "cluster/MemoryBudget.h"
#include "cluster/ProfileGroups.h"
#include "cluster/fast/FastCluster.h"

using Messages::count;

namespace {
// The number of each region's tree (in the order of roots) by region id, for
// regions numbered 0..n-1.
std::vector<std::size_t> partition(const std::map<int, HierarchicalClusterNode*>& roots, std::size_t n) {
    std::vector<std::size_t> treeOf(n);
    std::size_t k = 0;
    for (const auto& [id, root] : roots) {
        forEachLeaf(*root, [&](const HierarchicalClusterNode& leaf) { treeOf[static_cast<std::size_t>(leaf.id)] = k; });
        ++k;
    }
    return treeOf;
}
}  // namespace

void TieCheck::compare(TieComparison& compared, const NODEMAP& regions, bool fast, const ThreadPool& parallel,
                       const std::map<int, HierarchicalClusterNode*>& roots, const ClusterFn& cluster,
                       StageClock& clock, std::ostream& warnings) {
    const std::size_t n = regions.size();
    std::unique_ptr<ClusterEngine> other = EngineChoice::make(!fast, parallel);
    compared.otherEngine = other->name();
    if (!fast) {
        // The fast engine's clustering of the distinct profiles, and the
        // copies of the regions with their merges.
        const std::size_t profiles = ProfileGroups::count(regions);
        const MemoryBudget::Need need =
            MemoryBudget::plus(MemoryBudget::fastClustering(profiles, FastCluster::countsPerCluster(regions)),
                               MemoryBudget::regionBytes(regions));
        const MemoryBudget::Available room = MemoryBudget::available();
        if (MemoryBudget::judge(need, room) == MemoryBudget::Verdict::DOES_NOT_FIT) {
            compared.notMade = "not enough memory: the fast engine's clustering of " +
                               count(profiles, "distinct profile", "distinct profiles") + " needs " +
                               AvailableMemory::formatBytes(need.surely) + ", and " +
                               AvailableMemory::formatBytes(room.least().value_or(0)) + " is available";
            warnings << "Warning: the clusters are not compared with the fast engine's tie rule: " +
                            compared.notMade.substr(compared.notMade.find(": ") + 2)
                     << std::endl;
            return;
        }
    }
    clock.enter(StageClock::CLUSTERING, "clustering " + std::to_string(n) + " regions");
    // The other engine works on copies: a clustering sets the ids and parents
    // of the records it is given, and the run's trees hold these.
    NODEMAP copies;
    for (const auto& [name, region] : regions) {
        auto copy = std::make_unique<HierarchicalClusterNode>();
        copy->expr = region->expr;
        copy->nodeName = name;
        copies.emplace_hint(copies.end(), name, std::move(copy));
    }
    // Both engines number the regions 0..n-1 in name order, as the run's
    // own clustering did: a region's id is its index in both partitions.
    const std::string label =
        "Clustering " + std::to_string(n) + " regions with the " + compared.otherEngine + " engine";
    const std::map<int, HierarchicalClusterNode*> otherRoots = cluster(*other, copies, label);
    compared.otherClusters = otherRoots.size();
    const std::vector<std::size_t> otherClusterOf = partition(otherRoots, n);
    other.reset();  // its trees before the copies they hold

    TieComparison::Agreement agreement = TieComparison::agree(partition(roots, n), otherClusterOf);
    compared.adjustedRandIndex = agreement.adjustedRandIndex;
    compared.sameById = std::move(agreement.samePart);
    compared.movesById = std::move(agreement.moves);
    compared.made = true;
    clock.stop();
}

void TieCheck::listChanges(TieComparison& compared, const std::vector<ResultsWriter::Tree>& clusters,
                           const GeneSets& geneSets) {
    compared.regionsChanging.clear();
    compared.changingByCluster.assign(clusters.size(), 0);
    compared.geneSetsChanging.clear();
    compared.movingByCluster.assign(clusters.size(), 0);
    compared.regionsMoving = 0;
    compared.keptByGeneSet.clear();
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        for (const HierarchicalClusterNode* region : clusters[c].leaves) {
            const auto id = static_cast<std::size_t>(region->id);
            if (!compared.sameById[id]) {
                compared.regionsChanging.push_back(region->nodeName);
                ++compared.changingByCluster[c];
            }
            if (compared.movesById[id]) ++compared.movingByCluster[c];
        }
        compared.regionsMoving += compared.movingByCluster[c];
        if (geneSets.count(static_cast<int>(c)) > 0) {
            const auto size = static_cast<double>(clusters[c].leaves.size());
            compared.keptByGeneSet.emplace(static_cast<int>(c),
                                           (size - static_cast<double>(compared.movingByCluster[c])) / size);
        }
        if (compared.changingByCluster[c] > 0 && geneSets.count(static_cast<int>(c)) > 0)
            compared.geneSetsChanging.push_back(static_cast<int>(c));
    }
}
