/*
 * Converts the records of a run into Python tables, dicts and text. The table functions first
 * gather C++ vectors, one per column, then copy them into numpy arrays or lists of str and append
 * these as (name, column) pairs in output order. Values and column names are often gathered in
 * separate loops and matched by position alone, so both loops must walk the cell types and their
 * mark columns in the same order.
 */
#include "RunTables.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "base/HeatmapTable.h"
#include "output/OutputNames.h"
#include "output/ResultsWriter.h"
#include "records/RunSummary.h"

namespace RunTables {

namespace {

// The array is allocated here and filled by copying, so it does not depend on the vector
// afterwards.
py::array_t<std::int64_t> wholeColumn(const std::vector<std::int64_t>& values) {
    py::array_t<std::int64_t> column(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), column.mutable_data());
    return column;
}

// A column of doubles as pandas reads the file's text of it: int64 where
// every value is written as a whole number (digits alone), else float64.
py::object numberColumn(const std::vector<double>& values) {
    // An empty column counts as not whole and comes out as float64.
    bool whole = !values.empty();
    std::string text;
    for (const double value : values) {
        // The bound lies just under 2^63, about 9.223e18, so the conversion to int64 below cannot
        // overflow. NaN and infinity are turned away before the comparisons.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18 || value != std::floor(value)) {
            whole = false;
            break;
        }
        text.clear();
        ResultsWriter::appendNumber(text, value);
        // The text decides, not only the value: a whole number written with a point or an exponent
        // makes the entire column float64. So 3 and 4 written as digits give int64, while 3 and
        // 4.5 give the floats 3.0 and 4.5.
        if (text.find_first_not_of("-0123456789") != std::string::npos) {
            whole = false;
            break;
        }
    }
    if (whole) {
        std::vector<std::int64_t> wholes(values.begin(), values.end());
        return wholeColumn(wholes);
    }
    py::array_t<double> column(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), column.mutable_data());
    return column;
}

py::list textColumn(const std::vector<std::string>& values) {
    py::list column(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) column[i] = py::str(values[i]);
    return column;
}

void add(py::list& table, const std::string& name, py::object column) {
    table.append(py::make_tuple(name, std::move(column)));
}

}  // namespace

