#ifndef TABLECHECKS_H
#define TABLECHECKS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "input/TableHeader.h"

// The checks of the named form's tables that more than one shape makes, and
// the mistakes of data-frame writers that they name by their cause.
namespace TableChecks {

// A name read as it stands would not match the same name without its
// blanks elsewhere (an order file, the other table): refused, what saying
// where the name is.
void refuseBlanks(std::string_view name, const std::string& what);

// Whether a column name is one data-frame writers give an index written as
// a column: "Unnamed: N" (pandas), "Unnamed..N" (R reading such a file),
// "X" (R's write.csv of what read.csv read) or empty; or, when given, the
// name of the other table's region column.
bool indexName(std::string_view name, std::string_view otherIndex = {});
// Whether values, in row order, are the row numbers 0..n-1 or 1..n.
bool rowNumbers(const std::vector<double>& values);
// The refusal of column c of a table, an index that a data frame wrote as a
// column, with what to do.
std::string indexColumn(const TableHeader& header, std::size_t c, const std::string& what);

// The refusal of a file whose lines end in a carriage return alone (old
// Mac files), which reads as one line; what names the file ("The table x").
std::string crOnly(const std::string& what);

// A header line without the separator that holds a ";": the table's
// fields are separated by semicolons (R's write.csv2, a spreadsheet's
// European CSV). Made before the line is split.
void refuseSemicolons(const TableHeader& header, std::string_view line);
// A row with more fields than the header because of a decimal comma in a
// comma-separated table: the message for it, or "" when no pair of fields
// reads as one number cut at its comma.
std::string decimalComma(const std::vector<std::string_view>& fields);
// "0,5": a value written with a decimal comma.
bool hasDecimalComma(std::string_view field);
// The message for a field written with a decimal comma.
std::string useAPoint(std::string_view field);

// A long table's header that names a column cell_type other ways
// ("celltype", "cell type", "CellType"): refused with "did you mean
// cell_type?" where the table has its other long columns (others).
void refuseCelltypeSpelling(const TableHeader& header, const std::vector<std::string>& others, const std::string& what);

}  // namespace TableChecks

#endif
