#ifndef HIERARCHICALCLUSTER_H
#define HIERARCHICALCLUSTER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Distance.h"
#include "HierarchicalClusterNode.h"
#include "ProgressCallback.h"

// Agglomerative clustering with group-average linkage and a stop threshold.
// One object performs one run.
//
// Holds: the inner nodes it makes (owned, valid while the engine lives); the
// leaves' profiles by leaf id (pointers into the caller's records, for
// getDist); the first leaf by name (for getRoot). During a run only: the
// distances between live nodes in a condensed triangular matrix indexed by
// slot (a live node's row; a merge hands its first child's slot to the new
// node) and the merge queue. Both are released when the run ends.
//
// Invariants during a run: every pair of live nodes has exactly one entry in
// the queue that is not stale; an entry is stale once either of its ids has
// been merged (slotOf < 0); in every entry node1 < node2.
class HierarchicalCluster {
public:
    using DistanceType = Distance::Type;
    static constexpr DistanceType CITYBLOCK = Distance::CITYBLOCK;
    static constexpr DistanceType PEARSON = Distance::PEARSON;
    // Module number -> names of the leaves under one tree, each mapped to 0.
    using MODULEMAP = std::map<int, std::unique_ptr<std::map<std::string, int>>>;

    // One entry of the merge queue, held by value: 16 bytes.
    struct Pair {
        std::int32_t node1;  // the smaller id
        std::int32_t node2;  // the larger id
        double value;        // distance of the two nodes when the entry was made
    };
    static_assert(sizeof(Pair) == 16, "queue entries are two ids and a double");

    // Storage for the queue: aligned to 64-byte cache lines, and large
    // buffers to 2 MiB with transparent huge pages requested, so that the walk
    // down a heap of a gigabyte does not also miss the address translation
    // cache at every level.
    template <typename T>
    struct LineAlignedAllocator {
        using value_type = T;
        LineAlignedAllocator() = default;
        template <typename U>
        LineAlignedAllocator(const LineAlignedAllocator<U>&) noexcept {}
        T* allocate(std::size_t count);
        void deallocate(T* p, std::size_t) noexcept;
        template <typename U>
        bool operator==(const LineAlignedAllocator<U>&) const noexcept { return true; }
    };

    // Binary min-heap of Pair in one array (children of k at 2k+1 and 2k+2),
    // ordered by value only. Entries of equal value come out in an order fixed
    // by these exact rules, which decide every tie of the clustering:
    // - push: append, then move the new entry up past every parent whose value
    //   is strictly greater;
    // - pop: take the last entry out, move the hole at the top down to a leaf
    //   (at each level the smaller child moves up; on a tie the right one),
    //   then put the taken entry into the hole and move it up as in push.
    // Values are compared with > only, so a NaN is neither greater nor smaller
    // than anything. Storage grows by doubling unless reserved.
    //
    // Physical layout: logical entry k lives at slots[k + 1] (slots[0] is
    // padding) in a line-aligned buffer. Four 16-byte entries fill a line and
    // the children of slot p are slots 2p and 2p+1, so both children of every
    // entry share one line and the 2^d descendants d >= 2 levels below slot p
    // fill 2^d / 4 whole lines. The walk down therefore costs one line per
    // level, and prefetching the whole block a few levels below the hole lets
    // those lines arrive while the levels in between are compared. Only where
    // entries sit in memory changes: the logical array and every comparison
    // are those of the rules above.
    class MergeQueue {
    public:
        MergeQueue() : slots(1) {}
        bool empty() const { return slots.size() == 1; }
        std::size_t size() const { return slots.size() - 1; }
        const Pair& top() const { return slots[1]; }
        void reserve(std::size_t entries) { slots.reserve(entries + 1); }
        void push(const Pair& entry);
        void pop();
        // Pops while the top names an id whose slotById entry is negative (a
        // stale entry); leaves exactly what that many pop() calls leave, but
        // walks several of those pops down at once.
        void popWhileStale(const std::vector<int>& slotById);
        // The logical array, entry k at [k]: for tests.
        std::span<const Pair> entries() const { return {slots.data() + 1, size()}; }
        void release() { std::vector<Pair, LineAlignedAllocator<Pair>>(1).swap(slots); }

