/*
 * Draws rows of cluster numbers from one seeded generator and turns the transitioning ones into
 * leaves for clustering. generateCase hands over to generateAtlasCase when atlasCellTypes is above
 * 0; both put the transitioning rows at the front of assignments and their number in
 * transitioningRegions, the prefix that transitioningLeaves reads. The draws share one random
 * stream, so adding, dropping or reordering one changes the case a given seed yields.
 */
#include "CaseGenerator.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace {
// A region's name: a multiplicative scramble of its number, so that name
// order is not generation order.
std::string regionName(int r) {
    // Region 1 gives 7932 and region 127 wraps round to 5723. The product is taken in long long
    // because it would pass a 32-bit int from about region 271,000 on.
    const long long tag = (static_cast<long long>(r) * 7919 + 13) % 1000003;
    // The tag repeats after 1000003 regions; the number at the end keeps names unique.
    return "reg" + std::to_string(tag) + "_" + std::to_string(r);
}
}  // namespace

GeneratedCase generateAtlasCase(const CaseParams& params) {
    constexpr int clusters = 10;
    std::mt19937_64 rng(params.seed);
    std::bernoulli_distribution changes(params.changeProbability), up(0.5);
    std::uniform_int_distribution<int> home(0, clusters - 1);
    GeneratedCase generated;
    for (int c = 0; c < params.atlasCellTypes; ++c) {
        generated.cellTypes.push_back("cell" + std::to_string(c + 1));
        generated.clusterCounts.push_back(clusters);
    }
    std::vector<std::vector<int>> stable;
    const int total = params.transitioningRegions + params.stableRegions;
    for (int r = 0; r < total; ++r) {
        const int h = home(rng);
        std::vector<int> row(static_cast<std::size_t>(params.atlasCellTypes), h);
        // Adding clusters - 1 is a step down that never goes negative: from home 0 it gives 9, and
        // a step up from 9 gives 0.
        for (int& cluster : row)
            if (changes(rng)) cluster = (h + (up(rng) ? 1 : clusters - 1)) % clusters;
        const bool transitioning = std::adjacent_find(row.begin(), row.end(), std::not_equal_to<>()) != row.end();
        (transitioning ? generated.assignments : stable).push_back(std::move(row));
    }
    // Counted before the stable rows are appended, since which rows transition is known only once
    // drawn. Names come after the reordering, so they number the final rows.
    generated.transitioningRegions = static_cast<int>(generated.assignments.size());
    generated.assignments.insert(generated.assignments.end(), stable.begin(), stable.end());
    for (int r = 0; r < total; ++r) generated.regions.push_back(regionName(r));
    return generated;
}

GeneratedCase generateCase(const CaseParams& params) {
    if (params.atlasCellTypes > 0) return generateAtlasCase(params);
    std::mt19937_64 rng(params.seed);
    auto uniform = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    std::bernoulli_distribution changes(params.changeProbability);

    GeneratedCase generated;
    const int cellTypeCount = uniform(params.minCellTypes, params.maxCellTypes);
    // The smallest cluster count bounds a stable region's home, so that cluster exists in each
    // cell type.
    int fewestClusters = params.maxClusters;
    for (int c = 0; c < cellTypeCount; ++c) {
        generated.cellTypes.push_back("cell" + std::to_string(c + 1));
        generated.clusterCounts.push_back(uniform(params.minClusters, params.maxClusters));
        if (generated.clusterCounts.back() < fewestClusters) fewestClusters = generated.clusterCounts.back();
    }

    // One row as a region of either kind draws it.
    const auto drawRow = [&](bool transitioning) {
        std::vector<int> row(cellTypeCount);
        bool allEqual = true;
        // Redraws until the row is of the kind asked for. A transitioning row can come out all
        // equal, as a moved cell may draw its home again; a stable one passes at once. Home 8 in a
        // cell type of 6 clusters cannot be kept, so that cell draws from 0 to 5.
        do {
            const int home = uniform(0, (transitioning ? params.maxClusters : fewestClusters) - 1);
            for (int c = 0; c < cellTypeCount; ++c) {
                const int count = generated.clusterCounts[c];
                const bool keeps = home < count && !(transitioning && changes(rng));
                row[c] = keeps ? home : uniform(0, count - 1);
            }
            allEqual = true;
            for (int c = 1; c < cellTypeCount; ++c) allEqual = allEqual && row[c] == row[0];
        } while (transitioning == allEqual);
        return row;
    };
    std::vector<std::vector<int>> pool;
    if (params.distinctProfiles > 0) {
        std::set<std::vector<int>> seen;
        const long long tries = 1000LL * params.distinctProfiles;
        // The cap on tries ends the search when fewer distinct profiles exist than were asked for.
        for (long long k = 0; k < tries && static_cast<int>(pool.size()) < params.distinctProfiles; ++k) {
            std::vector<int> row = drawRow(true);
            if (seen.insert(row).second) pool.push_back(std::move(row));
        }
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    const int total = params.transitioningRegions + params.stableRegions;
    for (int r = 0; r < total; ++r) {
        const bool transitioning = r < params.transitioningRegions;
        std::vector<int> row;
        if (transitioning && !pool.empty()) {
            // u squared: the first profiles of the pool are the common ones
            const double u = unit(rng);
            // With 100 profiles, u = 0.5 picks index 25, so half the regions share the first
            // quarter of the pool.
            row = pool[std::min(pool.size() - 1, static_cast<std::size_t>(u * u * static_cast<double>(pool.size())))];
        } else
            row = drawRow(transitioning);
        generated.assignments.push_back(row);
        generated.regions.push_back(regionName(r));
    }
    generated.transitioningRegions = params.transitioningRegions;
    return generated;
}

NODEMAP transitioningLeaves(const GeneratedCase& generated) {
    NODEMAP leaves;
    for (int r = 0; r < generated.transitioningRegions; ++r) {
        auto leaf = std::make_unique<HierarchicalClusterNode>();
        leaf->nodeName = generated.regions[r];
        for (int cluster : generated.assignments[r]) leaf->expr.push_back(cluster + 1.0);
        leaf->size = 1;
        leaves[leaf->nodeName] = std::move(leaf);
    }
    return leaves;
}
