#ifndef RUNRECORDSJSON_H
#define RUNRECORDSJSON_H

#include <nlohmann/json.hpp>

#include "cluster/ThresholdSweep.h"
#include "input/InputData.h"
#include "model/TieComparison.h"
#include "records/RunRecords.h"

// The run's records as JSON, one form each, which summary.json (RunSummary)
// and the page of report.html (RunReport) both put together: nlohmann-json
// finds the to_json of a record by its type, so `Json(tie)` or
// `json["ties"] = records.ties` gives the one form. Keys in a fixed order.
using RecordJson = nlohmann::ordered_json;

// {gene_set, cell_type, values, taken}.
void to_json(RecordJson& json, const AssignmentTie& tie);
// {name, missing_file, reason[, did_you_mean]}.
void to_json(RecordJson& json, const InputData::AbsentCelltype& absent);
// Made: {made, other_tie_rule, adjusted_rand_index, other_cluster_count,
// regions_moving, regions, gene_sets, kept}; else {made, reason}.
void to_json(RecordJson& json, const TieComparison& compared);
// {threshold, clusters, gene_sets, regions_in_gene_sets, largest_cluster, single_regions}.
void to_json(RecordJson& json, const ThresholdSweep::Row& row);

// The parts of the records that are more than one record's fields.
namespace RunRecordsJson {
// How the inputs were given: {layout: "tables", assignments {file, shape},
// marks {file, shape} or null, order, orthogroups (null when not given)}, or
// {layout: "directories", results, order, orthogroups}.
RecordJson inputs(const RunRecords& records);
// {taking_part: [names in ID order], left_out: [AbsentCelltype]}.
RecordJson cellTypes(const RunRecords& records);
// {read, left_out, transitioning}.
RecordJson regions(const RunRecords& records);
// {threshold, engine, count, sizes}: sizes by cluster number.
RecordJson clusters(const RunRecords& records);
// {min_size, count, sets: [{name, cluster, size}]}.
RecordJson geneSets(const RunRecords& records);
}  // namespace RunRecordsJson

#endif
