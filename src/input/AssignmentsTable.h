#ifndef ASSIGNMENTSTABLE_H
#define ASSIGNMENTSTABLE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "input/AssignmentMerge.h"
#include "input/AssignmentsShape.h"
#include "input/DelimitedTable.h"
#include "input/InputData.h"
#include "input/NameIndex.h"
#include "input/TableHeader.h"
#include "parallel/ThreadPool.h"

// The named form's assignments table while its lines are in memory
// (DelimitedTable::withLines): its header and shape, its rows read on the
// pool, and the cell types' columns for the merge (AssignmentMerge). The
// cell types taking part are chosen by the caller (TableReader) between
// celltypes() and columns(). Every fault throws FatalError naming the file,
// the line and the column; of several, the one of the least line.
class AssignmentsTable {
public:
    AssignmentsTable(const std::vector<DelimitedTable::Part>& parts, const std::string& path, char separator,
                     bool translated, const ThreadPool& parallel);
    const char* shape() const { return shapeOf->name(); }
    // The header of the region names' column.
    const std::string& regionColumn() const { return shapeOf->nameColumnName(); }

    // Reads every row, and returns the table's cell types in its order.
    std::vector<std::string> readRows();
    // The values of the chosen cell types (indexes of celltypes(), in ID
    // order) by shard, each row translated into its source name where an
    // orthogroup file is given; each region once, and each cell type with a
    // value somewhere.
    std::vector<AssignmentMerge::Column> columns(const std::vector<std::size_t>& chosen,
                                                 const std::vector<std::string>& celltypes, const InputData& data);
    // Every region of the table by its source name, kept in names (a wide
    // table's region listed twice is refused here). Without keep, only the
    // check is made, and nothing is kept.
    void indexRegions(NameIndex<char>& regions, NameStore& names, bool keep) const;

private:
    const std::vector<DelimitedTable::Part>& parts;
    TableHeader header;
    std::unique_ptr<AssignmentsShape> shapeOf;
    bool translated;
    ThreadPool parallel;
    std::vector<AssignmentRows> rows;  // by part
    std::vector<NameStore> stores;     // by part: fields with a doubled quote
    std::size_t celltypeCount = 0;
};

#endif
