#ifndef HIERARCHICALCLUSTER_H
#define HIERARCHICALCLUSTER_H

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cluster/Distance.h"
#include "cluster/LineAlignedAllocator.h"
#include "cluster/StopRule.h"
#include "cluster/exact/MergeQueue.h"
#include "cluster/exact/PageWarmer.h"
#include "model/HierarchicalClusterNode.h"
#include "model/ProgressCallback.h"
#include "parallel/ThreadPool.h"

// Agglomerative clustering with group-average linkage and a stop threshold.
// One object performs one run.
//
// Holds: the inner nodes it makes (owned, valid while the engine lives); the
// leaves' profiles by leaf id (pointers into the caller's records, for
// getDist); the first leaf by name (for getRoot). During a run only: the
// distances between live nodes in a condensed triangular matrix indexed by
// slot (a live node's row; a merge hands its first child's slot to the new
// node) and the merge queue (MergeQueue.h), whose tie order decides every tie
// of the clustering. Both are released when the run ends.
//
// Invariants during a run: every pair of live nodes has exactly one entry in
// the queue that is not stale; an entry is stale once either of its ids has
// been merged (slotOf < 0); in every entry node1 < node2.
class HierarchicalCluster {
public:
    using DistanceType = Distance::Type;
    static constexpr DistanceType CITYBLOCK = Distance::CITYBLOCK;
    static constexpr DistanceType PEARSON = Distance::PEARSON;
    // Module number -> names of the leaves under one tree, each mapped to 0
    // (the type both engines hand back).
    using MODULEMAP = ::MODULEMAP;

    // On the run's pool: with more threads the leaf distances are computed by
    // workers ahead of the pushes. The trees are the same for every count.
    explicit HierarchicalCluster(const ThreadPool& pool) : parallel(pool) {}
    HierarchicalCluster(const HierarchicalCluster&) = delete;
    HierarchicalCluster& operator=(const HierarchicalCluster&) = delete;

    // The measure of the run; CITYBLOCK when never set.
    void setDistanceType(DistanceType type);
    // Told the merges made so far out of the n-1 a run can make, now and then,
    // and 0 of them every kRowsReported rows of the leaf distances before the
    // first merge; it may throw to stop the clustering.
    void setProgress(ProgressFn report) { progress = std::move(report); }
    static constexpr int kRowsReported = 256;
    // Told the queue's work as it happens, for benchmarks that replay it: how
    // many entries were popped, then the entries pushed after them, in push
    // order. The leaf pairs come a row at a time with no pops, then one call
    // per merge step. Costs the run nothing per entry when unset.
    using TraceFn = std::function<void(std::size_t pops, std::span<const MergeQueue::Pair> pushes)>;
    void setTrace(TraceFn observe) { trace = std::move(observe); }

    // Numbers the leaves of attribs 0..n-1 in name order (setting their id),
    // merges until StopRule(t) ends the run, and hands back the
    // trees: attribs_integer receives exactly the roots by id (it is cleared
    // first), modules one name set per root in ascending root id, numbered on
    // from modules.size(). Merged leaves get their parent set; attribs is
    // otherwise only read and must outlive every use of getDist.
    // Throws FatalError when the queue names a node that is not live.
    void cluster(MODULEMAP& modules, const NODEMAP& attribs, double t,
                 std::map<int, HierarchicalClusterNode*>& attribs_integer);
    void cluster(MODULEMAP& modules, const NODEMAP& attribs, double t);

    // The root of the tree that holds the leaf whose name sorts first.
    // Throws FatalError("No nodes you fool!!") after a run without leaves.
    HierarchicalClusterNode* getRoot();

    // Distance of two leaves by id: Distance::between of their profiles, the
    // smaller id's first, for either argument order; -1000.0 for a leaf with
    // itself. Recomputed from the caller's profiles, so the function stays
    // valid after the engine is gone.
    LeafDistanceFn getDist() const;

    // The tree walks, iterative so that a tree as deep as it has leaves does
    // not exhaust the stack. populateMembers is the node record's (::populateMembers);
    // findRoot follows parent links to the top.
    static void populateMembers(std::map<std::string, int>& members, const HierarchicalClusterNode* node);
    static HierarchicalClusterNode* findRoot(HierarchicalClusterNode* node);

private:
    bool mergeStep();
    void pushLeafPairsAhead(const std::vector<const std::vector<double>*>& profiles);
    void traceRow(int i, int n);
    std::size_t cell(int slotA, int slotB) const;

    DistanceType distType = CITYBLOCK;
    ProgressFn progress;
    TraceFn trace;
    std::vector<MergeQueue::Pair> traced;  // the entries handed to trace
    StopRule stop{0.0};                    // the run's threshold and last merge
    int globalNodeID = 0;
    HierarchicalClusterNode* firstLeaf = nullptr;
    HierarchicalClusterNode* root = nullptr;
    std::vector<std::unique_ptr<HierarchicalClusterNode>> madeNodes;
    std::shared_ptr<const std::vector<const std::vector<double>*>> leafProfiles;

    // Run state, released when the run ends.
    std::vector<HierarchicalClusterNode*> nodeById;  // every node made so far
    std::vector<int> slotOf;                         // by id: matrix slot, or -1 once merged
    std::vector<int> liveIds;                        // ascending
    std::vector<std::size_t> rowBase;                // by smaller slot: cell(a, b) = rowBase[a] + b
    // condensed matrix over slots, on huge pages: a column walk reads a cell per row
    // (every cell is written before it is read, so it is not cleared first)
    LineAlignedStorage::Array<double> dist;
    MergeQueue queue;
    ThreadPool parallel;  // the run's pool
    // Readies the queue's pages while it grows; after the queue, so that it
    // stops before the queue's storage goes.
    std::unique_ptr<PageWarmer> queueWarmer;
};

#endif
