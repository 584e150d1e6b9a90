#ifndef TABLEREADER_H
#define TABLEREADER_H

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/RunSettings.h"
#include "input/DelimitedTable.h"
#include "input/InputData.h"
#include "input/NameIndex.h"

// Reads the named form's two-table inputs into the same InputData that the
// directory layout gives (ProfileReader, ExpressionReader), so that every
// stage and writer after reading is shared:
// - the assignments table (--assignments), wide (the region column, then a
//   column of cluster numbers per cell type, named by the header) or long
//   (columns region, cell_type and cluster, in any order);
// - the marks table (--marks, optional), wide (a column per
//   "<cell type>_<mark>") or long (columns region, cell_type, mark, value).
// A table is long when its header names those columns. The region column of
// a wide table is the one named "region", else the first; an unnamed first
// column beside a "region" column is an index and is skipped. A header one
// field shorter than the rows (R's write.table with row names) lacks the
// first column's name. Without an orthogroup file every cell type uses the
// same names; with one (a long assignments table), each row is named as in
// its cell type and translated into the source cell type's names.
//
// Fills the InputData it is given, which owns everything read (the marks'
// values in tableMarks); owns nothing. Progress lines go to the progress
// stream, warnings (cell types or regions left out) to the warnings stream.
// Every fault throws FatalError naming the file, the line and the column.
// With more than one thread the tables' lines are worked on in parts at
// once; what is read, printed and thrown does not depend on the count.
// Each table is read by a room of its own (AssignmentsTable, MarksTable),
// whose shape its header gives; this class chooses the cell types between
// them, and the assignments end in the merge the directory layout uses too
// (AssignmentMerge).
class TableReader {
public:
    // Reads on parallel, the run's pool.
    TableReader(InputData& data, std::ostream& progress, std::ostream& warnings, const ThreadPool& parallel);

    // Reads the order file if given, the assignments, the orthogroup file if
    // given, and the marks if given; then indexes every transitioning
    // region's row (InputData::indexRegions).
    void read(const RunInputs& inputs);

    // The cluster number of a field as a profile value (number + 1), NaN for
    // no assignment (an empty field, NA, NaN, nan); a whole number of at
    // least 0 within the range of int, also written with a decimal point and
    // zeros ("3.0", as pandas writes a column with missing values). Throws
    // FatalError naming the line, the file and the column otherwise.
    static double profileValue(std::string_view field, std::size_t lineNo, const std::string& path,
                               const std::string& column);

private:
    void readOrder(const std::string& path);
    void readAssignments(const RunInputs& inputs);
    void readMarks(const std::string& path);
    void noMarks();
    // The cell types taking part, their IDs and the line that says so.
    void chooseCelltypes(const RunInputs& inputs);
    // A cell type of the order file that the table lacks, at that line of
    // it: left out, with the nearest of the table's unlisted names; refused
    // with --require-all.
    void leaveOut(const std::string& name, std::size_t lineNo, const std::vector<std::string>& unlisted,
                  const RunInputs& inputs);

    InputData& data;
    std::ostream& progressOut;
    std::ostream& warningsOut;
    ThreadPool parallel;                   // the run's pool
    bool translated = false;               // an orthogroup file translates the names
    std::vector<std::string> orderNames;   // the order file's cell types, when given
    std::vector<std::size_t> orderLines;   // and their lines
    std::vector<std::string> tableTypes;   // the assignments table's cell types, in its order
    std::string regionColumn;              // the header of its region column, when not "region"
    std::vector<std::size_t> chosenTypes;  // by ID: the index in tableTypes of the cell types taking part
    // The regions of the assignments table by source name (the names kept in
    // assignedNames), for the marks table's rows.
    NameIndex<char> assignedAt;
    NameStore assignedNames;
    NameIndex<std::size_t> rowOf;  // transitioning region (a key of data.nodeSet) -> its row, in name order
    // Where each cell type's marks begin in a region's row of
    // data.tableMarks (by ID), and the marks of a row.
    std::vector<std::size_t> markOffsets;
    std::size_t markCount = 0;
};

#endif
