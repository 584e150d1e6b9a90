#ifndef RUNSUMMARY_H
#define RUNSUMMARY_H

#include <string>
#include <vector>

struct RunRecords;

// What a run of the named form did, as summary.json (its layout is described
// by docs/summary.schema.json): the version and the arguments, the cell types
// that took part and those left out with the file looked for, the regions
// read, left out and transitioning, the clusters and gene sets with their
// sizes, the ties among the most frequent assignments, the comparison with
// the other engine's tie rule, the seconds of every phase, the peak memory
// and the files written. Reads what the run found from its records; owns
// only the figures it measured.
struct RunSummary {
    // The seconds of the run's phases, and of the whole run so far.
    struct Seconds {
        double reading = 0.0, clustering = 0.0, ordering = 0.0, writing = 0.0, total = 0.0;
    };

    const RunRecords& records;
    Seconds seconds;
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
