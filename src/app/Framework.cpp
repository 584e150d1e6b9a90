#include "app/Framework.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app/ClusterOrdering.h"
#include "app/EngineChoice.h"
#include "app/GeneSetSummaries.h"
#include "app/MemoryEstimate.h"
#include "app/Pictures.h"
#include "app/Progress.h"
#include "app/TieCheck.h"
#include "base/FatalError.h"
#include "base/ThreadCount.h"
#include "cluster/MemoryBudget.h"
#include "cluster/exact/HierarchicalCluster.h"
#include "input/ExpressionReader.h"
#include "input/ProfileReader.h"
#include "input/TableReader.h"
#include "output/OutputNames.h"
#include "parallel/Team.h"
#include "records/RunRecords.h"

Framework::Framework(std::ostream& progress, std::ostream& errors)
    : progressOut(progress),
      errorsOut(errors),
      warningsOut(errors),
      // A captured stream is never a terminal, whatever standard error is.
      showProgress(&errors == &std::cerr && Progress::stderrIsTerminal()) {}

Framework::~Framework() = default;

void Framework::resolveThreads(const RunSettings& settings) {
    const char* threadsEnv = std::getenv("SHIFTSETS_THREADS");
    unsigned threads = ThreadCount::resolve(settings.threads, threadsEnv);
    // Under an address-space limit a run uses one thread unless told
    // otherwise: each thread's stack and allocator arena take address space
    // of their own (8 and 64 MB with glibc), which the clustering would lack.
    if (settings.threads == 0 && threadsEnv == nullptr && MemoryBudget::available().addressSpace) threads = 1;
    parallel = ThreadPool(threads);  // the run's one pool, handed to every stage
}

void Framework::run(const RunSettings& settings) {
    const ThreadShortfall::Sink shortfall(errorsOut);  // a thread that cannot start: one warning line
    refuseOutputs(settings);
    prepare(settings);
    // Only now: an input error leaves nothing behind. The refusal is made
    // again under the directory's lock: another run may have filled it while
    // this one read. Every file with a fixed name is made at once, so that an
    // output that cannot be written is found before the long phases; the
    // previous run's files stay as they are until commit puts this run's in
    // place.
    OutputDirectory outdir(settings.outputDir);
    if (settings.named) OutputNames::refuseEarlierRun(settings.outputDir, settings.force);
    outdir.reserve(OutputNames::reserved(settings));
    find(settings);
    const double seconds = writeOutputs(settings, outdir);
    if (settings.named) errorsOut << records(settings).summaryLine(seconds) << std::endl;
}

void Framework::refuseOutputs(const RunSettings& settings) const {
    if (!settings.pictures.empty() && !pictureDrawer)
        throw FatalError::onStderr(
            "--pictures needs the picture renderer, which this build of shiftsets leaves out: build with "
            "-DSHIFTSETS_HEATMAP=ON (it needs Cairo: scripts/install-deps demo installs it)");
    if (settings.named && !settings.force) {
        // A commit that a killed run left half done is completed first (under
        // the lock), so that the refusal leaves the directory a whole set.
        if (OutputDirectory::holdsJournal(settings.outputDir)) OutputDirectory completing(settings.outputDir);
        OutputNames::refuseEarlierRun(settings.outputDir, settings.force);
    }
}

void Framework::prepare(const RunSettings& settings) {
    runStart = std::chrono::steady_clock::now();
    resolveThreads(settings);
    fast = settings.fast;
    readInputs(settings.inputs);
    data.dropNameMaps();
    // The named form also clusters with the other engine's tie rule: an exact
    // run always, a --fast run when asked.
    compareTies = settings.named && (!fast || settings.compareEngines);
    if (!compareTies && settings.named)
        tieComparison.notMade = "--fast compares with the exact engine only with --compare-engines";
    checkedNeed = MemoryEstimate::check(data.nodeSet, fast, settings.named, compareTies, warningsOut);
    sweepThresholds = settings.extraOutputs;
}

void Framework::find(const RunSettings& settings) {
    clusterTransitioningRegions(settings.threshold, settings.minGeneSetSize);
    orderClusterMeans();
    foundSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
}

