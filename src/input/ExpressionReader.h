#ifndef EXPRESSIONREADER_H
#define EXPRESSIONREADER_H

#include <iosfwd>
#include <string>

#include "input/InputData.h"

// Reads every cell type's expression table and numbers the marks, then checks
// that every transitioning region has a name and a full row in each table, so
// that the output stages find all they read. Runs after ProfileReader on the
// same InputData, which it fills and does not own; progress lines go to the
// stream given. With more than one thread the tables are read at once, one
// thread each, and the regions checked in pieces; the lines printed and the
// error thrown are those of reading them one after the other.
class ExpressionReader {
public:
    // Reads on parallel, the run's pool.
    ExpressionReader(InputData& data, std::ostream& progress, const ThreadPool& parallel);

    // One table per cell type, "<result dir>/<cell type>_exprtab.txt"; then
    // the marks ("<cell type>_<column>") numbered over the cell types in ID
    // order and their columns in header order.
    void readExpressionTables(const std::string& aDirName);
    // Throws FatalError naming the region, the cell type and the table (or the
    // orthogroup file, for a region without a name there). The rows found
    // are kept in the regions' index (InputData::indexRegions).
    void checkExpressionRows();

    // The marks ("<cell type>_<column>") numbered over the cell types in ID
    // order and the columns of their tables in header order.
    static void numberMarks(InputData& data);

private:
    // The start of a region's row in a cell type's table; group is the
    // region's orthogroup, or nullptr. Throws the messages of checkExpressionRows.
    const double* checkedRow(const std::string& source, const MappedOrthogroup* group, const std::string& celltype,
                             const GeneExpManager& table, const InputData::Place& where) const;
    void line(const std::string& text) const;  // one progress line, flushed

    InputData& data;
    std::ostream& progressOut;
    ThreadPool parallel;  // the run's pool
};

#endif
