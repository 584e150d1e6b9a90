/*
 * Gathers the run's findings into the two record files and the closing line of text. Both writers
 * bundle a reference to this struct with the figures they are given and leave the layout to
 * RunSummary and RunReport. They take the file list from files() before opening their own output,
 * so files() itself adds the names that the settings say are still to come.
 */
#include "records/RunRecords.h"

#include <algorithm>
#include <cstdio>

#include "base/Messages.h"

#include "output/OutputNames.h"
#include "records/RunReport.h"
#include "records/RunSummary.h"

void RunRecords::writeSummary(OutputDirectory& outdir, const Seconds& seconds) const {
    const RunSummary summary{.records = *this,
                             .seconds = seconds,
                             .peakMemoryBytes = RunSummary::peakResidentBytes(),
                             .files = files(outdir)};
    OutputFile file = outdir.file(OutputNames::summaryFile);
    file.buffer() = summary.json();
    file.close();
}

void RunRecords::writeReport(OutputDirectory& outdir, const std::vector<std::string>& warnings, unsigned threads,
                             double seconds) const {
    const RunReport report{
        .records = *this, .warnings = warnings, .threads = threads, .seconds = seconds, .files = files(outdir)};
    report.write(outdir);
}

std::string RunRecords::summaryLine(double seconds) const {
    using Messages::count;
    std::string dir = settings.outputDir;
    // The empty test comes first because back() on an empty string is undefined.
    if (dir.empty() || dir.back() != '/') dir += '/';
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    // A comparison that was not made counts as no moves, so the line then carries no tie note.
    const std::size_t moving = tieComparison.made ? tieComparison.regionsMoving : 0;
    const std::string tieNote = moving == 0 ? ""
                                            : "; " + count(moving, "region moves", "regions move") +
                                                  " to another cluster under the other tie rule";
    // A negative minimum size is shown as 0, since the bare cast would turn it into a huge count.
    return count(data.nodeSet.size(), "transitioning region", "transitioning regions") + " in " +
           count(data.attribIDNameMap.size(), "cell type", "cell types") + " -> " +
           count(clusters.size(), "cluster", "clusters") + ", " + count(geneSets.size(), "gene set", "gene sets") +
           " of at least " +
           count(static_cast<std::size_t>(std::max(settings.minGeneSetSize, 0)), "region", "regions") + tieNote +
           "; outputs in " + dir + " (" + time + ")";
}

std::vector<std::string> RunRecords::files(const OutputDirectory& outdir) const {
    std::vector<std::string> names = outdir.written();
    if (settings.extraOutputs) names.push_back(OutputNames::summaryFile);
    if (settings.report) names.push_back(OutputNames::reportFile);
    // unique drops only neighbours, so the sort must come first; a name both written and added
    // above is then listed once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