double Framework::writeOutputs(const RunSettings& settings, OutputDirectory& outdir) {
    const auto writingStart = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return foundSeconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - writingStart).count();
    };
    clock.enter(StageClock::WRITING, "writing");
    ClusterOrdering::write(data, outdir, parallel, clusters, clusterset);
    clock.stop();
    if (settings.extraOutputs) writeClusterResults(outdir);
    clock.enter(StageClock::WRITING, "writing");
    TableWriter(data, outdir, parallel).writeClusterMeans(geneSetOrder, geneSetSummaries);
    clock.stop();
    if (settings.extraOutputs) writeGeneSetResults(outdir);
    if (!settings.pictures.empty()) {
        clock.enter(StageClock::WRITING, "drawing pictures");
        Pictures::draw(pictureDrawer, settings.pictures,
                       {!clusters.empty(), !clusterset.empty(), settings.extraOutputs}, outdir, progressOut);
        clock.stop();
    }
    if (settings.extraOutputs) writeRunSummary(settings, outdir, seconds());
    if (settings.report) writeReport(settings, outdir, seconds());
    // With --force, files an earlier run left under the tool's own names go
    // too, so that gene-set files of another threshold never stay.
    outdir.commit(settings.named && settings.force ? OutputDirectory::REMOVE_STALE : OutputDirectory::KEEP_STALE);
    for (const std::string& line : outdir.warnings()) warningsOut << line << std::endl;
    return seconds();
}

void Framework::writeInto(const RunSettings& settings) {
    const ThreadShortfall::Sink shortfall(errorsOut);
    refuseOutputs(settings);
    OutputDirectory outdir(settings.outputDir);
    if (settings.named) OutputNames::refuseEarlierRun(settings.outputDir, settings.force);
    outdir.reserve(OutputNames::reserved(settings));
    writeOutputs(settings, outdir);
}

void Framework::estimate(const RunSettings& settings, std::ostream& out) {
    const ThreadShortfall::Sink shortfall(errorsOut);
    resolveThreads(settings);
    fast = settings.fast;
    readInputs(settings.inputs);
    data.dropNameMaps();
    // The figures of run()'s checks, made the same way; nothing is refused.
    const MemoryEstimate figures = MemoryEstimate::of(data.nodeSet, fast, settings.named, settings.compareEngines);
    checkedNeed = figures.need.surely;
    out << figures.json() << std::endl;
}

void Framework::readInputs(const RunInputs& inputs) {
    clock.enter(StageClock::READING, "reading");
    data.strict = inputs.strict;
    // Under an address-space limit the inputs are read in one thread: each
    // thread's allocator reserves address space of its own (64 MB with glibc)
    // and keeps it, and the clustering would lack it.
    const ThreadPool reading = MemoryBudget::available().addressSpace ? parallel.upTo(1) : parallel;
    if (!inputs.assignmentsTable.empty()) {
        TableReader tables(data, progressOut, warningsOut, reading);
        tables.read(inputs);
        clock.stop();
        return;
    }
    ProfileReader profiles(data, progressOut, warningsOut, reading);
    profiles.setRequireAll(inputs.requireAll);
    profiles.readOrder(inputs.orderFile, inputs.resultDir);
    profiles.readOGIDs(inputs.orderFile, inputs.orthogroupFile);
    profiles.setSrcCellType(inputs.sourceCelltype);
    profiles.readDataMatrixCellTypeSpecific(inputs.resultDir);
    ExpressionReader expression(data, progressOut, reading);
    expression.readExpressionTables(inputs.resultDir);
    expression.checkExpressionRows();
    clock.stop();
}

void Framework::clusterTransitioningRegions(double threshold, int mingenesetSize) {
    const std::map<int, HierarchicalClusterNode*> roots = clusterRegions(threshold);
    clusterCount = roots.size();
    minGeneSetSize = mingenesetSize;
    if (compareTies)
        TieCheck::compare(
            tieComparison, data.nodeSet, fast, parallel, roots,
            [&](ClusterEngine& with, const NODEMAP& regions, const std::string& label) {
                return clusterWithBar(with, regions, threshold, label);
            },
            clock, warningsOut);
    olo = std::make_unique<OptimalLeafOrder>(parallel);
    engine->setUp(*olo);
    ClusterOrdering ordering(*engine, *olo, parallel, clock, errorsOut, showProgress);
    if (observer) ordering.setObserver(observer);
    ordering.order(roots, mingenesetSize, clusters, clusterset);
    if (tieComparison.made) TieCheck::listChanges(tieComparison, clusters, clusterset);
    if (sweepThresholds) {
        std::vector<const HierarchicalClusterNode*> trees;
        for (const auto& [id, root] : roots) trees.push_back(root);
        thresholdRows = ThresholdSweep::rows(trees, threshold, mingenesetSize);
    }
    clock.stop();
}

