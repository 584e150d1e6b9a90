#include "cluster/exact/HierarchicalCluster.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "parallel/ThreadPool.h"

void HierarchicalCluster::setDistanceType(DistanceType type) { distType = type; }

std::size_t HierarchicalCluster::cell(int slotA, int slotB) const {
    return slotA < slotB ? rowBase[slotA] + slotB : rowBase[slotB] + slotA;
}

void HierarchicalCluster::cluster(MODULEMAP& modules, const NODEMAP& attribs, double t) {
    std::map<int, HierarchicalClusterNode*> roots;
    cluster(modules, attribs, t, roots);
}

// Agglomerative clustering with group-average linkage (UPGMA; Sokal and
// Michener, 1958): merge the closest live pair, give the new node the
// size-weighted mean of its children's distances to every other live node,
// and stop as StopRule says.
void HierarchicalCluster::cluster(MODULEMAP& modules, const NODEMAP& attribs, double t,
                                  std::map<int, HierarchicalClusterNode*>& attribs_integer) {
    stop = StopRule(t);
    const int n = static_cast<int>(attribs.size());
    const std::size_t nodeCount = n > 0 ? 2 * static_cast<std::size_t>(n) - 1 : 0;
    nodeById.reserve(nodeCount);
    auto profiles = std::make_shared<std::vector<const std::vector<double>*>>();
    profiles->reserve(n);
    for (const auto& [name, leaf] : attribs) {
        leaf->id = globalNodeID++;
        nodeById.push_back(leaf.get());
        profiles->push_back(&leaf->expr);
    }
    leafProfiles = profiles;
    firstLeaf = n > 0 ? nodeById.front() : nullptr;

    // Leaf distances in the order i < j, j ascending: the order of the queue's
    // first entries, which fixes how their ties fall.
    slotOf.assign(nodeCount, -1);
    rowBase.resize(n);
    for (int a = 0; a < n; ++a) {
        // Row a starts after the a*(2n-a-1)/2 cells of the rows above and holds
        // columns a+1..n-1; unsigned wrap-around makes the offset exact.
        rowBase[a] = static_cast<std::size_t>(a) * (2 * static_cast<std::size_t>(n) - a - 1) / 2 - a - 1;
        slotOf[a] = a;
        liveIds.push_back(a);
    }
    if (n > 1) {
        const std::size_t leafPairs = static_cast<std::size_t>(n) * (n - 1) / 2;
        dist = LineAlignedStorage::makeArray<double>(leafPairs);
        // every entry ever made: the leaf pairs, then per merge one per other live node
        queue.reserve(static_cast<std::size_t>(n - 1) * (n - 1));
        // With threads to spare, the queue's new pages are readied ahead of the
        // pushes, off the thread that runs the queue.
        if (parallel.threads() > 1 && queue.buffer().size() >= 2 * PageWarmer::kWindow)
            queueWarmer = std::make_unique<PageWarmer>(parallel, queue.buffer());
        if (parallel.threads() > 1)
            pushLeafPairsAhead(*profiles);
        else
            for (int i = 0; i < n; ++i) {
                for (int j = i + 1; j < n; ++j) {
                    const double d = Distance::between(distType, *(*profiles)[i], *(*profiles)[j]);
                    dist[cell(i, j)] = d;
                    queue.push(MergeQueue::Pair{i, j, d});
                }
                traceRow(i, n);
                if (progress && i % kRowsReported == kRowsReported - 1) progress(0, static_cast<std::size_t>(n) - 1);
            }
    }

    madeNodes.reserve(n > 0 ? n - 1 : 0);
    const std::size_t merges = n > 1 ? static_cast<std::size_t>(n) - 1 : 0;
    for (std::size_t made = 0; liveIds.size() > 1 && mergeStep();) {
        if (queueWarmer) queueWarmer->reached(queue.bytesInUse());
        if (progress && ++made % 256 == 0) progress(made, merges);
    }
    queueWarmer.reset();

    attribs_integer.clear();
    int moduleKey = static_cast<int>(modules.size());
    for (int id : liveIds) {
        HierarchicalClusterNode* top = nodeById[id];
        attribs_integer[id] = top;
        auto members = std::make_unique<std::map<std::string, int>>();
        populateMembers(*members, top);
        modules[moduleKey++] = std::move(members);
    }

    // The leaf orderer recomputes leaf distances from the profiles, so nothing
    // of the run state is needed any more.
    queue.release();
    dist.reset();
    std::vector<std::size_t>().swap(rowBase);
    std::vector<int>().swap(slotOf);
    std::vector<int>().swap(liveIds);
    std::vector<HierarchicalClusterNode*>().swap(nodeById);
    std::vector<MergeQueue::Pair>().swap(traced);
}

