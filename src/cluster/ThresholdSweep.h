#ifndef THRESHOLDSWEEP_H
#define THRESHOLDSWEEP_H

#include <cstddef>
#include <vector>

#include "model/HierarchicalClusterNode.h"

// The result of every lower threshold, read off the trees of one clustering
// (thresholds.tsv). Both engines make their merges in one sequence whatever
// the threshold, and the threshold only decides where that sequence stops:
// the first merge is made when its distance is below the threshold, every
// later one when the smaller of its own distance and the previous merge's is
// below it (so the merge right after the last one below the threshold is
// made too). A run at a lower threshold therefore makes a prefix of the
// merges of a run at a higher one, and the trees of the higher run hold every
// such prefix: merge k is made at threshold t exactly when the largest test
// value of merges 1..k is below t. Group-average merges never go down in
// height, so that largest test value is simply the previous merge's distance;
// it is worked out as stated all the same, so that a merge one unit in the
// last place below the one before it counts as the engines count it.
// Holds nothing; every call stands alone.
class ThresholdSweep {
public:
    // What a run at threshold gives: its clusters, those of at least the
    // minimum size (gene sets) with their regions, the largest cluster's
    // regions and the clusters of one region.
    struct Row {
        double threshold = 0.0;
        std::size_t clusters = 0, geneSets = 0, regionsInGeneSets = 0, largestCluster = 0, singleRegions = 0;
        bool operator==(const Row&) const = default;
    };

    // One row per threshold at which the result changes, ascending, up to
    // the run's: each row's threshold is the highest that gives its counts
    // (a threshold above the previous row's and up to its own gives them),
    // the last row's the run's threshold. roots are the run's trees, one per
    // cluster (every leaf below them a region), whose inner nodes are
    // numbered in the order their merges were made; minSize as the run's
    // (zero or less lets every cluster through).
    static std::vector<Row> rows(const std::vector<const HierarchicalClusterNode*>& roots, double threshold,
                                 long long minSize);
};

#endif
