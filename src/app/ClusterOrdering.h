#ifndef CLUSTERORDERING_H
#define CLUSTERORDERING_H

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "app/StageClock.h"
#include "cluster/ClusterEngine.h"
#include "cluster/OptimalLeafOrder.h"
#include "input/InputData.h"
#include "model/HierarchicalClusterNode.h"
#include "output/OutputDirectory.h"
#include "output/ResultsWriter.h"
#include "parallel/ThreadPool.h"

// The first stage's ordering: the region records of every cluster in optimal
// leaf order, by the engine that built its tree, one cluster at a time with
// the run's orderer, or all clusters at once on the run's threads. Enters
// the ordering phases on clock and draws their progress bars on terminal
// where show is set (and the phase is large).
class ClusterOrdering {
public:
    // orderer has the engine's leaf distances and the run's pool.
    ClusterOrdering(const ClusterEngine& engine, OptimalLeafOrder& orderer, const ThreadPool& parallel,
                    StageClock& clock, std::ostream& terminal, bool show);

    // The tree of cluster c with its region records in optimal leaf order
    // (ClusterEngine::order).
    ResultsWriter::Tree one(int c, HierarchicalClusterNode* root);
    // Every cluster's tree with its region records in optimal leaf order, by cluster number;
    // the error of the first cluster (by number) whose ordering failed is
    // thrown, as ordering them in turn would throw it.
    std::vector<ResultsWriter::Tree> all(const std::map<int, HierarchicalClusterNode*>& roots);
    // Orders every cluster: one thread orders each cluster in turn, more
    // order them all at once. Each cluster's tree and leaf order is added to
    // clusters, and those of at least minGeneSetSize regions (a signed
    // number: zero or less lets every cluster through) to geneSets, by
    // cluster number. Writes nothing.
    void order(const std::map<int, HierarchicalClusterNode*>& roots, int minGeneSetSize,
               std::vector<ResultsWriter::Tree>& clusters, std::map<int, LeafOrder>& geneSets);
    // The first stage's tables of data of the ordered clusters into outdir
    // (TableWriter), in cluster order.
    static void write(const InputData& data, OutputDirectory& outdir, const ThreadPool& parallel,
                      const std::vector<ResultsWriter::Tree>& clusters, const std::map<int, LeafOrder>& geneSets);
    // Where set, told of the ordering's progress as the bars are (by their
    // label), also where no bar is drawn; it may throw to stop the run.
    using Observer = std::function<void(const std::string& label, std::size_t done, std::size_t total)>;
    void setObserver(Observer watch) { observer = std::move(watch); }

private:
    const ClusterEngine& engine;
    OptimalLeafOrder& orderer;
    const ThreadPool parallel;  // the run's pool
    StageClock& clock;
    std::ostream& terminal;
    const bool show;
    Observer observer;
};

#endif