void HierarchicalCluster::traceRow(int i, int n) {
    if (!trace) return;
    traced.clear();
    for (int j = i + 1; j < n; ++j) traced.push_back(MergeQueue::Pair{i, j, dist[cell(i, j)]});
    trace(0, traced);
}

// The leaf pairs with more threads: workers fill the matrix a block of rows
// at a time, in row order, while this thread pushes each block once it is
// filled, in the same order as one thread would. The matrix already holds a
// cell for every pair, so working ahead takes no memory; each distance is the
// same call on the same profiles, so the same bits.
void HierarchicalCluster::pushLeafPairsAhead(const std::vector<const std::vector<double>*>& profiles) {
    constexpr int kRowsPerBlock = 32;
    const int n = static_cast<int>(profiles.size());
    const std::size_t blocks = (static_cast<std::size_t>(n) + kRowsPerBlock - 1) / kRowsPerBlock;
    std::vector<std::atomic<bool>> filled(blocks);
    std::atomic<std::size_t> nextBlock{0};
    const auto fill = [&] {
        for (std::size_t b; (b = nextBlock.fetch_add(1)) < blocks;) {
            const int last = std::min(n, static_cast<int>(b + 1) * kRowsPerBlock);
            for (int i = static_cast<int>(b) * kRowsPerBlock; i < last; ++i)
                for (int j = i + 1; j < n; ++j)
                    dist[cell(i, j)] = Distance::between(distType, *profiles[i], *profiles[j]);
            filled[b].store(true, std::memory_order_release);
            filled[b].notify_one();
        }
    };
    std::vector<LentThread> workers;
    try {
        for (unsigned w = 1; w < parallel.threads(); ++w) {
            LentThread worker = parallel.lend("computing leaf distances", fill);
            if (!worker.joinable()) break;
            workers.push_back(std::move(worker));
        }
    } catch (...) {
        nextBlock.store(blocks);  // the workers started stop after the block they are at
        throw;
    }
    if (workers.empty()) fill();  // no worker could start: this thread fills every block first
    try {
        for (std::size_t b = 0; b < blocks; ++b) {
            filled[b].wait(false, std::memory_order_acquire);
            const int last = std::min(n, static_cast<int>(b + 1) * kRowsPerBlock);
            for (int i = static_cast<int>(b) * kRowsPerBlock; i < last; ++i) {
                for (int j = i + 1; j < n; ++j) queue.push(MergeQueue::Pair{i, j, dist[cell(i, j)]});
                traceRow(i, n);
            }
            if (queueWarmer) queueWarmer->reached(queue.bytesInUse());
            if (progress && (b + 1) % (kRowsReported / kRowsPerBlock) == 0)
                progress(0, static_cast<std::size_t>(n) - 1);
        }
    } catch (...) {
        nextBlock.store(blocks);  // a report that stops the run: the workers stop after the block they are at
        throw;
    }
}