// Makes one row per leaf, cluster by cluster and in leaf order within each. Each vector that
// becomes a column gets one value per leaf, so the same index means the same region throughout.
py::list clusters(const RunRecords& records) {
    const InputData& data = records.data;
    // Null when no comparison was made; the two tie-rule columns are then left out of the table
    // rather than filled with a default.
    const TieComparison* compared = records.tieComparison.made ? &records.tieComparison : nullptr;
    std::vector<std::string> names, geneSet, same, moves;
    std::vector<std::int64_t> cluster, size, rank;
    std::vector<std::vector<std::int64_t>> assigned(data.attribIDNameMap.size());
    std::vector<std::pair<std::size_t, std::size_t>> markColumns;  // cell type ID, its mark columns
    for (const auto& [id, celltype] : data.attribIDNameMap)
        markColumns.emplace_back(static_cast<std::size_t>(id), data.markProfileSet.at(celltype)->getColNames().size());
    // The mark columns of all cell types lie side by side: counts of 3 and 2 give columns 0 to 2
    // for the first cell type and 3 to 4 for the second.
    std::vector<std::vector<double>> marks;
    for (const auto& [id, columns] : markColumns) marks.resize(marks.size() + columns);
    for (std::size_t c = 0; c < records.clusters.size(); ++c) {
        const LeafOrder& leaves = records.clusters[c].leaves;
        const bool isGeneSet = records.geneSets.count(static_cast<int>(c)) > 0;
        for (const HierarchicalClusterNode* leaf : leaves) {
            const InputData::Region found = data.region(*leaf);
            names.push_back(leaf->nodeName);
            cluster.push_back(static_cast<std::int64_t>(c));
            size.push_back(static_cast<std::int64_t>(leaves.size()));
            geneSet.emplace_back(isGeneSet ? "yes" : "no");
            // The size before the push is the row number, so the rank runs on across clusters:
            // clusters of 3 and 2 leaves get ranks 0 to 2 and 3 to 4.
            rank.push_back(static_cast<std::int64_t>(rank.size()));
            if (compared != nullptr) {
                // The comparison is indexed by the record's own ID, not by the row or the leaf's
                // place in the cluster.
                const auto id = static_cast<std::size_t>(found.record->id);
                same.emplace_back(compared->sameById[id] ? "yes" : "no");
                moves.emplace_back(compared->movesById[id] ? "yes" : "no");
            }
            // The stored value is one above the number shown, so 3 becomes 2; converting to a
            // signed integer first lets 0 become -1. Values are taken by position t and named
            // below by the t-th entry of the ID map, so the two orders must agree.
            for (std::size_t t = 0; t < assigned.size(); ++t)
                assigned[t].push_back(static_cast<std::int64_t>(found.record->expr[t]) - 1);
            // Restarts for each leaf and runs on across the cell types, which keeps it in step
            // with the flat layout of marks.
            std::size_t m = 0;
            for (const auto& [id, columns] : markColumns)
                for (std::size_t k = 0; k < columns; ++k) marks[m++].push_back(found.rows[id][k]);
        }
    }
    py::list table;
    add(table, "region", textColumn(names));
    add(table, "cluster", wholeColumn(cluster));
    add(table, "cluster_size", wholeColumn(size));
    add(table, "gene_set", textColumn(geneSet));
    add(table, "rank", wholeColumn(rank));
    if (compared != nullptr) {
        add(table, "same_under_other_tie_rule", textColumn(same));
        add(table, "moves_under_other_tie_rule", textColumn(moves));
    }
    // These counters repeat the order in which the values were gathered; changing one loop without
    // the other would put values under the wrong names. Each mark column gets its own number type.
    std::size_t t = 0, m = 0;
    for (const auto& [id, celltype] : data.attribIDNameMap) add(table, celltype, wholeColumn(assigned[t++]));
    for (const auto& [id, celltype] : data.attribIDNameMap)
        for (const std::string& column : data.markProfileSet.at(celltype)->getColNames())
            add(table, celltype + '_' + column, numberColumn(marks[m++]));
    return table;
}

py::list thresholds(const std::vector<ThresholdSweep::Row>& rows) {
    std::vector<double> threshold;
    std::vector<std::vector<std::int64_t>> counts(5);
    for (const ThresholdSweep::Row& row : rows) {
        threshold.push_back(row.threshold);
        std::size_t k = 0;
        // The order here must match the list of names below: largestCluster is the fourth count,
        // goes to counts[3] and is named by the fourth name.
        for (const std::size_t count :
             {row.clusters, row.geneSets, row.regionsInGeneSets, row.largestCluster, row.singleRegions})
            counts[k++].push_back(static_cast<std::int64_t>(count));
    }
    py::list table;
    add(table, "threshold", numberColumn(threshold));
    std::size_t k = 0;
    for (const char* name : {"clusters", "gene_sets", "regions_in_gene_sets", "largest_cluster", "single_regions"})
        add(table, name, wholeColumn(counts[k++]));
    return table;
}

// The reason is the same text in each row; the cell types tell the regions apart. With no region
// left out, the three columns are still there, as empty lists.
py::list leftOut(const InputData& data) {
    std::vector<std::string> names, reasons, celltypes;
    for (const InputData::LeftOutRegion& region : data.leftOutRegions) {
        names.push_back(region.name);
        reasons.emplace_back("no cluster assignment");
        celltypes.push_back(ResultsWriter::lackingCellTypes(data, region));
    }
    py::list table;
    add(table, "region", textColumn(names));
    add(table, "reason", textColumn(reasons));
    add(table, "cell_types", textColumn(celltypes));
    return table;
}

// The regions keep the order of the members in the record, and the key is the name built from the
// cluster number.
py::dict geneSets(const RunRecords& records) {
    py::dict sets;
    for (const auto& [c, members] : records.geneSets) {
        py::list regions(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) regions[i] = py::str(members[i]->nodeName);
        sets[py::str(OutputNames::geneSetName(c))] = regions;
    }
    return sets;
}

