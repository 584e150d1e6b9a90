#ifndef FRAMEWORK_H
#define FRAMEWORK_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ClusterOrdering.h"
#include "app/Pictures.h"
#include "app/StageClock.h"
#include "base/RunSettings.h"
#include "base/WarningLog.h"
#include "cluster/OptimalLeafOrder.h"
#include "cluster/ThresholdSweep.h"
#include "input/InputData.h"
#include "model/HierarchicalClusterNode.h"
#include "model/TieComparison.h"
#include "output/ResultsWriter.h"
#include "output/TableWriter.h"

class ClusterEngine;
class HierarchicalCluster;
class OutputDirectory;
struct RunRecords;

// The run object, and the run's table of contents: read and check every
// input, check the memory the clustering needs (MemoryBudget), create the
// output directory, then the two output stages, the clusters of the
// transitioning regions and the gene sets' mean profiles, whose files are put
// in place together at the end (OutputDirectory).
// The work of each step is done elsewhere: ProfileReader and ExpressionReader
// read the inputs, MemoryEstimate checks the memory, the run's ClusterEngine
// clusters (chosen once from --fast), TieCheck compares with the other
// engine's tie rule, ClusterOrdering orders and writes the clusters,
// GeneSetSummaries summarises the gene sets, Pictures draws the pictures and
// RunRecords writes summary.json and report.html.
//
// Owns until the run ends: everything read (data), the engine of the first
// stage (engine), the leaf orderer (olo), every
// cluster's tree and leaf order (clusters), the gene sets (clusterset), and
// the second stage's summaries, engine and trees; the named form writes its results for other tools from
// them (ResultsWriter, RunRecords), with the counts of every lower threshold
// (ThresholdSweep) and the comparison with the other engine's tie rule
// (TieComparison), which it also keeps. It always knows the phase it is in.
// Progress lines go to the progress stream, one flushed line at a time; the
// progress bar of a long phase is drawn on the error stream when that is
// standard error and a terminal. Fatal conditions are thrown as FatalError.
class Framework {
public:
    Framework(std::ostream& progress, std::ostream& errors);
    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;
    ~Framework();

    // The whole run, from reading the inputs to the last output file.
    void run(const RunSettings& settings);
    // --estimate: reads and checks the inputs as run() does, then writes to
    // out one line of JSON with the figures of run()'s memory check
    // (MemoryEstimate), without refusing, clustering or touching the output
    // directory.
    void estimate(const RunSettings& settings, std::ostream& out);

    // Draws one of the run's heatmap tables as a picture (Pictures::Drawer).
    // The tool sets one when it is built with the renderer; without one,
    // --pictures is refused.
    using PictureDrawer = Pictures::Drawer;
    void setPictureDrawer(PictureDrawer drawer) { pictureDrawer = std::move(drawer); }

    // Reads the cell-type order, the orthogroup map, every cell type's
    // assignments and expression table, and checks that every transitioning
    // region has a name and a full expression row in every cell type, so that
    // the output stages find all they read.
    void readInputs(const RunInputs& inputs);
    // The threads of the steps above when they are run one by one (run()
    // takes the count from its settings): a pool of count threads.
    void setThreads(unsigned count) { parallel = ThreadPool(count); }
    // The run as a library call, in the steps run() takes in turn: prepare
    // (the threads, the engine, the inputs read and checked, the memory
    // check), find (the first stage's clusters of the transitioning regions,
    // ordered, with their gene sets, and the second stage's gene sets' mean
    // profiles, clustered by correlation: what records() reads; nothing is
    // written) and writeOutputs (every file of settings' form into outdir,
    // put in place together by its commit; returns the run's seconds).
    // writeInto is writeOutputs into settings' output directory, refused as
    // run() refuses it; it may be called more than once after find.
    void prepare(const RunSettings& settings);
    void find(const RunSettings& settings);
    double writeOutputs(const RunSettings& settings, OutputDirectory& outdir);
    void writeInto(const RunSettings& settings);
    // What the named form's records read of the run, once found.
    RunRecords records(const RunSettings& settings) const;
    // Where set, told of the long phases' progress, as their bars are (by
    // the bar's label), also where no bar is drawn; it may throw to stop the
    // run (an interrupt).
    using Observer = ClusterOrdering::Observer;
    void setObserver(Observer watch) { observer = std::move(watch); }
    // The gene sets' mean profiles in the order of ordered_clusterset_means.txt.
    const LeafOrder& getGeneSetOrder() const { return geneSetOrder; }
    const TableWriter::GeneSetSummaries& getGeneSetSummaries() const { return geneSetSummaries; }

