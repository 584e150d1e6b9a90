#include "app/GeneSetSummaries.h"

#include <memory>
#include <sstream>

#include "parallel/ParallelFor.h"

GeneSetSummaries::Found GeneSetSummaries::summarise(const InputData& data,
                                                    const std::map<int, std::vector<std::string>>& geneSets,
                                                    unsigned threads) {
    const std::size_t n = geneSets.size();
    std::vector<const std::vector<std::string>*> sets;
    std::vector<std::string> names;
    for (const auto& [k, geneSet] : geneSets) {
        sets.push_back(&geneSet);
        names.push_back("clusterset" + std::to_string(k));
    }
    // The means stop at their first failure, the assignments at theirs;
    // each gene set's are taken up in turn below.
    std::vector<std::vector<double>> means(n);
    std::vector<std::exception_ptr> meanFailed(n);
    ParallelFor::Beside meansBeside("summarising gene sets", n > 0 ? threads : 1, [&] {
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
        assignments[i].lines = lines.str();
        if (assignments[i].failed) break;
    }
    meansBeside.wait();
    Found found;
    for (std::size_t i = 0; i < n; ++i) {
        Assignments& assigned = assignments[i];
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
