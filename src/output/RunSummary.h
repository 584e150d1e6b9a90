#ifndef RUNSUMMARY_H
#define RUNSUMMARY_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "base/RunSettings.h"
#include "cluster/TieComparison.h"
#include "input/InputData.h"

// What a run of the named form did, as summary.json (its layout is described
// by docs/summary.schema.json): the version and the arguments, the cell types
// that took part and those left out with the file looked for, the regions
// read, left out and transitioning, the clusters and gene sets with their
// sizes, the ties among the most frequent assignments, the comparison with
// the other engine's tie rule, the seconds of every phase, the peak memory
// and the files written. Holds references to what the
// run keeps and the figures it measured; owns the figures only.
struct RunSummary {
    const RunSettings& settings;
    const InputData& data;
    const std::vector<std::size_t>& clusterSizes;  // by cluster number
    const GeneSets& geneSets;                      // by cluster number
    const std::vector<AssignmentTie>& ties;
    const TieComparison& tieComparison;
    double readingSeconds = 0.0, clusteringSeconds = 0.0, orderingSeconds = 0.0, writingSeconds = 0.0;
    double totalSeconds = 0.0;
    long long peakMemoryBytes = 0;
    std::vector<std::string> files;  // relative to the output directory

    // The text of summary.json: pretty-printed, keys in a fixed order, ending
    // with a line end. Text that is no UTF-8 (a path, a cell-type name) has
    // its bad bytes replaced by U+FFFD.
    std::string json() const;

    // The process's peak resident memory so far (getrusage), in bytes; 0 when
    // the system does not say.
    static long long peakResidentBytes();
};

#endif
