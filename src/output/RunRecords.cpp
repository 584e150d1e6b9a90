/*
 * Hands the finished run's records, with the timings and the list of output files, to the summary
 * and the report. Both take that list from files() before they write, so files() adds their two
 * names itself, as far as the settings ask for them.
 */
#include "output/RunRecords.h"

#include <algorithm>

#include "output/OutputNames.h"
#include "output/RunReport.h"
#include "output/RunSummary.h"

void RunRecords::writeSummary(OutputDirectory& outdir, const Seconds& seconds) const {
    const RunSummary summary{.records = *this,
                             .seconds = seconds,
                             .peakMemoryBytes = RunSummary::peakResidentBytes(),
                             .files = files(outdir)};
    ResultsWriter(data, outdir).writeSummary(summary);
}

void RunRecords::writeReport(OutputDirectory& outdir, const std::vector<std::string>& warnings, unsigned threads,
                             double seconds) const {
    const RunReport report{
        .records = *this, .warnings = warnings, .threads = threads, .seconds = seconds, .files = files(outdir)};
    report.write(outdir);
}

std::vector<std::string> RunRecords::files(const OutputDirectory& outdir) const {
    std::vector<std::string> names = outdir.written();
    if (settings.extraOutputs) names.push_back("summary.json");
    if (settings.report) names.push_back(OutputNames::reportFile);
    std::sort(names.begin(), names.end());
    // unique drops equal neighbours, hence the sort first; a summary.json already in written() and
    // added again above is listed once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
