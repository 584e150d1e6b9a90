#include "input/ExpressionReader.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <ostream>
#include <vector>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "base/TextInput.h"
#include "input/FilesInTurn.h"
#include "input/ProfileReader.h"
#include "parallel/PieceFailures.h"
#include "parallel/ThreadPool.h"

ExpressionReader::ExpressionReader(InputData& input, std::ostream& progress, const ThreadPool& pool)
    : data(input), progressOut(progress), parallel(pool) {}

void ExpressionReader::line(const std::string& text) const { progressOut << text << std::endl; }

void ExpressionReader::readExpressionTables(const std::string& aDirName) {
    // Every table is read first, each on a thread of its own; then, in
    // cell-type order, its line is printed and a table that could not be read
    // ends the run, as if each had been read in turn.
    struct Table {
        std::string celltype, path;
        std::unique_ptr<GeneExpManager> table = std::make_unique<GeneExpManager>();
        bool readable = false;
        int error = 0;  // why it could not be opened
    };
    PieceFailures failures;  // by table
    std::vector<Table> tables;
    for (const auto& [id, celltype] : data.attribIDNameMap) {
        Table& table = tables.emplace_back();
        table.table->reserveRows(data.regionsRead);  // a table has about a row per region of the assignments
        table.celltype = celltype;
        table.path = ProfileReader::resolvePlaceholder(aDirName, celltype) + "/" + celltype + "_exprtab.txt";
    }
    parallel.run("reading expression tables", tables.size(), [&](std::size_t t) {
        Table& table = tables[t];
        failures.run(t, [&] {
            table.readable = table.table->readExpression_Withheader(
                table.path, data.strict ? GeneExpManager::STRICT : GeneExpManager::LENIENT);
            table.error = errno;  // why the table could not be read, before anything else can change it
        });
    });
    for (std::size_t t = 0; t < tables.size(); ++t) {
        Table& table = tables[t];
        line("...Reading expression: " + table.path);
        FilesInTurn::check(failures, t, table.readable, "expression table", table.path, table.error);
        data.markProfileSet[table.celltype] = std::move(table.table);
    }
    line("Read " + std::to_string(data.markProfileSet.size()) + " different datasets ");
    numberMarks(data);
}

void ExpressionReader::numberMarks(InputData& data) {
    int markID = 0;
    for (const auto& [id, celltype] : data.attribIDNameMap)
        for (const std::string& column : data.markProfileSet.at(celltype)->getColNames())
            data.attribNameIDMap_Profile[celltype + "_" + column] = markID++;
}

void ExpressionReader::checkExpressionRows() {
    const InputData::Place where = [this] { return " (orthogroup file " + data.mor.getFileName() + ")"; };
    std::vector<std::pair<const std::string*, const GeneExpManager*>> tables;  // cell type and table, by ID
    for (const auto& [id, celltype] : data.attribIDNameMap)
        tables.emplace_back(&celltype, data.markProfileSet.at(celltype).get());
    // Each row once, checked and kept in the regions' index; a region's group
    // found once for all the cell types.
    data.indexRegions(
        [&](const std::string& source, const double** rows) {
            const MappedOrthogroup* group = data.mor.getMappedOrthogroup(source, data.srcCelltype);
            for (std::size_t t = 0; t < tables.size(); ++t)
                rows[t] = checkedRow(source, group, *tables[t].first, *tables[t].second, where);
        },
        parallel);
}

const double* ExpressionReader::checkedRow(const std::string& source, const MappedOrthogroup* group,
                                           const std::string& celltype, const GeneExpManager& table,
                                           const InputData::Place& where) const {
    const std::string* member = group == nullptr ? nullptr : group->getSpeciesHit(celltype);
    // Without a member, the translation throws its message.
    const std::string& localName = member != nullptr ? *member : data.getNameinCelltype(source, celltype, where);
    const auto row = table.getExp(localName);
    const std::size_t quoted = data.strict ? Messages::nameBytes : Messages::excerptBytes;
    if (!row)
        throw FatalError(InputData::regionLabel(source, localName, quoted) +
                         " has no row in the expression table of cell type " + celltype + ": " + table.getFileName());
    if (row->size() < table.getColNames().size())
        throw FatalError(InputData::regionLabel(source, localName, quoted) + " has only " +
                         std::to_string(row->size()) + " of the " + std::to_string(table.getColNames().size()) +
                         " values in the expression table of cell type " + celltype + ": " + table.getFileName());
    return row->data();
}