py::dict trees(const RunRecords& records) {
    py::dict trees;
    for (std::size_t c = 0; c < records.clusters.size(); ++c) {
        const ResultsWriter::Tree& tree = records.clusters[c];
        // A lone region has no tree to write, so the keys can have gaps: clusters of 3, 1 and 2
        // regions give keys 0 and 2.
        if (tree.leaves.size() < 2) continue;
        std::string text;
        ResultsWriter::appendNewick(text, *tree.root, tree.leaves, std::to_string(c));
        trees[py::int_(c)] = py::str(text + ';');
    }
    return trees;
}

// Puts one tree on each line, with an empty last argument where trees passes the cluster number.
// No gene-set trees give an empty string.
std::string geneSetTree(const RunRecords& records) {
    std::string text;
    for (const ResultsWriter::Tree& tree : records.geneSetTrees) {
        ResultsWriter::appendNewick(text, *tree.root, tree.leaves, "");
        text += ";\n";
    }
    return text;
}

py::tuple means(const Framework& framework) {
    const InputData& data = framework.getData();
    const LeafOrder& order = framework.getGeneSetOrder();
    const TableWriter::GeneSetSummaries& summaries = framework.getGeneSetSummaries();
    std::vector<std::string> columns, names;
    std::vector<std::vector<double>> values;
    // Columns are created as the first node reaches them, since their number is not worked out
    // beforehand; k must therefore count up from 0 for each node.
    const auto value = [&](std::size_t column, double v) {
        if (values.size() <= column) values.resize(column + 1);
        values[column].push_back(v);
    };
    // Labels are collected on the first node only, next to the values they name. Two cell types
    // with 3 and 1 marks give columns 0 to 3 for marks, 4 and 5 for the cell types and 6 for Size.
    // An empty order gives no columns at all.
    for (const HierarchicalClusterNode* h : order) {
        names.push_back(h->nodeName);
        std::size_t k = 0;
        for (const auto& [id, celltype] : data.attribIDNameMap)
            for (const std::string& column : data.markProfileSet.at(celltype)->getColNames()) {
                const std::string label = celltype + "_" + column;
                if (names.size() == 1) columns.push_back(label);
                const auto markID = static_cast<std::size_t>(data.attribNameIDMap_Profile.at(label));
                // Goes through the written text and back, so the result carries that text's
                // precision rather than that of the double in memory.
                value(k++, std::strtod(HeatmapTable::number(h->expr[markID]).c_str(), nullptr));
            }
        const std::vector<long long>& frequent = summaries.frequent.at(h->nodeName);
        std::size_t t = 0;
        for (const auto& [id, celltype] : data.attribIDNameMap) {
            if (names.size() == 1) columns.push_back(celltype);
            value(k++, static_cast<double>(frequent[t++]));
        }
        if (names.size() == 1) columns.emplace_back("Size");
        value(k++, static_cast<double>(summaries.sizes.at(h->nodeName)));
    }
    py::list table;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // Stays float64 even where all values are whole, unlike the columns made by numberColumn.
        py::array_t<double> column(static_cast<py::ssize_t>(values[k].size()));
        std::copy(values[k].begin(), values[k].end(), column.mutable_data());
        add(table, columns[k], std::move(column));
    }
    return py::make_tuple(textColumn(names), table);
}

// The file list is worked out from the settings and the gene sets, not read from a directory, so
// it does not show that the files exist.
std::string summary(const RunRecords& records, const RunSummary::Seconds& seconds) {
    const RunSettings& settings = records.settings;
    std::vector<std::string> files = OutputNames::fixedFiles();
    for (const auto& [c, members] : records.geneSets) files.push_back(OutputNames::geneSetTable(c));
    if (settings.extraOutputs)
        for (const std::string& name : OutputNames::extraFiles()) files.push_back(name);
    if (settings.report) files.push_back(OutputNames::reportFile);
    // unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    const RunSummary made{.records = records,
                          .seconds = seconds,
                          .peakMemoryBytes = RunSummary::peakResidentBytes(),
                          .files = std::move(files)};
    return made.json();
}

}  // namespace RunTables
