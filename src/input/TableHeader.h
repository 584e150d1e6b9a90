#ifndef TABLEHEADER_H
#define TABLEHEADER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "input/DelimitedTable.h"
#include "input/NameIndex.h"

// The header of a table of the named form (DelimitedTable) and the rows'
// fields checked against it: the column names (the first one empty for an
// unnamed index or for R's row names), each found by a hash of its name, the
// header's line, the file and its separator.
class TableHeader {
public:
    // The header from the first line of the parts, and from the second
    // whether the rows have one field more (R's write.table with row names:
    // the header lacks the first column's name). Throws FatalError for a
    // table without lines.
    static TableHeader read(const std::vector<DelimitedTable::Part>& parts, const std::string& path, char separator);

    const std::vector<std::string>& names() const { return columnNames; }
    std::size_t size() const { return columnNames.size(); }
    std::size_t lineNo() const { return line; }
    bool rowNamesAdded() const { return rowNames; }
    const std::string& path() const { return file; }
    char separator() const { return separatorChar; }
    // The first column of that name, size() when there is none.
    std::size_t column(std::string_view name) const;
    // Whether a column is the region names' or an unnamed index (column 0
    // without a name): not one of the table's data columns.
    bool isIndex(std::size_t c) const { return c == 0 && columnNames[0].empty(); }

    // The fields of a row, checked against the header's count; the text of a
    // field with a doubled quote kept in store.
    void split(const DelimitedTable::Line& row, std::vector<std::string_view>& fields, NameStore& store) const;
    // " (line N)" or ", line N": where the header is, as messages say it.
    std::string at() const { return " (line " + std::to_string(line) + ")"; }

private:
    std::vector<std::string> columnNames;
    NameStore kept;                  // the names' copies the index views
    NameIndex<std::size_t> firstOf;  // name -> its first column
    std::size_t line = 0;
    bool rowNames = false;
    std::string file;
    char separatorChar = '\t';
};

#endif
