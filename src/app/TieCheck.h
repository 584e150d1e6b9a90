#ifndef TIECHECK_H
#define TIECHECK_H

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/StageClock.h"
#include "cluster/ClusterEngine.h"
#include "input/InputData.h"
#include "model/HierarchicalClusterNode.h"
#include "model/TieComparison.h"
#include "output/ResultsWriter.h"
#include "parallel/ThreadPool.h"

// The named form's comparison of the run's clusters with those the other
// engine's tie rule gives, into a TieComparison.
namespace TieCheck {
// Clusters one engine's regions with a progress bar of the given label.
using ClusterFn =
    std::function<std::map<int, HierarchicalClusterNode*>(ClusterEngine&, const NODEMAP&, const std::string& label)>;

// Clusters copies of the regions with the engine other than the run's (fast:
// whether the run's is the fast one), made on the run's pool, and compares its clusters with roots
// (by cluster number), into compared; an exact run whose fast clustering
// would not fit in memory is not compared, with a warning on warnings.
void compare(TieComparison& compared, const NODEMAP& regions, bool fast, const ThreadPool& parallel,
             const std::map<int, HierarchicalClusterNode*>& roots, const ClusterFn& cluster, StageClock& clock,
             std::ostream& warnings);

// The regions whose cluster is not the same under the other tie rule in row
// order, counted by cluster, and the gene sets that hold any; the regions
// that move, counted by cluster: once every cluster is ordered.
void listChanges(TieComparison& compared, const std::vector<ResultsWriter::Tree>& clusters, const GeneSets& geneSets);
}  // namespace TieCheck

#endif
