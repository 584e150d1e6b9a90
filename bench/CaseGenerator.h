#ifndef CASEGENERATOR_H
#define CASEGENERATOR_H

#include <string>
#include <vector>

#include "model/HierarchicalClusterNode.h"

// Synthetic cluster assignments of regions in several cell types, shaped like
// real ones: each cell type has its own number of clusters, most regions keep
// one home cluster in every cell type and some move to another cluster in a
// few cell types, so that many profiles coincide and many distances tie.
// Everything follows from the seed.
struct CaseParams {
    int transitioningRegions = 1000;  // regions whose cluster differs in at least one cell type
    int stableRegions = 0;            // regions with the same cluster in every cell type
    int minCellTypes = 4, maxCellTypes = 6;
    int minClusters = 5, maxClusters = 10;  // per cell type
    double changeProbability = 0.2;         // per cell type, for a transitioning region
    // When above 0: this many distinct transitioning profiles are drawn first
    // (fewer when the cell types cannot make that many), and every
    // transitioning region takes one of them, the first ones far more often
    // than the last, so that large cases keep a bounded number of profiles.
    int distinctProfiles = 0;
    // When above 0: an atlas of that many cell types of ten clusters each,
    // its assignments correlated as a real atlas's are. Every region has a
    // home cluster, which each cell type keeps or (with changeProbability)
    // moves one cluster up or down from, wrapping around; minCellTypes,
    // maxCellTypes, the cluster counts and distinctProfiles are not read,
    // and transitioningRegions + stableRegions regions are drawn in all,
    // transitioning or not as they come. A million regions over 12 cell
    // types at 0.12 give about 784,000 transitioning regions of 59,000
    // distinct profiles, over 20 cell types about 923,000 of 294,000.
    int atlasCellTypes = 0;
    unsigned seed = 20261220;
};

// The generated case. assignments[r][c] is region r's cluster (from 0) in
// cell type c; regions are listed in generation order, transitioning ones
// first, and their names do not sort in that order.
struct GeneratedCase {
    std::vector<std::string> cellTypes;
    std::vector<int> clusterCounts;  // by cell type
    std::vector<std::string> regions;
    std::vector<std::vector<int>> assignments;
    int transitioningRegions = 0;
};

GeneratedCase generateCase(const CaseParams& params);
// The atlas case of params (atlasCellTypes above 0).
GeneratedCase generateAtlasCase(const CaseParams& params);

// One leaf per transitioning region, keyed and named by the region's name,
// holding its assignment profile (cluster + 1 per cell type), size 1.
NODEMAP transitioningLeaves(const GeneratedCase& generated);

#endif
