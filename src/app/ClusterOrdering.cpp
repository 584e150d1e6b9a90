#include "app/ClusterOrdering.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>

#include "app/Progress.h"
#include "base/Messages.h"
#include "output/TableWriter.h"
#include "parallel/PieceFailures.h"
#include "parallel/ThreadPool.h"

using Messages::count;

ClusterOrdering::ClusterOrdering(const ClusterEngine& by, OptimalLeafOrder& runOrderer, const ThreadPool& runPool,
                                 StageClock& runClock, std::ostream& bars, bool showBars)
    : engine(by), orderer(runOrderer), parallel(runPool), clock(runClock), terminal(bars), show(showBars) {}

ResultsWriter::Tree ClusterOrdering::one(int c, HierarchicalClusterNode* root) {
    const auto regions = static_cast<std::size_t>(root->size);
    clock.enter(StageClock::ORDERING, "ordering a cluster of " + std::to_string(regions) + " regions");
    ResultsWriter::Tree tree{root, {}};
    Progress bar(terminal, "Ordering cluster " + std::to_string(c) + " of " + std::to_string(regions) + " regions");
    const bool showBar = show && regions >= Progress::barFrom;
    if (showBar || observer) {
        const std::string label = "Ordering cluster " + std::to_string(c);
        orderer.setProgress([&, showBar, label](std::size_t done, std::size_t total) {
            if (showBar) bar.update(done, total);
            if (observer) observer(label, done, total);
        });
    }
    tree.twoLevel = engine.order(orderer, root, tree.leaves) == OptimalLeafOrder::Way::TWO_LEVEL;
    orderer.setProgress(nullptr);
    bar.finish();
    return tree;
}

// The clusters are shared out among the run's threads, the largest first, so
// that a large one does not start last. A tree holding at least half of all
// the pairs of leaves would keep one thread busy long after the others are
// done, and one whose ordering holds more than the thread's share of what the
// memory check counted for the orderings (ClusterEngine::orderingBudget)
// could, beside the others, hold more than that: these are ordered first, one
// at a time, by every thread (the run's orderer); the rest are then shared
// out, each worker with an orderer of its own and an equal part of the
// threads (more than one where there are fewer clusters than threads). The
// orderings are independent and read only the trees and the profiles.
std::vector<ResultsWriter::Tree> ClusterOrdering::all(const std::map<int, HierarchicalClusterNode*>& roots) {
    std::vector<HierarchicalClusterNode*> trees;
    std::size_t regions = 0, pairs = 0;
    const auto pairsOf = [](const HierarchicalClusterNode* root) {
        const auto n = static_cast<std::size_t>(root->size);
        return n * (n - 1) / 2;
    };
    for (const auto& [id, root] : roots) {
        trees.push_back(root);
        regions += static_cast<std::size_t>(root->size);
        pairs += pairsOf(root);
    }
    std::vector<std::size_t> largestFirst(trees.size());
    for (std::size_t c = 0; c < trees.size(); ++c) largestFirst[c] = c;
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
                     [&trees](std::size_t a, std::size_t b) { return trees[a]->size > trees[b]->size; });

    const std::uint64_t budget = engine.orderingBudget();
    std::vector<std::size_t> alone, shared;
    for (const std::size_t c : largestFirst) {
        const bool most = c == largestFirst.front() && pairs > 0 && 2 * pairsOf(trees[c]) >= pairs;
        const bool large = budget != UINT64_MAX && engine.orderingBytes(*trees[c]) > budget / parallel.threads();
        (most || large ? alone : shared).push_back(c);
    }

    std::vector<ResultsWriter::Tree> orderings(trees.size());
    PieceFailures failures;  // by cluster number
    for (const std::size_t c : alone) {
        failures.run(c, [&] { orderings[c] = one(static_cast<int>(c), trees[c]); });
        regions -= static_cast<std::size_t>(trees[c]->size);
    }

    const std::size_t rest = shared.size();
    clock.enter(StageClock::ORDERING,
                "ordering " + count(rest, "cluster", "clusters") + " of " + count(regions, "region", "regions"));
    std::atomic<std::size_t> next{0};
    std::mutex doneMutex;  // over the bar and its counts
    std::size_t regionsDone = 0;
    Progress bar(terminal, "Ordering " + count(rest, "cluster", "clusters"));
    const bool showBar = show && regions >= Progress::barFrom;
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(parallel.threads(), rest));
    const unsigned threadsEach = std::max(1u, parallel.threads() / static_cast<unsigned>(workers));
    // Each piece is a worker that takes the next cluster until none is left;
    // where a worker's thread cannot start, the workers running take its share.
    parallel.upTo(workers).run("ordering clusters", workers, [&](std::size_t) {
        OptimalLeafOrder own(parallel.upTo(threadsEach));
        engine.setUp(own);
        for (std::size_t k; (k = next.fetch_add(1)) < rest;) {
            const std::size_t c = shared[k];
            failures.run(c, [&] {
                orderings[c].root = trees[c];
                orderings[c].twoLevel =
                    engine.order(own, trees[c], orderings[c].leaves) == OptimalLeafOrder::Way::TWO_LEVEL;
                const std::lock_guard<std::mutex> lock(doneMutex);
                regionsDone += static_cast<std::size_t>(trees[c]->size);
                if (showBar) bar.update(regionsDone, regions);
                if (observer) observer("Ordering clusters", regionsDone, regions);
            });
        }
    });
    bar.finish();
    failures.rethrow();
    return orderings;
}

void ClusterOrdering::order(const std::map<int, HierarchicalClusterNode*>& roots, int minGeneSetSize,
                            std::vector<ResultsWriter::Tree>& clusters, std::map<int, LeafOrder>& geneSets) {
    std::vector<ResultsWriter::Tree> orderings;
    if (parallel.threads() > 1 && roots.size() > 1) orderings = all(roots);
    int c = 0;
    for (const auto& [id, root] : roots) {
        ResultsWriter::Tree tree = orderings.empty() ? one(c, root) : std::move(orderings[c]);
        if (static_cast<long long>(tree.leaves.size()) >= minGeneSetSize) geneSets.emplace(c, tree.leaves);
        clusters.push_back(std::move(tree));
        ++c;
    }
}

void ClusterOrdering::write(const InputData& data, OutputDirectory& outdir, const ThreadPool& parallel,
                            const std::vector<ResultsWriter::Tree>& clusters,
                            const std::map<int, LeafOrder>& geneSets) {
    TableWriter tables(data, outdir, parallel);
    tables.beginClusters();
    std::vector<TableWriter::Cluster> written;
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const int number = static_cast<int>(c);
        written.push_back({number, clusters[c].leaves, geneSets.count(number) > 0});
    }
    tables.writeClusters(written);
    tables.endClusters();
}