    const InputData& getData() const { return data; }
    // The named form's findings beside the clusters: the counts a run at
    // every lower threshold gives (thresholds.tsv), and how the clusters
    // compare with the other engine's tie rule (made by the exact engine's
    // runs, and by --fast with --compare-engines).
    const std::vector<ThresholdSweep::Row>& getThresholds() const { return thresholdRows; }
    const TieComparison& getTieComparison() const { return tieComparison; }
    // What the run is doing now ("reading", "clustering 1000 regions", ...);
    // empty between phases.
    const std::string& phase() const { return clock.phase(); }

    // Seconds spent reading the inputs, and the output stages' seconds spent
    // clustering, ordering leaves and on the rest (summarising, formatting and
    // writing the files); for benchmarks. geneSets is the whole second stage
    // (summaries, their clustering and ordering, the table), whose seconds
    // also count in the phases above; report is the writing of report.html,
    // which also counts in writing.
    struct StageTimes {
        double reading = 0.0, clustering = 0.0, ordering = 0.0, writing = 0.0, geneSets = 0.0, report = 0.0;
    };
    StageTimes getStageTimes() const;
    // The memory the run's check found its clustering to need surely, in
    // bytes (MemoryBudget); for benchmarks that set it beside the peak.
    std::uint64_t getCheckedNeed() const { return checkedNeed; }

private:
    // The run's thread count, from its settings, SHIFTSETS_THREADS and the limits.
    void resolveThreads(const RunSettings& settings);
    // The picture renderer where --pictures asks for it, and the named
    // form's refusal of a directory that holds files, before anything is read.
    void refuseOutputs(const RunSettings& settings) const;
    // The first stage: clusters the transitioning regions and orders every
    // cluster, keeping every cluster's tree and leaf order in clusters and
    // the gene sets in clusterset. The second: the gene sets' mean profiles,
    // clustered by correlation; the summaries, trees and order are kept.
    void clusterTransitioningRegions(double threshold, int mingenesetSize);
    void orderClusterMeans();
    std::map<int, HierarchicalClusterNode*> clusterRegions(double threshold);
    // The roots of with's trees of regions, with a progress bar of label
    // where the phase is large and errorsOut shows bars.
    std::map<int, HierarchicalClusterNode*> clusterWithBar(ClusterEngine& with, const NODEMAP& regions,
                                                           double threshold, const std::string& label);
    // The named form's results for other tools, after each output stage, and
    // summary.json at the end of the run.
    void writeClusterResults(OutputDirectory& outdir);
    void writeGeneSetResults(OutputDirectory& outdir);
    void writeRunSummary(const RunSettings& settings, OutputDirectory& outdir, double seconds);
    // report.html, the last file of the run.
    void writeReport(const RunSettings& settings, OutputDirectory& outdir, double seconds);

    std::ostream& progressOut;
    std::ostream& errorsOut;
    WarningLog warningsOut;                 // to errorsOut; its lines are kept for the report
    const bool showProgress;                // whether errorsOut is a terminal that shows progress bars
    std::unique_ptr<ClusterEngine> engine;  // of the first stage: exact, or with --fast the fast one
    bool fast = false;                      // whether the run's settings ask for --fast
    std::unique_ptr<OptimalLeafOrder> olo;  // on the run's pool, made when the run orders
    InputData data;
    GeneSets clusterset;                        // gene set number -> members in leaf order
    std::vector<ResultsWriter::Tree> clusters;  // by cluster number: root and leaf order
    std::size_t clusterCount = 0;               // clusters of the first stage
    bool sweepThresholds = false;               // whether to work out thresholdRows
    bool compareTies = false;                   // whether to fill tieComparison
    std::vector<ThresholdSweep::Row> thresholdRows;
    TieComparison tieComparison;
    int minGeneSetSize = 0;  // the first stage's minimum gene-set size
    // The second stage: every gene set's summary (the leaves of its
    // clustering), the engine that built the trees, and the trees in the order
    // of ordered_clusterset_means.txt.
    TableWriter::GeneSetSummaries geneSetSummaries;
    std::unique_ptr<HierarchicalCluster> geneSetCluster;
    std::vector<ResultsWriter::Tree> geneSetTrees;
    LeafOrder geneSetOrder;           // the gene sets' mean profiles, as ordered_clusterset_means.txt lists them
    std::vector<AssignmentTie> ties;  // among the gene sets' most frequent assignments
    ThreadPool parallel;              // the run's pool, of its thread count (ThreadCount::resolve)
    double geneSetSeconds = 0.0;      // the second stage's, for getStageTimes
    std::uint64_t checkedNeed = 0;    // for getCheckedNeed
    double reportSeconds = 0.0;       // report.html's, for getStageTimes
    PictureDrawer pictureDrawer;      // the renderer, where the tool has it
    StageClock clock;
    Observer observer;                                 // setObserver's
    std::chrono::steady_clock::time_point runStart{};  // prepare's start
    double foundSeconds = 0.0;                         // from runStart to the end of find
};

#endif
