/*
 * Loads one expression table per cell type into the shared InputData, numbers the columns of all
 * tables, and checks that each region has a complete row. readExpressionTables has to run before
 * checkExpressionRows, which looks the tables up by cell type. Any table that cannot be read, and
 * any missing or short row, ends the run with a FatalError.
 */
#include "ExpressionReader.h"

#include <cerrno>
#include <ostream>

#include "FatalError.h"
#include "ProfileReader.h"
#include "TextInput.h"

// Both arguments are held by reference and must outlive the reader.
ExpressionReader::ExpressionReader(InputData& input, std::ostream& progress) : data(input), progressOut(progress) {}

void ExpressionReader::line(const std::string& text) const { progressOut << text << std::endl; }

void ExpressionReader::readExpressionTables(const std::string& aDirName) {
    for (const auto& [id, celltype] : data.attribIDNameMap) {
        const std::string path =
            ProfileReader::resolvePlaceholder(aDirName, celltype) + "/" + celltype + "_exprtab.txt";
        line("...Reading expression: " + path);
        auto table = std::make_unique<GeneExpManager>();
        const bool readable =
            table->readExpression_Withheader(path, data.strict ? GeneExpManager::STRICT : GeneExpManager::LENIENT);
        const int error = errno;  // why the table could not be read, before anything else can change it
        if (!readable) throw FatalError("Cannot open expression table " + path + TextInput::reason(error));
        data.markProfileSet[celltype] = std::move(table);
    }
    line("Read " + std::to_string(data.markProfileSet.size()) + " different datasets ");
    createMarkHeaders();
}

// Numbers run on from one table to the next: with two cell types of 3 columns each, the first gets
// 0 to 2 and the second 3 to 5. The cell type prefix keeps equal column names apart.
void ExpressionReader::createMarkHeaders() {
    int markID = 0;
    for (const auto& [id, celltype] : data.attribIDNameMap)
        for (const std::string& column : data.markProfileSet.at(celltype)->getColNames())
            data.attribNameIDMap_Profile[celltype + "_" + column] = markID++;
}

void ExpressionReader::checkExpressionRows() {
    const InputData::Place where = [this] { return " (orthogroup file " + data.mor.getFileName() + ")"; };
    // Each row once, checked and kept in the regions' index.
    data.indexRegions([&](const std::string& source, const std::string& celltype) {
        const std::string& localName = data.getNameinCelltype(source, celltype, where);
        const GeneExpManager& table = *data.markProfileSet.at(celltype);
        const auto row = table.getExp(localName);
        if (!row)
            throw FatalError(InputData::regionLabel(source, localName) +
                             " has no row in the expression table of cell type " + celltype + ": " +
                             table.getFileName());
        // Only a short row is refused: with 4 column names, 3 values fail and 5 pass.
        if (row->size() < table.getColNames().size())
            throw FatalError(InputData::regionLabel(source, localName) + " has only " + std::to_string(row->size()) +
                             " of the " + std::to_string(table.getColNames().size()) +
                             " values in the expression table of cell type " + celltype + ": " + table.getFileName());
        return *row;
    });
}
