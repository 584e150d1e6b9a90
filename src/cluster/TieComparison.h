#ifndef TIECOMPARISON_H
#define TIECOMPARISON_H

#include <cstddef>
#include <string>
#include <vector>

// How a run's clusters compare with those the other engine's tie rule makes
// of the same regions at the same threshold: the exact engine breaks ties by
// its merge queue's order, the fast engine by profile number, and where
// distances tie both are valid results of the same method. A region keeps
// its cluster when the regions sharing its cluster are the same under both
// rules. Plain data, filled by the run (Framework) and read by the writers.
struct TieComparison {
    bool made = false;
    std::string notMade;      // why not, when not made
    std::string otherEngine;  // "fast" or "exact": whose tie rule the run was compared with
    double adjustedRandIndex = 1.0;
    std::size_t otherClusters = 0;  // the clusters under the other rule
    // By region id (the regions in byte-wise order of their names): whether
    // the region keeps its cluster.
    std::vector<bool> sameById;
    std::vector<std::string> regionsChanging;    // those that do not, in the row order of all_assign.txt
    std::vector<std::size_t> changingByCluster;  // how many of them, by cluster number
    std::vector<int> geneSetsChanging;           // the gene sets holding any, by cluster number

    // The agreement of two partitions of the same items, each given as the
    // part of every item (parts numbered from 0): the adjusted Rand index
    // (Hubert and Arabie, 1985; 1 where the partitions are the same, also
    // where the index has no denominator) and, per item, whether its part
    // holds the same items in both.
    struct Agreement {
        double adjustedRandIndex = 1.0;
        std::vector<bool> samePart;
    };
    static Agreement agree(const std::vector<std::size_t>& partOf, const std::vector<std::size_t>& otherPartOf);
};

#endif
