#ifndef RUNTABLES_H
#define RUNTABLES_H

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "app/Framework.h"
#include "records/RunRecords.h"

// A found run's results for other tools as Python values, made from the
// run's records in memory, with the values the writers put in the files
// (ResultsWriter, TableWriter, RunSummary) and the types pandas reads them
// as: a table is a list of (name, column), a column a numpy array of int64
// or float64, or a list of str. Needs the GIL.
namespace RunTables {

namespace py = pybind11;

// clusters.tsv's columns, region first; thresholds.tsv's; left_out.tsv's.
py::list clusters(const RunRecords& records);
py::list thresholds(const std::vector<ThresholdSweep::Row>& rows);
py::list leftOut(const InputData& data);
// genesets.gmt: gene-set name to its regions in leaf order.
py::dict geneSets(const RunRecords& records);
// trees.nwk: cluster number to its line (with its ';'), for every cluster of
// two regions or more; genesets.nwk's text.
py::dict trees(const RunRecords& records);
std::string geneSetTree(const RunRecords& records);
// ordered_clusterset_means.txt: (gene-set names in its order, its columns,
// each a float64 array of the values as the file reads back).
py::tuple means(const Framework& framework);
// summary.json's text as write() would put it there, with the seconds given.
std::string summary(const RunRecords& records, const RunSummary::Seconds& seconds);

}  // namespace RunTables

#endif
