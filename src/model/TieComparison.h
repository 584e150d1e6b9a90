#ifndef TIECOMPARISON_H
#define TIECOMPARISON_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// How a run's clusters compare with those the other engine's tie rule makes
// of the same regions at the same threshold: the exact engine breaks ties by
// its merge queue's order, the fast engine by profile number, and where
// distances tie both are valid results of the same method. Each cluster of
// the run is matched to the cluster of the other rule that holds most of its
// regions (of equal ones, the one of the smaller number): a region moves when
// it is not in its cluster's match. A region's cluster is the same under both
// rules (the strict reading) when its cluster and the other rule's cluster
// of it hold the same regions. Plain data, filled by the run (TieCheck) and
// read by the writers.
struct TieComparison {
    bool made = false;
    std::string notMade;      // why not, when not made
    std::string otherEngine;  // "fast" or "exact": whose tie rule the run was compared with
    double adjustedRandIndex = 1.0;
    std::size_t otherClusters = 0;  // the clusters under the other rule
    // By region id (the regions in byte-wise order of their names): whether
    // the region's cluster holds the same regions under both rules, and
    // whether the region moves to another cluster.
    std::vector<bool> sameById;
    std::vector<bool> movesById;
    std::vector<std::string> regionsChanging;    // not the same, in the row order of all_assign.txt
    std::vector<std::size_t> changingByCluster;  // how many of them, by cluster number
    std::vector<int> geneSetsChanging;           // the gene sets holding any, by cluster number
    std::size_t regionsMoving = 0;               // the regions that move
    std::vector<std::size_t> movingByCluster;    // how many of them, by cluster number
    std::map<int, double> keptByGeneSet;         // the share of a gene set's regions in its match

    // The agreement of two partitions of the same items, each given as the
    // part of every item (parts numbered from 0): the adjusted Rand index
    // (Hubert and Arabie, 1985; 1 where the partitions are the same, also
    // where the index has no denominator); per item, whether its part holds
    // the same items in both, and whether it moves: it is not in its part's
    // match, the other part that holds most of its part's items (of equal
    // ones, the one of the smaller number); per part, its match.
    struct Agreement {
        double adjustedRandIndex = 1.0;
        std::vector<bool> samePart;
        std::vector<bool> moves;
        std::vector<std::size_t> match;
    };
    static Agreement agree(const std::vector<std::size_t>& partOf, const std::vector<std::size_t>& otherPartOf);
};

#endif