    private:
        // One pop's walk of its hole down from the top, recorded so that it
        // can be undone: path[d] is the hole after d steps.
        struct Walk {
            Pair top{};                // the entry this pop removes, for undoing it
            std::size_t len = 0;       // logical entries left once this pop is done
            std::size_t lastPair = 0;  // last slot with two children among those len
            std::size_t depth = 0;     // steps taken
            std::array<std::size_t, 64> path{};
            std::size_t hole() const { return path[depth]; }
            bool walking() const { return path[depth] <= lastPair; }
        };
        void start(Walk& walk, std::size_t len);
        // one level down; inlined so that the walks in flight interleave
        [[gnu::always_inline]] static inline void step(Pair* a, std::size_t room, Walk& walk);
        void undo(const Walk& walk);
        void siftUp(std::size_t hole, const Pair& entry);
        std::vector<Pair, LineAlignedAllocator<Pair>> slots;  // slots[k + 1] is logical entry k
    };

    HierarchicalCluster() = default;
    HierarchicalCluster(const HierarchicalCluster&) = delete;
    HierarchicalCluster& operator=(const HierarchicalCluster&) = delete;

    // The measure of the run; CITYBLOCK when never set. Returns 0.
    int setDistanceType(DistanceType type);
    // Told the merges made so far out of the n-1 a run can make, now and then.
    void setProgress(ProgressFn report) { progress = std::move(report); }

    // Numbers the leaves of attribs 0..n-1 in name order (setting their id),
    // merges while the smallest queued value is below t, and hands back the
    // trees: attribs_integer receives exactly the roots by id (it is cleared
    // first), modules one name set per root in ascending root id, numbered on
    // from modules.size(). Merged leaves get their parent set; attribs is
    // otherwise only read and must outlive every use of getDist. Returns 0.
    // Throws FatalError when the queue names a node that is not live.
    int cluster(MODULEMAP& modules, const NODEMAP& attribs, double t,
                std::map<int, HierarchicalClusterNode*>& attribs_integer);
    int cluster(MODULEMAP& modules, const NODEMAP& attribs, double t);

    // The root of the tree that holds the leaf whose name sorts first.
    // Throws FatalError("No nodes you fool!!") after a run without leaves.
    HierarchicalClusterNode* getRoot();

    // Distance of two leaves by id: Distance::between of their profiles, the
    // smaller id's first, for either argument order; -1000.0 for a leaf with
    // itself. Recomputed from the caller's profiles, so the function stays
    // valid after the engine is gone.
    LeafDistanceFn getDist() const;

    // The tree walks, iterative so that a tree as deep as it has leaves does
    // not exhaust the stack. populateMembers sets members[name] = 0 for every
    // leaf below node; findRoot follows parent links to the top.
    static void populateMembers(std::map<std::string, int>& members, const HierarchicalClusterNode* node);
    static HierarchicalClusterNode* findRoot(HierarchicalClusterNode* node);

private:
    bool mergeStep();
    std::size_t cell(int slotA, int slotB) const;

    DistanceType distType = CITYBLOCK;
    ProgressFn progress;
    double threshold = 0.0;
    int globalNodeID = 0;
    HierarchicalClusterNode* firstLeaf = nullptr;
    HierarchicalClusterNode* root = nullptr;
    std::vector<std::unique_ptr<HierarchicalClusterNode>> madeNodes;
    std::shared_ptr<const std::vector<const std::vector<double>*>> leafProfiles;

    // Run state, released when the run ends.
    std::vector<HierarchicalClusterNode*> nodeById;  // every node made so far
    std::vector<int> slotOf;                          // by id: matrix slot, or -1 once merged
    std::vector<int> liveIds;                         // ascending
    std::vector<std::size_t> rowBase;                 // by smaller slot: cell(a, b) = rowBase[a] + b
    std::vector<double> dist;                         // condensed matrix over slots
    MergeQueue queue;
};

#endif
