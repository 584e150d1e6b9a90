#include "output/RunRecords.h"

#include <algorithm>

#include "output/OutputNames.h"
#include "output/RunReport.h"
#include "output/RunSummary.h"

void RunRecords::writeSummary(OutputDirectory& outdir, const Seconds& seconds) const {
    std::vector<std::size_t> sizes;
    for (const ResultsWriter::Tree& tree : clusters) sizes.push_back(tree.leaves.size());
    const RunSummary summary{.settings = settings,
                             .data = data,
                             .clusterSizes = sizes,
                             .geneSets = geneSets,
                             .ties = ties,
                             .tieComparison = tieComparison,
                             .readingSeconds = seconds.reading,
                             .clusteringSeconds = seconds.clustering,
                             .orderingSeconds = seconds.ordering,
                             .writingSeconds = seconds.writing,
                             .totalSeconds = seconds.total,
                             .peakMemoryBytes = RunSummary::peakResidentBytes(),
                             .files = files(outdir)};
    ResultsWriter(data, outdir).writeSummary(summary);
}

void RunRecords::writeReport(OutputDirectory& outdir, const std::vector<std::string>& warnings, unsigned threads,
                             double seconds) const {
    const RunReport report{.settings = settings,
                           .data = data,
                           .clusters = clusters,
                           .geneSets = geneSets,
                           .summaries = summaries,
                           .geneSetTrees = geneSetTrees,
                           .ties = ties,
                           .warnings = warnings,
                           .threads = threads,
                           .seconds = seconds,
                           .files = files(outdir),
                           .thresholds = thresholds,
                           .tieComparison = &tieComparison};
    report.write(outdir);
}

std::vector<std::string> RunRecords::files(const OutputDirectory& outdir) const {
    std::vector<std::string> names = outdir.written();
    if (settings.extraOutputs) names.push_back("summary.json");
    if (settings.report) names.push_back(OutputNames::reportFile);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
