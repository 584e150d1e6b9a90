#ifndef FASTCLUSTER_H
#define FASTCLUSTER_H

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "cluster/Distance.h"
#include "model/HierarchicalClusterNode.h"
#include "model/ProgressCallback.h"
#include "parallel/ThreadPool.h"

class CityblockTerms;
class GroupMerger;

// Group-average clustering over distinct profiles, for sets with many regions
// but few different profiles. One object performs one run; it owns the inner
// nodes it makes.
//
// The regions are grouped by profile; the groups are numbered 0..P-1 by their
// first region name. Each group's regions are first chained at the group's
// own distance (0) in name order, ((r1-r2)-r3)-..., group 0 first. The groups
// are then merged greedily on a matrix over groups: the least distance wins,
// among equal distances the pair whose smaller number is least, then whose
// larger number is least; merged clusters are numbered P, P+1, ... in creation
// order, and the smaller number's cluster is the left child. A merge gives
// (|A| d(A,C) + |B| d(B,C)) / (|A|+|B|) with |.| in regions, except that two
// equal values give that value (the mean of equal distances keeps their bits,
// which is what makes a group of k identical regions one node of weight k).
// Leaf-level distances come from Distance::between of the groups' first
// regions, the smaller number's first.
//
// Stop rule: the exact engine's (StopRule); the chains count as merges at
// distance 0.
//
// Node ids: the regions 0..n-1 in name order, merged nodes n, n+1, ... in
// creation order, so that roots in ascending id put single regions first.
//
// The measure must give identical profiles distance 0 and different ones more
// (cityblock on the tool's profiles, whose values are at least 1); a run
// throws FatalError otherwise.
class FastCluster {
public:
    // On the run's pool: the matrix over groups is filled by workers, and the
    // merges' searches are shared out. The trees are the same for every count.
    explicit FastCluster(const ThreadPool& pool) : parallel(pool) {}
    FastCluster(const FastCluster&) = delete;
    FastCluster& operator=(const FastCluster&) = delete;

    void setDistanceType(Distance::Type type) { distType = type; }

    // As HierarchicalCluster::cluster: sets the leaves' ids, hands back the
    // roots by id (cleared first) and one name set per root in ascending root
    // id, numbered on from modules.size().
    void cluster(MODULEMAP& modules, const NODEMAP& attribs, double t, std::map<int, HierarchicalClusterNode*>& roots);
    // The same trees and roots without the name sets, which cost a map entry
    // and a copy of the name per region, for callers that read the trees.
    void cluster(const NODEMAP& attribs, double t, std::map<int, HierarchicalClusterNode*>& roots);

    // Told the merges of the groups made so far out of every one a run
    // could make (one fewer than the groups), now and then while they are
    // merged; none when unset.
    void setProgress(ProgressFn report) { progress = std::move(report); }

    // How many nearest partners each cluster keeps in the exact form
    // (CountsMerger); the trees are the same for every length.
    void setPartners(std::size_t length) { partners = length; }

    // The values a merged cluster's counts table holds in the exact form (the
    // cell types times the table's length) for these regions as a run of
    // the tool's measure would cluster them; 0 when the exact form cannot
    // hold their values and the run merges on a matrix instead. For the
    // memory check, before any clustering.
    static std::size_t countsPerCluster(const NODEMAP& regions);

    // How many distinct profiles the last run found.
    int profileCount() const { return profiles; }

    // Seconds the last run spent grouping the regions and chaining each
    // group, filling the matrix over groups, and merging the groups; for
    // benchmarks.
    struct PhaseSeconds {
        double grouping = 0.0, matrix = 0.0, merging = 0.0;
    };
    const PhaseSeconds& phaseSeconds() const { return phases; }

private:
    void fillMatrix(GroupMerger& merger, const std::vector<std::vector<HierarchicalClusterNode*>>& members) const;
    using CountedMergeFn = std::function<void(std::size_t, std::size_t, double, double)>;
    void mergeByCounts(const CityblockTerms& terms, const std::vector<HierarchicalClusterNode*>& groups,
                       const std::vector<double>& weights, double t, bool chainMerged,
                       const CountedMergeFn& onMerge) const;
    HierarchicalClusterNode* merge(HierarchicalClusterNode* left, HierarchicalClusterNode* right, double distance,
                                   double stopsUpTo = std::numeric_limits<double>::quiet_NaN());

    Distance::Type distType = Distance::CITYBLOCK;
    ThreadPool parallel;
    int profiles = 0;
    std::size_t partners = 32;
    PhaseSeconds phases;
    int nextId = 0;
    std::vector<std::unique_ptr<HierarchicalClusterNode>> madeNodes;
    ProgressFn progress;
};

#endif
