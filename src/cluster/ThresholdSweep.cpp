/*
 * Replays the merges of a finished clustering over running counts and copies the counts just
 * before a merge that a higher threshold is needed to reach. Each row is thus the state in which a
 * run at its threshold stops.
 */
#include "cluster/ThresholdSweep.h"

#include <algorithm>
#include <cmath>

std::vector<ThresholdSweep::Row> ThresholdSweep::rows(const std::vector<const HierarchicalClusterNode*>& roots,
                                                      double threshold, long long minSize) {
    // Every merge the run made, in the order it made them (by node id).
    std::vector<const HierarchicalClusterNode*> merges;
    std::size_t regions = 0;
    for (const HierarchicalClusterNode* root : roots) {
        regions += static_cast<std::size_t>(root->size);
        std::vector<const HierarchicalClusterNode*> pending{root};
        while (!pending.empty()) {
            const HierarchicalClusterNode* node = pending.back();
            pending.pop_back();
            if (node->isLeaf()) continue;
            merges.push_back(node);
            pending.push_back(node->left);
            pending.push_back(node->right);
        }
    }
    // The walk lists parents before children and tree after tree; the replay needs both parts of a
    // merge counted before they are joined.
    std::sort(merges.begin(), merges.end(),
              [](const HierarchicalClusterNode* a, const HierarchicalClusterNode* b) { return a->id < b->id; });

    // The counts before any merge: every region a cluster of its own.
    const auto inGeneSet = [minSize](std::size_t size) { return static_cast<long long>(size) >= minSize; };
    Row now;
    now.clusters = now.singleRegions = regions;
    now.largestCluster = regions > 0 ? 1 : 0;
    if (inGeneSet(1)) now.geneSets = now.regionsInGeneSets = regions;
    // Takes one part of a merge out of the counts. The largest cluster needs no such step, since
    // the joined cluster outgrows both parts.
    const auto leave = [&](std::size_t size) {
        if (size == 1) --now.singleRegions;
        if (inGeneSet(size)) {
            --now.geneSets;
            now.regionsInGeneSets -= size;
        }
    };

    std::vector<Row> found;
    double previous = 0.0, highestTest = 0.0;
    for (std::size_t k = 0; k < merges.size(); ++k) {
        const HierarchicalClusterNode& merge = *merges[k];
        // The merge distance as the stop rule compares it with a threshold.
        const double distance = std::isnan(merge.stopsUpTo) ? 2.0 * merge.height : merge.stopsUpTo;
        // Distances 1, 3, 2, 5 give tests 1, 1, 2, 2: rows at 1 (no merges) and 2 (two merges),
        // then the run's own.
        const double test = k == 0 ? distance : std::min(previous, distance);
        // Thresholds up to the highest test so far stop before this merge.
        if (k == 0 || test > highestTest) {
            // The first merge gets a row even at distance 0, which does not exceed the initial
            // highest test.
            highestTest = test;
            found.push_back(now);
            found.back().threshold = highestTest;
        }
        previous = distance;
        const auto left = static_cast<std::size_t>(merge.left->size),
                   right = static_cast<std::size_t>(merge.right->size);
        leave(left);
        leave(right);
        --now.clusters;
        const std::size_t joined = left + right;
        now.largestCluster = std::max(now.largestCluster, joined);
        if (inGeneSet(joined)) {
            ++now.geneSets;
            now.regionsInGeneSets += joined;
        }
    }
    // Added unconditionally, so a run without merges still yields one row.
    found.push_back(now);
    found.back().threshold = threshold;
    return found;
}