// One merge; false when none was made. The stop test looks at the top before
// stale entries are discarded, so it sees the smallest value in the whole
// queue: the least live distance, or the previous merge's own entry, which is
// still there, when that is smaller.
bool HierarchicalCluster::mergeStep() {
    if (queue.empty() || stop.stopsAt(queue.top().value)) return false;
    const std::size_t queued = queue.size();
    queue.popWhileStale(slotOf);
    const std::size_t pops = queued - queue.size();
    if (queue.empty()) {
        if (trace) trace(pops, {});
        return false;
    }
    // The entry stays in the queue; it is stale from now on.
    const MergeQueue::Pair p = queue.top();
    const int id1 = p.node1, id2 = p.node2;
    if (slotOf[id1] < 0)
        throw FatalError("node1 " + std::to_string(id1) + " not found in pair " + std::to_string(id1) + "-" +
                         std::to_string(id2));
    if (slotOf[id2] < 0)
        throw FatalError("node2 " + std::to_string(id2) + " not found in pair " + std::to_string(id1) + "-" +
                         std::to_string(id2));

    stop.merged(p.value);

    HierarchicalClusterNode* c1 = nodeById[id1];
    HierarchicalClusterNode* c2 = nodeById[id2];
    const int g = globalNodeID;
    madeNodes.push_back(mergeNodes(*c1, *c2, g, p.value));
    HierarchicalClusterNode* c12 = madeNodes.back().get();
    const int slot1 = slotOf[id1], slot2 = slotOf[id2];
    slotOf[id1] = -1;
    slotOf[id2] = -1;
    const double w1 = static_cast<double>(c1->size);
    const double w2 = static_cast<double>(c2->size);
    const double total = static_cast<double>(c1->size + c2->size);  // the integer sum first
    std::size_t kept = 0;
    // Half of the cells read below lie down a column of the condensed matrix,
    // a line apiece; fetching them some nodes ahead overlaps those misses.
    constexpr std::size_t kCellsAhead = 16;
    const std::size_t live = liveIds.size();
    for (std::size_t i = 0; i < live; ++i) {
        if (i + kCellsAhead < live) {
            const int slotAhead = slotOf[liveIds[i + kCellsAhead]];
            if (slotAhead >= 0) {
                __builtin_prefetch(&dist[cell(slot1, slotAhead)], 1);
                __builtin_prefetch(&dist[cell(slot2, slotAhead)]);
            }
        }
        const int x = liveIds[i];
        const int slotX = slotOf[x];
        if (slotX < 0) continue;  // c1 or c2
        const std::size_t cell1 = cell(slot1, slotX);
        const double d = (w1 * dist[cell1] + w2 * dist[cell(slot2, slotX)]) / total;
        dist[cell1] = d;  // c12 takes over c1's slot
        queue.push(MergeQueue::Pair{x, g, d});
        liveIds[kept++] = x;
    }
    liveIds.resize(kept);
    if (trace) {  // what was pushed, rebuilt from the new row: nothing extra in the loop above
        traced.clear();
        for (int x : liveIds) traced.push_back(MergeQueue::Pair{x, g, dist[cell(slot1, slotOf[x])]});
        trace(pops, traced);
    }
    liveIds.push_back(g);
    slotOf[g] = slot1;
    nodeById.push_back(c12);
    ++globalNodeID;
    return true;
}

HierarchicalClusterNode* HierarchicalCluster::getRoot() {
    if (root != nullptr) return root;
    if (firstLeaf == nullptr) throw FatalError(Messages::noNodes);
    root = findRoot(firstLeaf);
    return root;
}

void HierarchicalCluster::populateMembers(std::map<std::string, int>& members, const HierarchicalClusterNode* node) {
    ::populateMembers(members, node);
}

HierarchicalClusterNode* HierarchicalCluster::findRoot(HierarchicalClusterNode* node) {
    while (node->parent != nullptr) node = node->parent;
    return node;
}

LeafDistanceFn HierarchicalCluster::getDist() const { return leafDistances(distType, leafProfiles); }
