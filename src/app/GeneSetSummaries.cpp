/*
 * Turns the numbered gene sets into per-set summaries, then clusters those summaries and lines up
 * the resulting trees. The summarising step fills separate slots by gene-set index, the means in
 * one task and the assignments in the calling thread, and joins both before merging them in index
 * order. Failures are carried as exception pointers, so the merge can choose the one a sequential
 * pass would meet first. The ordering step takes the mean nodes as leaves and returns the engine
 * along with the trees that point into it.
 */
#include "app/GeneSetSummaries.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <utility>

#include "base/Messages.h"
#include "output/OutputNames.h"
#include "parallel/ThreadPool.h"

GeneSetSummaries::Found GeneSetSummaries::summarise(const InputData& data, const GeneSets& geneSets,
                                                    const ThreadPool& parallel) {
    const std::size_t n = geneSets.size();
    std::vector<const LeafOrder*> sets;
    std::vector<std::string> names;
    for (const auto& [k, geneSet] : geneSets) {
        sets.push_back(&geneSet);
        names.push_back(OutputNames::geneSetName(k));
    }
    // The means stop at their first failure, the assignments at theirs;
    // each gene set's are taken up in turn below.
    std::vector<std::vector<double>> means(n);
    std::vector<std::exception_ptr> meanFailed(n);
    // The task writes only means and meanFailed, by reference, so neither may be read until wait()
    // returns. With no gene sets the pool is cut to one thread.
    ThreadPool::Beside meansBeside = parallel.upTo(n > 0 ? parallel.threads() : 1).beside("summarising gene sets", [&] {
        for (std::size_t i = 0; i < n; ++i) try {
                means[i] = data.getMeanContinuous(*sets[i]);
            } catch (...) {
                meanFailed[i] = std::current_exception();
                return;
            }
    });
    struct Assignments {
        std::vector<long long> frequent;
        std::string lines;
        std::vector<AssignmentTie> ties;
        std::exception_ptr failed;
    };
    std::vector<Assignments> assignments(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::ostringstream lines;
        try {
            assignments[i].frequent = data.getMeanDiscrete(*sets[i], lines, names[i], &assignments[i].ties);
        } catch (...) {
            assignments[i].failed = std::current_exception();
        }
        // Taken after a failure too, so lines written before the exception are kept.
        assignments[i].lines = lines.str();
        // Later slots stay empty, but the merge stops at this index or earlier and does not read
        // them.
        if (assignments[i].failed) break;
    }
    meansBeside.wait();
    Found found;
    for (std::size_t i = 0; i < n; ++i) {
        Assignments& assigned = assignments[i];
        // The mean's failure is tested before the assignment's lines are added. If both fail at
        // index 2, the mean's is reported and that set's lines are dropped; if the assignment
        // fails at 1 and the mean at 2, the assignment's is reported, after its lines.
        found.failure = meanFailed[i];
        if (found.failure) break;
        found.lines += assigned.lines;
        found.ties.insert(found.ties.end(), assigned.ties.begin(), assigned.ties.end());
        found.failure = assigned.failed;
        if (found.failure) break;
        auto node = std::make_unique<HierarchicalClusterNode>();
        node->expr = std::move(means[i]);
        node->nodeName = names[i];
        node->size = 1;
        found.summaries.means.emplace(names[i], std::move(node));
        found.summaries.frequent.emplace(names[i], std::move(assigned.frequent));
        found.summaries.sizes.emplace(names[i], sets[i]->size());
    }
    return found;
}

std::string GeneSetSummaries::noneLine(bool strict, std::size_t clusters, int minGeneSetSize) {
    if (!strict) return Messages::noNodes;
    if (clusters == 0) return "No transitioning regions: no clusters and no gene sets";
    // Clamped before the cast, since -1 as an unsigned size would print as a huge number.
    return "No cluster has at least " +
           Messages::count(static_cast<std::size_t>(std::max(minGeneSetSize, 0)), "region", "regions") +
           ": no gene sets";
}

GeneSetSummaries::Ordered GeneSetSummaries::order(const NODEMAP& means, const ThreadPool& parallel,
                                                  OptimalLeafOrder& orderer, StageClock& clock) {
    clock.enter(StageClock::CLUSTERING, "clustering " + std::to_string(means.size()) + " gene sets");
    Ordered ordered;
    ordered.engine = std::make_unique<HierarchicalCluster>(parallel);
    HierarchicalCluster& clusterMeans = *ordered.engine;
    clusterMeans.setDistanceType(HierarchicalCluster::PEARSON);
    HierarchicalCluster::MODULEMAP modules;
    std::map<int, HierarchicalClusterNode*> roots;
    clusterMeans.cluster(modules, means, 1.0, roots);

    clock.enter(StageClock::ORDERING, "ordering " + std::to_string(means.size()) + " gene sets");
    // modules[k] holds the names of the k-th root's tree.
    std::vector<std::pair<std::string, HierarchicalClusterNode*>> trees;
    std::size_t k = 0;
    // The module key is the root's position, not its id: roots with ids 4 and 9 use modules 0 and
    // 1.
    for (const auto& [id, root] : roots) trees.emplace_back(modules.at(static_cast<int>(k++))->begin()->first, root);
    std::sort(trees.begin(), trees.end());
    orderer.setDist(clusterMeans.getDist());
    for (const auto& [firstName, root] : trees) {
        LeafOrder leaves;
        orderer.setHierarchicalClusterNode(root);
        orderer.reorder(leaves);
        // Copied before the next line moves leaves away.
        ordered.order.insert(ordered.order.end(), leaves.begin(), leaves.end());
        ordered.trees.push_back({root, std::move(leaves)});
    }
    return ordered;
}