// The roots of the trees of the transitioning regions, by node id.
std::map<int, HierarchicalClusterNode*> Framework::clusterRegions(double threshold) {
    const std::string regions = std::to_string(data.nodeSet.size()) + " regions";
    clock.enter(StageClock::CLUSTERING, "clustering " + regions);
    engine = EngineChoice::make(fast, parallel);  // the one engine of the first stage, made here alone
    return clusterWithBar(*engine, data.nodeSet, threshold, "Clustering " + regions);
}

std::map<int, HierarchicalClusterNode*> Framework::clusterWithBar(ClusterEngine& with, const NODEMAP& regions,
                                                                  double threshold, const std::string& label) {
    Progress bar(errorsOut, label);
    bar.showTimeLeft();
    const bool show = showProgress && regions.size() >= Progress::barFrom;
    ProgressFn report = show ? bar.callback() : ProgressFn();
    if (observer)
        report = [this, label, drawn = std::move(report)](std::size_t done, std::size_t total) {
            if (drawn) drawn(done, total);
            observer(label, done, total);
        };
    std::map<int, HierarchicalClusterNode*> roots = with.cluster(regions, threshold, report);
    bar.finish();
    return roots;
}

void Framework::orderClusterMeans() {
    const auto start = std::chrono::steady_clock::now();
    clock.enter(StageClock::WRITING, "writing");
    GeneSetSummaries::Found found = GeneSetSummaries::summarise(data, clusterset, parallel);
    progressOut << found.lines << std::flush;
    ties.insert(ties.end(), found.ties.begin(), found.ties.end());
    if (found.failure) std::rethrow_exception(found.failure);
    geneSetSummaries = std::move(found.summaries);
    // No gene set: say so, and leave an empty file rather than a stale one.
    if (geneSetSummaries.means.empty())
        progressOut << GeneSetSummaries::noneLine(data.strict, clusterCount, minGeneSetSize) << std::endl;
    else {
        if (!olo) olo = std::make_unique<OptimalLeafOrder>(parallel);
        GeneSetSummaries::Ordered ordered = GeneSetSummaries::order(geneSetSummaries.means, parallel, *olo, clock);
        geneSetCluster = std::move(ordered.engine);
        geneSetTrees = std::move(ordered.trees);
        geneSetOrder = std::move(ordered.order);
    }
    clock.stop();
    geneSetSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Framework::writeClusterResults(OutputDirectory& outdir) {
    clock.enter(StageClock::WRITING, "writing");
    ResultsWriter results(data, outdir, parallel);
    results.writeClusters(clusters, clusterset, tieComparison.made ? &tieComparison : nullptr);
    results.writeThresholds(thresholdRows);
    results.writeLeftOut(data.leftOutRegions);
    clock.stop();
}

void Framework::writeGeneSetResults(OutputDirectory& outdir) {
    clock.enter(StageClock::WRITING, "writing");
    ResultsWriter results(data, outdir, parallel);
    results.writeGeneSets(clusterset, geneSetSummaries, geneSetTrees);
    clock.stop();
}

// What the named form's records read of the run.
RunRecords Framework::records(const RunSettings& settings) const {
    return {settings,
            data,
            clusters,
            clusterset,
            geneSetSummaries,
            geneSetTrees,
            ties,
            tieComparison,
            sweepThresholds ? &thresholdRows : nullptr};
}

// The seconds of the phases so far (this last writing not counted) and of the
// whole run.
void Framework::writeRunSummary(const RunSettings& settings, OutputDirectory& outdir, double seconds) {
    const StageTimes times = getStageTimes();
    clock.enter(StageClock::WRITING, "writing");
    records(settings).writeSummary(outdir, {times.reading, times.clustering, times.ordering, times.writing, seconds});
    clock.stop();
}

void Framework::writeReport(const RunSettings& settings, OutputDirectory& outdir, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    clock.enter(StageClock::WRITING, "writing");
    records(settings).writeReport(outdir, warningsOut.lines(), parallel.threads(), seconds);
    clock.stop();
    reportSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Framework::StageTimes Framework::getStageTimes() const {
    return {clock.seconds(StageClock::READING),
            clock.seconds(StageClock::CLUSTERING),
            clock.seconds(StageClock::ORDERING),
            clock.seconds(StageClock::WRITING),
            geneSetSeconds,
            reportSeconds};
}
