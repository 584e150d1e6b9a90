/*
 * Builds the text of summary.json from two sources: the run's records, mostly through the
 * RunRecordsJson converters, and the seconds, peak memory and file list held in the struct itself.
 * Those figures have to be filled in before json() is called, since it measures nothing.
 */
#include "records/RunSummary.h"

#include <sys/resource.h>

#include "records/RunRecords.h"
#include "records/RunRecordsJson.h"

std::string RunSummary::json() const {
    RecordJson summary;
    summary["version"] = SHIFTSETS_VERSION;
    summary["arguments"] = records.settings.given;
    summary["inputs"] = RunRecordsJson::inputs(records);
    summary["cell_types"] = RunRecordsJson::cellTypes(records);
    summary["regions"] = RunRecordsJson::regions(records);
    summary["clusters"] = RunRecordsJson::clusters(records);
    summary["gene_sets"] = RunRecordsJson::geneSets(records);
    summary["ties"] = records.ties;
    summary["tie_comparison"] = records.tieComparison;
    summary["time"] = {{"reading_seconds", seconds.reading},
                       {"clustering_seconds", seconds.clustering},
                       {"ordering_seconds", seconds.ordering},
                       {"writing_seconds", seconds.writing},
                       {"total_seconds", seconds.total}};
    summary["peak_memory_bytes"] = peakMemoryBytes;
    summary["files"] = files;
    // With the library's default strict handler, dump would throw on a path that is not UTF-8 and
    // no summary would come back.
    return summary.dump(2, ' ', false, RecordJson::error_handler_t::replace) + "\n";
}

long long RunSummary::peakResidentBytes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<long long>(usage.ru_maxrss) * 1024;  // Linux counts it in kibibytes
}
