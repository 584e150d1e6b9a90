#ifndef RUNRECORDS_H
#define RUNRECORDS_H

#include <map>
#include <string>
#include <vector>

#include "base/RunSettings.h"
#include "cluster/ThresholdSweep.h"
#include "input/InputData.h"
#include "model/TieComparison.h"
#include "output/OutputDirectory.h"
#include "output/ResultsWriter.h"
#include "output/TableWriter.h"
#include "records/RunSummary.h"

// The records the named form keeps of a run, summary.json (RunSummary) and
// report.html (RunReport), written from what the run found: both read the
// run's findings here, and each lists every file of the run
// (OutputDirectory::written, with those still to come). Holds references to
// the run's findings, which must outlive it.
struct RunRecords {
    const RunSettings& settings;
    const InputData& data;
    const std::vector<ResultsWriter::Tree>& clusters;  // by cluster number
    const GeneSets& geneSets;                          // by cluster number
    const TableWriter::GeneSetSummaries& summaries;
    const std::vector<ResultsWriter::Tree>& geneSetTrees;  // in the order of ordered_clusterset_means.txt
    const std::vector<AssignmentTie>& ties;
    const TieComparison& tieComparison;
    const std::vector<ThresholdSweep::Row>* thresholds = nullptr;  // null: no threshold sweep

    using Seconds = RunSummary::Seconds;
    // summary.json.
    void writeSummary(OutputDirectory& outdir, const Seconds& seconds) const;
    // report.html, the last file of the run, with every warning line of the run.
    void writeReport(OutputDirectory& outdir, const std::vector<std::string>& warnings, unsigned threads,
                     double seconds) const;

    // The named form's last line: what the run found, and where it wrote it,
    // in seconds.
    std::string summaryLine(double seconds) const;

    // Every file written into outdir, in byte-wise order, with those still to
    // come at the end of the run.
    std::vector<std::string> files(const OutputDirectory& outdir) const;
};

#endif
