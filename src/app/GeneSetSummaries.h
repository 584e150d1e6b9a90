#ifndef GENESETSUMMARIES_H
#define GENESETSUMMARIES_H

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/StageClock.h"
#include "cluster/OptimalLeafOrder.h"
#include "cluster/exact/HierarchicalCluster.h"
#include "input/InputData.h"
#include "output/ResultsWriter.h"
#include "output/TableWriter.h"

// The second stage's first step: every gene set's mean profile, most
// frequent assignment per cell type (with its ties) and size, for
// ordered_clusterset_means.txt and the named form's results. With more than
// one thread the mean profiles are worked out on a thread beside the
// assignments (ThreadPool::beside). Nothing is printed here: the lines the
// assignments give (the ties, in the words of the run's form) come back with
// the summaries, for the caller to print. Then the gene sets ordered by
// their mean profiles (order).
class GeneSetSummaries {
public:
    struct Found {
        TableWriter::GeneSetSummaries summaries;  // of the gene sets before the first failure
        std::vector<AssignmentTie> ties;          // in gene-set order
        std::string lines;                        // to print, up to the failure
        // The first failure, by gene set, as one thread working through the
        // gene sets in turn would meet it; the caller prints lines, then
        // rethrows it.
        std::exception_ptr failure;
    };
    // The line a run prints where no cluster is a gene set, in the words of
    // its form (strict: the named form's), with the first stage's clusters
    // and minimum gene-set size.
    static std::string noneLine(bool strict, std::size_t clusters, int minGeneSetSize);

    // geneSets: gene set number -> members in leaf order.
    static Found summarise(const InputData& data, const GeneSets& geneSets, const ThreadPool& parallel);

    struct Ordered {
        std::unique_ptr<HierarchicalCluster> engine;  // holds the trees' inner nodes
        std::vector<ResultsWriter::Tree> trees;       // in the order below, each with its leaf order
        LeafOrder order;                              // the mean profiles (records of means) of every tree in turn
    };
    // The gene sets' mean profiles (means), clustered by their correlation on
    // the run's pool:
    // every tree, in byte-wise order of the first gene-set name it holds (the
    // first is the tree of the first-named gene set), each in its own optimal
    // leaf order by orderer. Enters the phases on clock.
    static Ordered order(const NODEMAP& means, const ThreadPool& parallel, OptimalLeafOrder& orderer,
                         StageClock& clock);
};

#endif
